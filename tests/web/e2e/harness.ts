// The pieces of an end-to-end run: the real relay, real camera stations (nidora-cli camera or the
// desktop program), and Debian's Chromium driven by playwright-core with fake camera and microphone.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, beforeAll } from "vitest";

export const buildDir = process.env.NIDORA_BUILD_DIR ?? path.resolve(__dirname, "../../../build");
export const token = "web-e2e-token";
export const bin = (name: string) => path.join(buildDir, "bin", name);

export function tempDir(prefix: string): string {
  return mkdtempSync(path.join(tmpdir(), `nidora-web-${prefix}-`));
}

// Lines of a child's standard output, with a way to wait for one that matches.
export class LineReader {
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

export async function stopChild(child: ChildProcess, signal: NodeJS.Signals = "SIGTERM"): Promise<void> {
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
  readonly dataDir = tempDir("relay");

  // The relay serves the built app at its endpoint's origin. Tests pair from loopback many
  // times over, which is not PIN guessing.
  async start(port = 0): Promise<void> {
    const args = ["--address", "127.0.0.1", "--port", String(port), "--data-dir", this.dataDir,
      "--web-root", path.join(buildDir, "web"), "--guess-exempt-loopback"];
    const child = spawn(bin("nidora-relay"), args, {
      env: { ...process.env, NIDORA_RELAY_TOKEN: token }, stdio: ["ignore", "pipe", "inherit"],
    });
    this.child = child;
    const reader = new LineReader(child.stdout!);
    const line = await reader.next((l) => l.includes('"listening"'), "the relay's port", 20_000);
    this.port = (JSON.parse(line) as { port: number }).port;
  }

  async stop(): Promise<void> {
    if (this.child) await stopChild(this.child);
    this.child = undefined;
  }

  async close(): Promise<void> {
    await this.stop();
    rmSync(this.dataDir, { recursive: true, force: true });
  }

  get endpoint(): string { return `http://127.0.0.1:${this.port}/signal.php?token=${token}`; }
  get appUrl(): string { return `http://127.0.0.1:${this.port}/#token=${token}`; }
}

export type StationState = Record<string, unknown> & { pin?: string; status?: string };

// A camera station: its JSON state lines and its commands.
export class Station {
  private readonly reader: LineReader;
  // The station's debug log: what it did with each request.
  readonly log: LineReader;
  readonly pin: Promise<string>;

  private constructor(readonly child: ChildProcess, private readonly home: string, pinFrom: (reader: LineReader) => Promise<string>) {
    this.reader = new LineReader(child.stdout!);
    this.log = new LineReader(child.stderr!);
    this.pin = pinFrom(this.reader);
  }

  static cli(relay: Relay, extra: string[] = [], pin?: string): Station {
    const home = tempDir("cli");
    const args = ["camera", "--open", "--relay", relay.endpoint, "--ice-address", "127.0.0.1", ...extra];
    if (pin) args.push("--pin", pin);
    const child = spawn(bin("nidora-cli"), args, {
      env: {
        ...process.env, NIDORA_RELAY_TOKEN: token, XDG_DATA_HOME: path.join(home, "data"), XDG_CONFIG_HOME: path.join(home, "config"),
        QT_LOGGING_RULES: "nidora.webrtc.debug=true",
      },
      stdio: ["pipe", "pipe", "pipe"],
    });
    return new Station(child, home, async (reader) => {
      const line = await reader.next((l) => /"pin":"\d{6}"/.test(l), "the station's PIN", 30_000);
      return (JSON.parse(line) as StationState).pin!;
    });
  }

