import { rules } from "../shared";
import { browserTimers, type Timers } from "./security_mode";

export interface MotionTimings { warmUpMs: number; cooldownMs: number; holdMs: number }

export const motionGrid = { width: rules.security.motionSampleWidth, height: rules.security.motionSampleHeight };

const libraryTimings: MotionTimings = {
  warmUpMs: rules.security.motionWarmUpMs,
  cooldownMs: rules.security.motionCooldownMs,
  holdMs: rules.security.motionHoldMs,
};

// Every fourth pixel of each row of a grid-sized RGBA raster as gray 0..255, weighted as the
// library weighs it; undefined for a raster of any other size.
export function sampleGray(rgba: ArrayLike<number>, width: number, height: number): number[] | undefined {
  if (width !== motionGrid.width || height !== motionGrid.height || rgba.length < width * height * 4) return undefined;
  const samples: number[] = [];
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; x += 4) {
      const i = (y * width + x) * 4;
      samples.push(Math.trunc((30 * rgba[i]! + 59 * rgba[i + 1]! + 11 * rgba[i + 2]!) / 100));
    }
  }
  return samples;
}

export function meanDifference(samples: readonly number[], previous: readonly number[]): number {
  let sum = 0;
  for (let i = 0; i < samples.length; ++i) sum += Math.abs(samples[i]! - previous[i]!);
  return sum / samples.length;
}

// The station's own picture compared frame to frame: motion started (true) at most once per
// cooldown, motion ended (false) a fixed hold later; frames of the warm-up are only learned.
export class MotionDetector {
  private previous: number[] | undefined;
  private warmUpStartedAt: number | undefined;
  private lastTriggerAt: number | undefined;
  private holdTimer: unknown;
  private activeNow = false;

  constructor(
    private readonly onChange: (active: boolean) => void,
    private readonly timings: MotionTimings = libraryTimings,
    private readonly now: () => number = () => Date.now(),
    private readonly timers: Timers = browserTimers,
  ) {}

  get active(): boolean { return this.activeNow; }

  reset(): void {
    this.previous = undefined;
    this.warmUpStartedAt = this.now();
    this.lastTriggerAt = undefined;
    this.activeNow = false;
    this.stopHold();
  }

  dispose(): void { this.stopHold(); }

  processSamples(samples: number[]): void {
    const now = this.now();
    this.warmUpStartedAt ??= now;
    if (now - this.warmUpStartedAt < this.timings.warmUpMs) {
      this.previous = samples;
      return;
    }
    const previous = this.previous;
    this.previous = samples;
    if (!previous || previous.length !== samples.length) return;
    if (meanDifference(samples, previous) < rules.security.motionThreshold) return;
    if (this.activeNow) return;
    if (this.lastTriggerAt !== undefined && now - this.lastTriggerAt < this.timings.cooldownMs) return;
    this.activeNow = true;
    this.lastTriggerAt = now;
    this.holdTimer = this.timers.setTimeout(() => {
      this.holdTimer = undefined;
      if (!this.activeNow) return;
      this.activeNow = false;
      this.onChange(false);
    }, this.timings.holdMs);
    this.onChange(true);
  }

  private stopHold(): void {
    if (this.holdTimer !== undefined) this.timers.clearTimeout(this.holdTimer);
    this.holdTimer = undefined;
  }
}
