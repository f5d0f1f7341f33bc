import { batch, signal } from "@preact/signals";
import type { rules } from "../shared";
import { errorText, type Log } from "../log";
import type { Payload } from "../signaling/message";
import { MotionDetector, motionGrid, sampleGray } from "../security/motion_detector";
import { SoundDetector } from "../security/sound_detector";
import type { Timers } from "../security/security_mode";

// A talk-back level above this is a viewer speaking, not line noise.
const talkBackLevel = 0.02;

export interface DetectionDeps {
  timers: Timers;
  timings: typeof rules.session & typeof rules.security;
  // Whether alerts count now: a viewer connected and alerts enabled.
  live: () => boolean;
  localStream: () => MediaStream | undefined;
  statsSource: () => RTCPeerConnection | undefined;
  tellViewers: (payload: Payload) => Promise<void>;
  reportToRelay: (reason: string) => Promise<boolean>;
  talkBackLevel?: (() => number) | undefined;
  onTalkBackLevel: (heard: boolean) => void;
  log: Log;
  // The picture reduced to the sampling grid; the default draws the stream's frame on a canvas.
  grabGrid?: () => Uint8ClampedArray | undefined;
  now?: () => number;
}

interface StatsEntry { type?: string; kind?: string; audioLevel?: number }

// The station's level and its talk-back level from one statistics reading.
export function audioLevels(reports: StatsEntry[]): { local: number; talkBack: number } {
  let local = 0;
  let talkBack = 0;
  for (const r of reports) {
    if (typeof r.audioLevel !== "number" || (r.kind !== undefined && r.kind !== "audio")) continue;
    if (r.type === "media-source" || r.type === "outbound-rtp") local = Math.max(local, Math.min(1, Math.max(0, r.audioLevel)));
    else if (r.type === "inbound-rtp") talkBack = Math.max(talkBack, r.audioLevel);
  }
  return { local, talkBack };
}

// Motion every motion poll and sound every level poll, while a viewer watches; an alert goes to
// the room as "cryAlert" and, when it starts, to the relay as "motion_alert".
export class StationDetection {
  readonly alertActive = signal(false);
  readonly alertReason = signal<string | undefined>(undefined);
  readonly motion: MotionDetector;
  readonly sound: SoundDetector;
  private levelTimer: unknown;
  private motionTimer: unknown;
  private toldViewers = false;
  private relayReason: string | undefined;
  private delivering = false;
  private running = false;
  private canvas: { video: HTMLVideoElement; context: CanvasRenderingContext2D } | undefined;

  constructor(private readonly deps: DetectionDeps) {
    const now = deps.now ?? (() => Date.now());
    const timings = deps.timings;
    this.motion = new MotionDetector((active) => this.onSense(active, "motion"),
      { warmUpMs: timings.motionWarmUpMs, cooldownMs: timings.motionCooldownMs, holdMs: timings.motionHoldMs }, now, deps.timers);
    this.sound = new SoundDetector((active) => this.onSense(active, "sound"), now);
  }

  start(): void {
    this.stop();
    this.running = true;
    this.motion.reset();
    const repeat = (fn: () => Promise<void> | void, ms: number, set: (h: unknown) => void) => {
      const tick = async () => {
        try {
          await fn();
        } catch (error) {
          this.deps.log(`Detection tick failed: ${errorText(error)}`);
        }
        if (this.running) set(this.deps.timers.setTimeout(() => void tick(), ms));
      };
      set(this.deps.timers.setTimeout(() => void tick(), ms));
    };
    repeat(() => this.levelTick(), this.deps.timings.levelPollMs, (h) => (this.levelTimer = h));
    repeat(() => this.motionTick(), this.deps.timings.motionPollMs, (h) => (this.motionTimer = h));
  }

  stop(): void {
    this.running = false;
    for (const timer of [this.levelTimer, this.motionTimer]) if (timer !== undefined) this.deps.timers.clearTimeout(timer);
    this.levelTimer = this.motionTimer = undefined;
    this.motion.reset();
    this.toldViewers = false;
    batch(() => {
      this.alertActive.value = false;
      this.alertReason.value = undefined;
    });
    if (this.canvas) this.canvas.video.srcObject = null;
    this.canvas = undefined;
  }

