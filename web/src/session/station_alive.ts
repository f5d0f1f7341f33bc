import { signal } from "@preact/signals";
import { categoryLog, errorText } from "../log";
import type { StationPageState } from "./station_controller";

const log = categoryLog("nidora.station");

export type WakeLockState = "held" | "missing" | "lost";

interface WakeLockSentinelLike { released: boolean; release(): Promise<void>; addEventListener(type: "release", fn: () => void): void }
interface BatteryLike { level: number; charging: boolean; addEventListener(type: string, fn: () => void): void }

// What keeps a station on a shelf alive: the screen kept on, the page in front, the battery
// reported. Each change of the page's state goes to `report`.
export class StationAlive {
  readonly wakeLock = signal<WakeLockState>("missing");
  readonly pageHidden = signal(false);
  private sentinel: WakeLockSentinelLike | undefined;
  private battery: BatteryLike | undefined;
  private stopped = false;
  private readonly onVisibility = () => void this.visibilityChanged();

  constructor(private readonly report: (state: StationPageState) => void, private readonly doc: Document = document,
    private readonly nav: Navigator = navigator) {}

  async start(): Promise<void> {
    this.stopped = false;
    this.doc.addEventListener("visibilitychange", this.onVisibility);
    this.pageHidden.value = this.doc.visibilityState === "hidden";
    await this.keepScreenOn();
    const getBattery = (this.nav as Navigator & { getBattery?: () => Promise<BatteryLike> }).getBattery;
    if (typeof getBattery === "function") {
      try {
        this.battery = await getBattery.call(this.nav);
        for (const event of ["levelchange", "chargingchange"]) this.battery.addEventListener(event, () => this.publish());
      } catch (error) {
        log(`Battery not readable: ${errorText(error)}`);
      }
    }
    this.publish();
  }

  stop(): void {
    this.stopped = true;
    this.doc.removeEventListener("visibilitychange", this.onVisibility);
    void this.sentinel?.release().catch(() => undefined);
    this.sentinel = undefined;
  }

  // Asked again on a tap after the lock was lost (browsers drop it with the page's visibility).
  async keepScreenOn(): Promise<void> {
    const wakeLock = (this.nav as Navigator & { wakeLock?: { request(type: "screen"): Promise<WakeLockSentinelLike> } }).wakeLock;
    if (!wakeLock) {
      this.wakeLock.value = "missing";
      return;
    }
    try {
      const sentinel = await wakeLock.request("screen");
      this.sentinel = sentinel;
      this.wakeLock.value = "held";
      sentinel.addEventListener("release", () => {
        if (this.sentinel === sentinel && !this.stopped) this.wakeLock.value = "lost";
      });
    } catch (error) {
      log(`Wake lock refused: ${errorText(error)}`);
      this.wakeLock.value = "lost";
    }
  }

  private async visibilityChanged(): Promise<void> {
    this.pageHidden.value = this.doc.visibilityState === "hidden";
    this.publish();
    if (!this.pageHidden.value && this.wakeLock.value === "lost") await this.keepScreenOn();
  }

  private publish(): void {
    if (this.stopped) return;
    const state: StationPageState = { pageHidden: this.pageHidden.value };
    if (this.battery) state.battery = { level: Math.round(this.battery.level * 100), charging: this.battery.charging };
    this.report(state);
  }
}
