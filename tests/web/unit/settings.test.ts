import { describe, expect, it } from "vitest";
import { LastRoomMemory } from "../../../web/src/settings/last_room";
import { LocalStorageStore, MemoryStore } from "../../../web/src/settings/preference_store";
import { Settings } from "../../../web/src/settings/settings";

class FakeStorage {
  readonly items = new Map<string, string>();
  getItem(key: string): string | null { return this.items.get(key) ?? null; }
  setItem(key: string, value: string): void { this.items.set(key, value); }
  removeItem(key: string): void { this.items.delete(key); }
}

describe("preferences in the browser", () => {
  it("keep the app's keys and types across a reload", () => {
    const storage = new FakeStorage();
    const settings = new Settings(new LocalStorageStore(storage as unknown as Storage));
    settings.setVideoQuality("low");
    settings.setCryAlertsEnabled(false);
    expect(storage.items.get("video_quality")).toBe('"low"');
    expect(storage.items.get("cry_alerts_enabled")).toBe("false");
    const reloaded = new Settings(new LocalStorageStore(storage as unknown as Storage));
    expect([reloaded.videoQuality.value, reloaded.cryAlertsEnabled.value, reloaded.keepScreenOn.value]).toEqual(["low", false, true]);
  });

  it.each([
    ["an unknown quality", "video_quality", '"ultra"'],
    ["text that is not JSON", "video_quality", "high"],
    ["a bool stored as text", "cry_alerts_enabled", '"false"'],
  ])("read %s as the default and leave it in place", (_, key, raw) => {
    const storage = new FakeStorage();
    storage.setItem(key, raw);
    const settings = new Settings(new LocalStorageStore(storage as unknown as Storage));
    expect([settings.videoQuality.value, settings.cryAlertsEnabled.value]).toEqual(["high", true]);
    expect(storage.getItem(key)).toBe(raw);
  });

  it.each([
    ["482913", true], ["12345", false], ["1234567", false], ["", false],
  ])("offer the remembered room %j for rejoining: %s", (pin, offered) => {
    const store = new MemoryStore();
    if (pin) store.set("last_room_pin", pin);
    expect(new LastRoomMemory(store).rejoinable !== undefined).toBe(offered);
  });

  it("remember the room with its name and time, and forget it whole", () => {
    const store = new MemoryStore();
    const memory = new LastRoomMemory(store, () => 1_700_000_000_000);
    memory.save("Nursery", "482913");
    expect(memory.room.value).toEqual({ pin: "482913", label: "Nursery", savedAtMs: 1_700_000_000_000 });
    memory.save(undefined, "111111");
    expect(store.get("last_room_label")).toBeUndefined();
    memory.clear();
    expect([...store.values.keys()]).toEqual([]);
    expect(memory.room.value).toBeUndefined();
  });
});
