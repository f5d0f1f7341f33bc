import { signal } from "@preact/signals";
import { rules } from "../shared";
import type { EventLog } from "./event_log";

export type ArmState = "disarmed" | "arming" | "armed";

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const browserTimers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

// The viewer's armed mode: arming is a grace period before alerts are taken.
export class SecurityMode {
  readonly state = signal<ArmState>("disarmed");
  private armTimer: unknown;

  constructor(
    private readonly eventLog: EventLog,
    private readonly timers: Timers = browserTimers,
    private readonly armingPeriodMs: number = rules.security.armingPeriodMs,
  ) {}

  setArmed(armed: boolean): void {
    this.cancelTimer();
    if (armed) {
      this.state.value = "arming";
      this.eventLog.add("arming");
      this.armTimer = this.timers.setTimeout(() => {
        this.armTimer = undefined;
        this.state.value = "armed";
        this.eventLog.add("armed");
      }, this.armingPeriodMs);
      return;
    }
    const old = this.state.value;
    this.state.value = "disarmed";
    if (old !== "disarmed") this.eventLog.add("disarmed");
  }

  toggle(): void { this.setArmed(this.state.value === "disarmed"); }

  // The relay's word: adopted without event-log entries, ending an arming period at once.
  applyServerArmed(armed: boolean): void {
    this.cancelTimer();
    const next: ArmState = armed ? "armed" : "disarmed";
    if (next !== this.state.value) this.state.value = next;
  }

  private cancelTimer(): void {
    if (this.armTimer !== undefined) this.timers.clearTimeout(this.armTimer);
    this.armTimer = undefined;
  }
}
