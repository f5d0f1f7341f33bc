import { signal } from "@preact/signals";
import { rules } from "../shared";
import type { ArmedRelay } from "./armed_relay";
import { browserTimers, type Timers } from "./security_mode";

// The rooms' armed state as the relay must hold it: a state the relay did not take is sent
// again every few seconds, and meanwhile the relay's older answer is not adopted.
export class ArmedStateSync {
  // Some room's state is not on the relay yet.
  readonly unsaved = signal(false);
  // The first failure of a save, for a one-time notice.
  readonly failures = signal(0);
  private readonly wanted = new Map<string, boolean>();
  private readonly saving = new Set<string>();
  private readonly pending = new Set<string>();
  private retryTimer: unknown;

  constructor(
    private readonly relay: ArmedRelay,
    private readonly timers: Timers = browserTimers,
    private readonly retryMs: number = rules.security.armedSaveRetryMs,
  ) {}

  async save(pin: string, armed: boolean): Promise<void> {
    if (pin.length !== 6) return;
    this.wanted.set(pin, armed);
    await this.send(pin);
  }

  private async send(room: string): Promise<void> {
    // One save per room at a time; the one on its way is followed by a retry if it is outdated.
    if (this.saving.has(room)) {
      this.pending.add(room);
      this.scheduleRetry();
      return;
    }
    const armed = this.wanted.get(room) ?? false;
    const wasUnsaved = this.unsaved.value;
    this.saving.add(room);
    const saved = await this.relay.setRoomArmed(armed, room);
    this.saving.delete(room);
    if (saved && this.wanted.get(room) !== armed) {
      void this.send(room); // changed again while this one was on its way
      return;
    }
    if (saved) this.pending.delete(room);
    else this.pending.add(room);
    if (!saved && !wasUnsaved) this.failures.value++;
    this.unsaved.value = this.pending.size > 0;
    if (this.unsaved.value) this.scheduleRetry();
  }

  private scheduleRetry(): void {
    if (this.retryTimer !== undefined) return;
    this.retryTimer = this.timers.setTimeout(() => {
      this.retryTimer = undefined;
      for (const room of [...this.pending]) if (!this.saving.has(room)) void this.send(room);
    }, this.retryMs);
  }
}
