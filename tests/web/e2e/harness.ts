// The pieces of an end-to-end run: the real relay, real camera stations (nidora-cli camera or the
// desktop program), and Debian's Chromium driven by playwright-core with fake camera and microphone.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";

export const buildDir = process.env.NIDORA_BUILD_DIR ?? path.resolve(__dirname, "../../../build");
export const token = "web-e2e-token";
const bin = (name: string) => path.join(buildDir, "bin", name);

function tempDir(prefix: string): string {
  return mkdtempSync(path.join(tmpdir(), `nidora-web-${prefix}-`));
}

// Lines of a child's standard output, with a way to wait for one that matches.
class LineReader {
  readonly lines: string[] = [];
  private waiters: { test: (line: string) => boolean; resolve: (line: string) => void }[] = [];

  constructor(stream: NodeJS.ReadableStream) {
    createInterface({ input: stream }).on("line", (line) => {
      this.lines.push(line);
      this.waiters = this.waiters.filter((w) => (w.test(line) ? (w.resolve(line), false) : true));
    });
  }

  next(test: (line: string) => boolean, what: string, timeoutMs: number, from = 0): Promise<string> {
    const seen = this.lines.slice(from).find(test);
    if (seen !== undefined) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}; last lines:\n${this.lines.slice(-5).join("\n")}`)), timeoutMs);
      this.waiters.push({ test, resolve: (line) => { clearTimeout(timer); resolve(line); } });
    });
  }
}

async function stopChild(child: ChildProcess, signal: NodeJS.Signals = "SIGTERM"): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise<void>((resolve) => child.once("exit", () => resolve()));
  child.kill(signal);
  const timer = setTimeout(() => child.kill("SIGKILL"), 10_000);
  await exited;
  clearTimeout(timer);
}

export class Relay {
  port = 0;
  private child: ChildProcess | undefined;
  private proxy: http.Server | undefined;
  readonly dataDir = tempDir("relay");
  servesApp = false;

  async start(port = 0): Promise<void> {
    const help = await new Promise<string>((resolve) => {
      const c = spawn(bin("nidora-relay"), ["--help"]);
      let out = "";
      c.stdout.on("data", (d) => (out += d));
      c.on("exit", () => resolve(out));
    });
    this.servesApp = help.includes("--web-root");
    const args = ["--address", "127.0.0.1", "--port", String(port), "--data-dir", this.dataDir];
    if (this.servesApp) args.push("--web-root", path.join(buildDir, "web"));
    const child = spawn(bin("nidora-relay"), args, {
      env: { ...process.env, NIDORA_RELAY_TOKEN: token }, stdio: ["ignore", "pipe", "inherit"],
    });
    this.child = child;
    const reader = new LineReader(child.stdout!);
    const line = await reader.next((l) => l.includes('"listening"'), "the relay's port", 20_000);
    this.port = (JSON.parse(line) as { port: number }).port;
    if (!this.servesApp && !this.proxy) this.proxy = await startAppServer(() => this.port);
  }

  async stop(): Promise<void> {
    if (this.child) await stopChild(this.child);
    this.child = undefined;
  }

  async close(): Promise<void> {
    await this.stop();
    await new Promise<void>((resolve) => (this.proxy ? this.proxy.close(() => resolve()) : resolve()));
    rmSync(this.dataDir, { recursive: true, force: true });
  }

  // Where the browser opens the app: the relay itself, or the stand-in while it serves no files.
  get appOrigin(): string {
    const address = this.proxy?.address();
    const port = this.servesApp || !address || typeof address === "string" ? this.port : address.port;
    return `http://127.0.0.1:${port}`;
  }

  get endpoint(): string { return `http://127.0.0.1:${this.port}/signal.php?token=${token}`; }
  get appUrl(): string { return `${this.appOrigin}/#token=${token}`; }
}

// Until the relay serves the app itself: the built files and the relay's endpoint at one origin.
function startAppServer(relayPort: () => number): Promise<http.Server> {
  const root = path.join(buildDir, "web");
  const types: Record<string, string> = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png", ".otf": "font/otf", ".webmanifest": "application/manifest+json" };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://x");
    if (url.pathname === "/signal.php") {
      const upstream = http.request({ host: "127.0.0.1", port: relayPort(), path: req.url, method: req.method, headers: req.headers }, (up) => {
        res.writeHead(up.statusCode ?? 502, up.headers);
        up.pipe(res);
      });
      upstream.on("error", () => { res.writeHead(502); res.end(); });
      req.pipe(upstream);
      return;
    }
    const file = path.join(root, path.normalize(url.pathname === "/" ? "/index.html" : url.pathname));
    if (!file.startsWith(root)) { res.writeHead(404); res.end(); return; }
    import("node:fs").then(({ readFile }) => readFile(file, (error, data) => {
      if (error) { res.writeHead(404); res.end(); return; }
      res.writeHead(200, { "Content-Type": types[path.extname(file)] ?? "application/octet-stream" });
      res.end(data);
    }));
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

export type StationState = Record<string, unknown> & { pin?: string; status?: string };

// A camera station: its JSON state lines and its commands.
export class Station {
  readonly home = tempDir("station");
  private readonly reader: LineReader;
  // The station's debug log: what it did with each request.
  readonly log: LineReader;
  readonly pin: Promise<string>;

