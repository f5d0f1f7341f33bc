import { signal } from "@preact/signals";
import { rules } from "../shared";
import type { PreferenceStore } from "./preference_store";

export type VideoQuality = "low" | "medium" | "high";
export const videoQualities = rules.enums.videoQuality as VideoQuality[];
const keys = rules.preferenceKeys;
// The station's open door: every viewer with the PIN comes in without a person's yes.
export const allowAnyViewerWithPinKey = "allow_any_viewer_with_pin";

function bool(value: unknown, fallback: boolean): boolean {
  return typeof value === "boolean" ? value : fallback;
}

// The settings a viewer changes, read from and written through to the preference store.
export class Settings {
  readonly videoQuality;
  readonly cryAlertsEnabled;
  readonly keepScreenOn;
  readonly connectionLostAlarmEnabled;
  readonly allowAnyViewerWithPin;
  // Bumped on every change, like the library's settings notification.
  readonly revision = signal(0);

  constructor(private readonly store: PreferenceStore) {
    const quality = store.get(keys.videoQuality);
    this.videoQuality = signal<VideoQuality>(
      videoQualities.includes(quality as VideoQuality) ? (quality as VideoQuality) : "high");
    this.cryAlertsEnabled = signal(bool(store.get(keys.cryAlertsEnabled), true));
    this.keepScreenOn = signal(bool(store.get(keys.keepScreenOn), true));
    this.connectionLostAlarmEnabled = signal(bool(store.get(keys.connectionLostAlarmEnabled), true));
    this.allowAnyViewerWithPin = signal(bool(store.get(allowAnyViewerWithPinKey), false));
  }

  setVideoQuality(value: VideoQuality): void { this.write(keys.videoQuality, value, this.videoQuality); }
  setCryAlertsEnabled(value: boolean): void { this.write(keys.cryAlertsEnabled, value, this.cryAlertsEnabled); }
  setKeepScreenOn(value: boolean): void { this.write(keys.keepScreenOn, value, this.keepScreenOn); }
  setConnectionLostAlarmEnabled(value: boolean): void {
    this.write(keys.connectionLostAlarmEnabled, value, this.connectionLostAlarmEnabled);
  }

  setAllowAnyViewerWithPin(value: boolean): void { this.write(allowAnyViewerWithPinKey, value, this.allowAnyViewerWithPin); }

  private write<T>(key: string, value: T, target: { value: T }): void {
    this.store.set(key, value);
    target.value = value;
    this.revision.value++;
  }
}