  // The desktop program as a camera station (under the display the test runs in).
  static desktop(relay: Relay, pin: string): Station {
    const home = tempDir("desktop");
    const child = spawn(bin("nidora"), ["--role", "camera", "--open", "--pin", pin, "--relay", relay.endpoint, "--source", "test",
      "--ice-address", "127.0.0.1", "--no-sound-output"], {
      env: {
        ...process.env, NIDORA_RELAY_TOKEN: token, XDG_DATA_HOME: path.join(home, "data"), XDG_CONFIG_HOME: path.join(home, "config"),
        QT_LOGGING_RULES: "nidora.webrtc.debug=true",
      },
      stdio: ["pipe", "pipe", "pipe"],
    });
    return new Station(child, home, async () => pin);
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

// A steady tone for the fake microphone: Chromium's own fake sound is a short beep a second,
// which a station sampling its talk-back level can miss between beeps.
let tone: string | undefined;
function toneFile(): string {
  if (tone) return tone;
  const dir = tempDir("tone");
  process.once("exit", () => rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, "tone.wav");
  const rate = 48_000;
  const samples = rate * 2;
  const data = Buffer.alloc(44 + samples * 2);
  data.write("RIFF", 0); data.writeUInt32LE(36 + samples * 2, 4); data.write("WAVE", 8);
  data.write("fmt ", 12); data.writeUInt32LE(16, 16); data.writeUInt16LE(1, 20); data.writeUInt16LE(1, 22);
  data.writeUInt32LE(rate, 24); data.writeUInt32LE(rate * 2, 28); data.writeUInt16LE(2, 32); data.writeUInt16LE(16, 34);
  data.write("data", 36); data.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; ++i) data.writeInt16LE(Math.round(Math.sin((2 * Math.PI * 440 * i) / rate) * 0.5 * 32767), 44 + i * 2);
  writeFileSync(file, data);
  tone = file;
  return file;
}

// The fake camera and microphone play the given files where given (looped by Chromium).
export async function launchChromium(fakes: { video?: string; audio?: string } = {}): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.NIDORA_CHROMIUM ?? "/usr/bin/chromium",
    args: [
      "--no-sandbox",
      "--use-fake-device-for-media-stream",
      `--use-file-for-fake-audio-capture=${fakes.audio ?? toneFile()}`,
      ...(fakes.video ? [`--use-file-for-fake-video-capture=${fakes.video}`] : []),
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
  beforeLoad?: (context: BrowserContext) => Promise<void>;
} = {}): Promise<{ context: BrowserContext; page: Page; console: string[] }> {
  const context = await browser.newContext({
    locale: options.locale ?? "en-US",
    viewport: options.viewport ?? forms.desktop,
    permissions: ["microphone", "camera"],
  });
  await options.beforeLoad?.(context);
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

// The loudest sample the page's video element for this PIN plays within a few seconds, stopping
// early once it reaches `enough`.
export function soundPeak(page: Page, pin: string, enough: number): Promise<number> {
  return page.evaluate(async ([p, e]) => {
    const video = document.querySelector<HTMLVideoElement>(`video[data-pin="${p}"]`)!;
    const ctx = new AudioContext();
    const analyser = ctx.createAnalyser();
    ctx.createMediaStreamSource(video.srcObject as MediaStream).connect(analyser);
    const samples = new Float32Array(analyser.fftSize);
    let peak = 0;
    for (let i = 0; i < 100 && peak < (e as number); ++i) {
      await new Promise((r) => setTimeout(r, 50));
      analyser.getFloatTimeDomainData(samples);
      peak = Math.max(peak, ...samples.map(Math.abs));
    }
    return peak;
  }, [pin, enough] as const);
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

// A relay, its stations and a browser for the tests of one file, started before them and ended after.
export interface LiveRoom { relay: Relay; stations: Station[]; station: Station; browser: Browser }

export function useLiveRoom(start: (relay: Relay) => Station[] = (relay) => [Station.cli(relay)]): LiveRoom {
  const room = { relay: new Relay(), stations: [] as Station[] } as LiveRoom;
  beforeAll(async () => {
    await room.relay.start();
    room.stations = start(room.relay);
    room.station = room.stations[0]!;
    room.browser = await launchChromium();
  });
  afterAll(async () => {
    await room.browser?.close();
    await Promise.all(room.stations.map((s) => s.stop()));
    await room.relay.close();
  });
  return room;
}
