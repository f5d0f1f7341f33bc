import { rules } from "../shared";
import { categoryLog, errorText, type Log } from "../log";
import { browserTimers, type Timers } from "../security/security_mode";

// Runs a repair with a growing pause between attempts (2, 4, 8, 16, then 20 s) until disarmed;
// at most one attempt at a time.
export class ReconnectionManager {
  private timer: unknown;
  private attemptCount = 0;
  private armed = false;
  private inFlight = false;
  private generation = 0;

  constructor(
    private readonly onRestart: () => Promise<void>,
    private readonly timers: Timers = browserTimers,
    private readonly firstDelayMs = rules.session.reconnectFirstDelayMs,
    private readonly maxDelayMs = rules.session.reconnectMaxDelayMs,
    private readonly log: Log = categoryLog("nidora.webrtc"),
  ) {}

  get attempt(): number { return this.attemptCount; }
  get isArmed(): boolean { return this.armed; }
  get isWaiting(): boolean { return this.timer !== undefined; }

  delayFor(attempt: number): number {
    const delay = this.firstDelayMs * 2 ** Math.min(attempt, 16);
    return Math.max(this.firstDelayMs, Math.min(this.maxDelayMs, delay));
  }

  arm(reason: string): void {
    this.armed = true;
    this.log(`Reconnection armed: ${reason} (attempt=${this.attemptCount})`);
    if (this.timer === undefined && !this.inFlight) this.schedule();
  }

  disarm(): void {
    this.cancelTimer();
    this.attemptCount = 0;
    this.armed = false;
    this.inFlight = false;
    this.generation++;
  }

  private schedule(): void {
    this.cancelTimer();
    if (!this.armed) return;
    this.timer = this.timers.setTimeout(() => void this.fire(), this.delayFor(this.attemptCount));
  }

  private async fire(): Promise<void> {
    this.timer = undefined;
    if (!this.armed || this.inFlight) return;
    const generation = this.generation;
    this.inFlight = true;
    this.attemptCount++;
    try {
      await this.onRestart();
    } catch (error) {
      this.log(`Reconnect attempt failed: ${errorText(error)}`);
    }
    if (generation !== this.generation) return; // disarmed meanwhile: the newer state is not ours
    this.inFlight = false;
    if (this.armed) this.schedule();
  }

  private cancelTimer(): void {
    if (this.timer !== undefined) this.timers.clearTimeout(this.timer);
    this.timer = undefined;
  }
}