  private constructor(readonly child: ChildProcess, pinFrom: (reader: LineReader) => Promise<string>) {
    this.reader = new LineReader(child.stdout!);
    this.log = new LineReader(child.stderr!);
    this.pin = pinFrom(this.reader);
  }

  static cli(relay: Relay, extra: string[] = [], pin?: string): Station {
    const home = tempDir("cli");
    const args = ["camera", "--relay", relay.endpoint, "--ice-address", "127.0.0.1", ...extra];
    if (pin) args.push("--pin", pin);
    const child = spawn(bin("nidora-cli"), args, {
      env: {
        ...process.env, NIDORA_RELAY_TOKEN: token, XDG_DATA_HOME: path.join(home, "data"), XDG_CONFIG_HOME: path.join(home, "config"),
        QT_LOGGING_RULES: "nidora.webrtc.debug=true",
      },
      stdio: ["pipe", "pipe", "pipe"],
    });
    return new Station(child, async (reader) => {
      const line = await reader.next((l) => /"pin":"\d{6}"/.test(l), "the station's PIN", 30_000);
      return (JSON.parse(line) as StationState).pin!;
    });
  }

  get states(): StationState[] {
    return this.reader.lines.flatMap((l) => { try { return [JSON.parse(l) as StationState]; } catch { return []; } });
  }

  get mark(): number { return this.reader.lines.length; }

  async waitFor(test: (s: StationState) => boolean, what: string, timeoutMs = 30_000, from = 0): Promise<StationState> {
    const line = await this.reader.next((l) => { try { return test(JSON.parse(l) as StationState); } catch { return false; } }, what, timeoutMs, from);
    return JSON.parse(line) as StationState;
  }

  async logged(pattern: RegExp, what: string, timeoutMs = 30_000, from = 0): Promise<string> {
    return this.log.next((l) => pattern.test(l), what, timeoutMs, from);
  }

  command(line: string): void { this.child.stdin!.write(`${line}\n`); }

  async stop(signal: NodeJS.Signals = "SIGTERM"): Promise<void> {
    await stopChild(this.child, signal);
    rmSync(this.home, { recursive: true, force: true });
  }
}

// The room's armed state as the relay holds it, read with the command-line tool.
export function relayArmedState(relay: Relay, pin: string): Promise<string> {
  return new Promise((resolve, reject) => {
    const child = spawn(bin("nidora-cli"), ["armed", "get", pin, "--relay", relay.endpoint], {
      env: { ...process.env, NIDORA_RELAY_TOKEN: token }, stdio: ["ignore", "pipe", "inherit"],
    });
    let out = "";
    child.stdout!.on("data", (d) => (out += d));
    child.on("exit", (code) => (code === 0 ? resolve(out.trim()) : reject(new Error(`nidora-cli armed get: exit ${code}`))));
  });
}

export async function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.NIDORA_CHROMIUM ?? "/usr/bin/chromium",
    args: [
      "--no-sandbox",
      "--use-fake-device-for-media-stream",
      "--use-fake-ui-for-media-stream",
      "--allow-loopback-in-peer-connection",
      "--autoplay-policy=no-user-gesture-required",
      "--disable-gpu",
    ],
  });
}

export const forms = {
  phonePortrait: { width: 390, height: 844 },
  phoneLandscape: { width: 844, height: 390 },
  tablet: { width: 820, height: 1180 },
  desktop: { width: 1280, height: 800 },
} as const;

// Shorter delays for the app where a test must not wait the real ones.
export type Timings = Record<string, number>;

export async function openApp(browser: Browser, relay: Relay, options: {
  locale?: string; viewport?: { width: number; height: number }; timings?: Timings;
} = {}): Promise<{ context: BrowserContext; page: Page; console: string[] }> {
  const context = await browser.newContext({
    locale: options.locale ?? "en-US",
    viewport: options.viewport ?? forms.desktop,
    permissions: ["microphone", "camera"],
  });
  if (options.timings) await context.addInitScript((t) => { (window as unknown as { nidoraTimings: unknown }).nidoraTimings = t; }, options.timings);
  const page = await context.newPage();
  const console: string[] = [];
  page.on("console", (m) => console.push(m.text()));
  await page.goto(relay.appUrl);
  return { context, page, console };
}

export async function pair(page: Page, pin: string, name = ""): Promise<void> {
  await page.locator("input[name=pin]").fill(pin);
  if (name) await page.locator("input[name=cameraName]").fill(name);
  await page.locator("[data-action=connect]").click();
}

// Frames the page's video element for this PIN has decoded so far.
export function framesDecoded(page: Page, pin: string): Promise<number> {
  return page.evaluate((p) => {
    const video = document.querySelector<HTMLVideoElement>(`video[data-pin="${p}"]`);
    return video ? video.getVideoPlaybackQuality().totalVideoFrames : 0;
  }, pin);
}

export async function waitForFrames(page: Page, pin: string, atLeast: number, timeoutMs = 30_000): Promise<number> {
  await page.waitForFunction(([p, n]) => {
    const video = document.querySelector<HTMLVideoElement>(`video[data-pin="${p}"]`);
    return !!video && video.getVideoPlaybackQuality().totalVideoFrames >= (n as number);
  }, [pin, atLeast] as const, { timeout: timeoutMs, polling: 100 });
  return framesDecoded(page, pin);
}

export const screenshotDir = path.join(buildDir, "screenshots", "web");
export function screenshotPath(name: string): string {
  mkdirSync(screenshotDir, { recursive: true });
  return path.join(screenshotDir, `${name}.png`);
}
