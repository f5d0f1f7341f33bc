import { signal } from "@preact/signals";
import type { Timers } from "../security/security_mode";
import type { MonitorStatus } from "./viewer_controller";

export interface AlarmOptions {
  timers: Timers;
  afterMs: number;
  ringMs: number;
  // Armed, and the alarm switched on in the settings: read when the wait ends.
  wanted: () => boolean;
  // The alarm went off (once per loss): the event log entry.
  onRaised: () => void;
}

// The connection-lost alarm of one camera: it rings while the armed viewer's camera stays lost,
// repeating until the camera is back or the alarm is dismissed.
export class ConnectionLostAlarm {
  readonly active = signal(false);
  readonly rings = signal(0);
  private status: MonitorStatus = "idle";
  private waitTimer: unknown;
  private ringTimer: unknown;
  private hadCamera = false;
  private dismissed = false;
  private due = false;
  // The station's packets stopped and have not come back: lost, while the status chip still waits
  // out its debounce.
  private quiet = false;

  constructor(private readonly options: AlarmOptions) {}

  onStatus(status: MonitorStatus): void {
    this.status = status;
    if (status === "connected" || status === "idle") this.quiet = false;
    if (this.cameraLost()) {
      if (this.due) {
        this.due = false;
        this.raise();
      } else {
        this.startWait();
      }
      return;
    }
    if (status !== "connected" && status !== "idle") return; // on the way back, not back yet
    this.hadCamera = status === "connected";
    this.cancel("waitTimer");
    this.due = false;
    this.dismissed = false;
    if (this.active.value) {
      this.active.value = false;
      this.cancel("ringTimer");
    }
  }

  // The wait counts from the station going quiet, not from the debounced status change.
  onStationQuiet(): void {
    if (!this.hadCamera) return;
    this.quiet = true;
    this.startWait();
  }

  dismiss(): void {
    if (!this.active.value) return;
    this.active.value = false;
    this.dismissed = true;
    this.cancel("ringTimer");
  }

  dispose(): void {
    this.cancel("waitTimer");
    this.cancel("ringTimer");
  }

  private cameraLost(): boolean {
    return this.status === "reconnecting" || this.quiet || (this.status === "waitingPeer" && this.hadCamera);
  }

  private startWait(): void {
    if (this.waitTimer !== undefined || this.active.value || this.dismissed || this.due) return;
    this.waitTimer = this.options.timers.setTimeout(() => {
      this.waitTimer = undefined;
      // A wait that began when the packets stopped may end before the status has caught up.
      if (this.cameraLost()) this.raise();
      else this.due = true;
    }, this.options.afterMs);
  }

  private raise(): void {
    if (!this.cameraLost() || !this.options.wanted()) return;
    this.active.value = true;
    this.options.onRaised();
    this.ring();
  }

  private ring(): void {
    if (!this.active.value) return;
    this.rings.value++;
    this.ringTimer = this.options.timers.setTimeout(() => this.ring(), this.options.ringMs);
  }

  private cancel(name: "waitTimer" | "ringTimer"): void {
    if (this[name] !== undefined) this.options.timers.clearTimeout(this[name]);
    this[name] = undefined;
  }
}