  private async levelTick(): Promise<void> {
    const pc = this.deps.statsSource();
    const reports: StatsEntry[] = [];
    try {
      if (pc) (await pc.getStats()).forEach((r: StatsEntry) => reports.push(r));
    } catch {
      // No statistics read as silence.
    }
    const { local, talkBack } = audioLevels(reports);
    this.deps.onTalkBackLevel(pc !== undefined && (this.deps.talkBackLevel?.() ?? talkBack) > talkBackLevel);
    if (!this.deps.live()) {
      this.sound.pushLevel(0);
      if (this.alertActive.value) this.clearAlert();
      return;
    }
    this.sound.pushLevel(local);
  }

  private motionTick(): void {
    if (!this.deps.live()) return;
    const grid = (this.deps.grabGrid ?? (() => this.grabFromStream()))();
    if (!grid) return;
    const samples = sampleGray(grid, motionGrid.width, motionGrid.height);
    if (samples) this.motion.processSamples(samples);
  }

  // The browser averages the frame down to the grid as it draws it.
  private grabFromStream(): Uint8ClampedArray | undefined {
    const stream = this.deps.localStream();
    if (!stream || stream.getVideoTracks().length === 0) return undefined;
    if (!this.canvas) {
      const video = document.createElement("video");
      video.muted = true;
      video.playsInline = true;
      const canvas = document.createElement("canvas");
      canvas.width = motionGrid.width;
      canvas.height = motionGrid.height;
      const context = canvas.getContext("2d", { willReadFrequently: true });
      if (!context) return undefined;
      context.imageSmoothingQuality = "high";
      this.canvas = { video, context };
    }
    const { video, context } = this.canvas;
    if (video.srcObject !== stream) {
      video.srcObject = stream;
      void video.play().catch(() => undefined);
    }
    if (video.readyState < 2) return undefined;
    context.drawImage(video, 0, 0, motionGrid.width, motionGrid.height);
    return context.getImageData(0, 0, motionGrid.width, motionGrid.height).data;
  }

  private onSense(active: boolean, reason: string): void {
    if (active ? !this.deps.live() : !this.alertActive.value) return;
    if (active) {
      batch(() => {
        this.alertActive.value = true;
        this.alertReason.value = reason;
      });
      this.relayReason = reason;
    } else {
      this.clearAlert();
    }
    void this.deliver();
  }

  private clearAlert(): void {
    batch(() => {
      this.alertActive.value = false;
      this.alertReason.value = undefined;
    });
    void this.deliver();
  }

  // One loop at a time, reading the newest state each round: an alert the relay did not take is
  // told again after a pause while it is still on; an ended one is not.
  private async deliver(): Promise<void> {
    if (this.delivering) return;
    this.delivering = true;
    try {
      for (;;) {
        const tellViewers = this.deps.live() && this.alertActive.value !== this.toldViewers;
        if (!tellViewers && this.relayReason === undefined) break;
        let failed = false;
        if (tellViewers) {
          const active = this.alertActive.value;
          const payload: Payload = { active };
          if (active) payload.reason = this.alertReason.value ?? "sound";
          try {
            await this.deps.tellViewers(payload);
            this.toldViewers = active;
          } catch (error) {
            failed = true;
            this.deps.log(`cryAlert send failed, again in a moment: ${errorText(error)}`);
          }
        }
        const reason = this.relayReason;
        if (reason !== undefined) {
          const reported = await this.deps.reportToRelay(reason);
          if (reported && this.relayReason === reason) this.relayReason = undefined;
          failed ||= !reported;
        }
        if (failed) await new Promise<void>((resolve) => this.deps.timers.setTimeout(resolve, this.deps.timings.alertRetryMs));
        if (!this.running) break;
      }
    } finally {
      this.delivering = false;
    }
  }
}
