import { rules } from "../shared";

// Hysteresis on the station's own sound level (0..1): loud after the level has stayed at or
// above the threshold for the hold time, quiet once it falls below the release level.
export class SoundDetector {
  private aboveSince: number | undefined;
  private activeNow = false;

  constructor(
    private readonly onChange: (active: boolean) => void,
    private readonly now: () => number = () => Date.now(),
    private readonly threshold = rules.security.soundThreshold,
    private readonly holdMs = rules.security.soundHoldMs,
    private readonly releaseLevel = rules.security.soundReleaseLevel,
  ) {}

  get active(): boolean { return this.activeNow; }

  pushLevel(level: number): void {
    // NaN compares false everywhere: it reads as quiet.
    if (Number.isNaN(level) || level < this.threshold) {
      this.aboveSince = undefined;
      if (this.activeNow && level < this.releaseLevel) {
        this.activeNow = false;
        this.onChange(false);
      }
      return;
    }
    const now = this.now();
    this.aboveSince ??= now;
    if (now - this.aboveSince < this.holdMs || this.activeNow) return;
    this.activeNow = true;
    this.onChange(true);
  }
}
