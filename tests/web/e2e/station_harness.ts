// The pieces of a web camera station's end-to-end run: the fake camera and microphone files it
// captures from, the station page, and nidora-cli viewers watching it.
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import path from "node:path";
import { rmSync } from "node:fs";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll } from "vitest";
import { bin, launchChromium, LineReader, openApp, Relay, stopChild, tempDir, token, type Timings } from "./harness";

// Two seconds black, two white, looped by Chromium: the motion detector sees a change at every
// edge. Two seconds quiet, three loud: the sound detector fires once a loop.
export function fakeMediaFiles(): { video: string; audio: string } {
  const dir = tempDir("fakes");
  const video = path.join(dir, "motion.y4m");
  const audio = path.join(dir, "loud.wav");
  const caps = "video/x-raw,format=I420,width=640,height=360,framerate=10/1";
  execFileSync("gst-launch-1.0", ["-q", "concat", "name=c", "!", "y4menc", "!", "filesink", `location=${video}`,
    "videotestsrc", "pattern=black", "num-buffers=20", "!", caps, "!", "c.",
    "videotestsrc", "pattern=white", "num-buffers=20", "!", caps, "!", "c."]);
  const raw = "audio/x-raw,rate=48000,channels=1";
  execFileSync("gst-launch-1.0", ["-q", "concat", "name=a", "!", "audioconvert", "!", "audio/x-raw,format=S16LE", "!", "wavenc", "!",
    "filesink", `location=${audio}`,
    "audiotestsrc", "wave=silence", "num-buffers=100", "samplesperbuffer=960", "!", raw, "!", "a.",
    "audiotestsrc", "wave=sine", "freq=440", "volume=0.8", "num-buffers=150", "samplesperbuffer=960", "!", raw, "!", "a."]);
  return { video, audio };
}

// A relay and a Chromium whose fake camera and microphone play the files above, for the tests of
// one file: started before them, ended after.
export interface StationRoom { relay: Relay; browser: Browser }
export function useStationRoom(): StationRoom {
  const room = { relay: new Relay() } as StationRoom;
  beforeAll(async () => {
    await room.relay.start();
    room.browser = await launchChromium(fakeMediaFiles());
  });
  afterAll(async () => {
    await room.browser?.close();
    await room.relay.close();
  });
  return room;
}

// Detection quick enough for a test: no warm-up to wait out, alerts again every few seconds.
export const quickDetection: Timings = { motionWarmUpMs: 0, motionCooldownMs: 3000, motionHoldMs: 1000 };

export interface WebStation { page: Page; console: string[]; pin: string }

// `open`: the station lets in every viewer with the PIN, as the tests of what comes after need.
export async function openStation(browser: Browser, relay: Relay, options: {
  locale?: string; viewport?: { width: number; height: number }; timings?: Timings; open?: boolean;
  beforeLoad?: (context: BrowserContext) => Promise<void>;
} = {}): Promise<WebStation> {
  const { page, console } = await openApp(browser, relay, {
    ...options, timings: { ...quickDetection, ...options.timings },
    beforeLoad: async (context) => {
      await context.addInitScript(keepPeerConnections);
      if (options.open) await context.addInitScript(() => localStorage.setItem("allow_any_viewer_with_pin", "true"));
      await options.beforeLoad?.(context);
    },
  });
  return stationOn(page, console);
}

// The app in this page started as the camera station.
export async function stationOn(page: Page, console: string[]): Promise<WebStation> {
  await page.locator("[data-role=baby]").click();
  const pinText = page.locator(".station-pin[data-pin]");
  await page.waitForFunction(() => /^\d{6}$/.test(document.querySelector(".station-pin")?.getAttribute("data-pin") ?? ""));
  const pin = (await pinText.getAttribute("data-pin"))!;
  return { page, console, pin };
}

// Waits for a console line of the station page that matches.
export async function consoleLine(station: WebStation, pattern: RegExp, from = 0, timeoutMs = 30_000): Promise<string> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const found = station.console.slice(from).find((l) => pattern.test(l));
    if (found) return found;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${pattern}; last lines:\n${station.console.slice(-5).join("\n")}`);
    await station.page.waitForTimeout(100);
  }
}

export type ViewerState = Record<string, unknown> & {
  status?: string; framesDecoded?: number; torch?: boolean; displayMode?: string; facing?: string;
  armed?: string; alert?: boolean; alertReason?: string; lastEvent?: { kind: string } | null;
};

// nidora-cli viewer: its JSON state lines and its commands.
export class CliViewer {
  private readonly reader: LineReader;
  readonly log: LineReader;

  private constructor(readonly child: ChildProcess, private readonly home: string) {
    this.reader = new LineReader(child.stdout!);
    this.log = new LineReader(child.stderr!);
  }

  static start(relay: Relay, pin: string, extra: string[] = []): CliViewer {
    const home = tempDir("viewer");
    const child = spawn(bin("nidora-cli"), ["viewer", "--pin", pin, "--relay", relay.endpoint, "--ice-address", "127.0.0.1",
      "--no-sound-output", ...extra], {
      env: {
        ...process.env, NIDORA_RELAY_TOKEN: token, XDG_DATA_HOME: path.join(home, "data"), XDG_CONFIG_HOME: path.join(home, "config"),
        QT_LOGGING_RULES: "nidora.webrtc.debug=true",
      },
      stdio: ["pipe", "pipe", "pipe"],
    });
    return new CliViewer(child, home);
  }

  get mark(): number { return this.reader.lines.length; }

  async waitFor(test: (s: ViewerState) => boolean, what: string, timeoutMs = 30_000, from = 0): Promise<ViewerState> {
    const line = await this.reader.next((l) => { try { return test(JSON.parse(l) as ViewerState); } catch { return false; } }, what, timeoutMs, from);
    return JSON.parse(line) as ViewerState;
  }

  command(line: string): void { this.child.stdin!.write(`${line}\n`); }

  async stop(): Promise<void> {
    await stopChild(this.child);
    rmSync(this.home, { recursive: true, force: true });
  }
}

// The page's peer connections kept where the test can read their statistics.
function keepPeerConnections(): void {
  const Original = window.RTCPeerConnection;
  const kept: RTCPeerConnection[] = [];
  (window as unknown as { keptPeerConnections: RTCPeerConnection[] }).keptPeerConnections = kept;
  window.RTCPeerConnection = class extends Original {
    constructor(configuration?: RTCConfiguration) {
      super(configuration);
      kept.push(this);
    }
  } as typeof RTCPeerConnection;
}

export interface OutboundVideo { frameWidth: number; framesSent: number; bytesSent: number }

// What each open connection of the page sends as video, from its own statistics.
export function outboundVideo(page: Page): Promise<OutboundVideo[]> {
  return page.evaluate(async () => {
    const out: OutboundVideo[] = [];
    for (const pc of (window as unknown as { keptPeerConnections: RTCPeerConnection[] }).keptPeerConnections) {
      if (pc.connectionState === "closed") continue;
      (await pc.getStats()).forEach((r: Record<string, unknown>) => {
        if (r.type === "outbound-rtp" && r.kind === "video") {
          out.push({ frameWidth: Number(r.frameWidth ?? 0), framesSent: Number(r.framesSent ?? 0), bytesSent: Number(r.bytesSent ?? 0) });
        }
      });
    }
    return out;
  });
}
