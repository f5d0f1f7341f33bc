import { signal } from "@preact/signals";
import { rules } from "../shared";
import type { PreferenceStore } from "./preference_store";

export interface LastRoom { pin: string; label?: string; savedAtMs?: number }
const keys = rules.preferenceKeys;

// The room joined last, offered for rejoining on the pairing screen.
export class LastRoomMemory {
  readonly room = signal<LastRoom | undefined>(undefined);

  constructor(private readonly store: PreferenceStore, private readonly now: () => number = Date.now) {
    this.room.value = this.read();
  }

  save(label: string | undefined, pin: string): void {
    this.store.set(keys.lastRoomPin, pin);
    if (label) this.store.set(keys.lastRoomLabel, label);
    else this.store.remove(keys.lastRoomLabel);
    this.store.set(keys.lastRoomAtMs, this.now());
    this.room.value = this.read();
  }

  clear(): void {
    for (const key of [keys.lastRoomPin, keys.lastRoomLabel, keys.lastRoomAtMs]) this.store.remove(key);
    this.room.value = undefined;
  }

  // Offered only for a PIN of exactly six characters.
  get rejoinable(): LastRoom | undefined {
    const room = this.room.value;
    return room && room.pin.length === 6 ? room : undefined;
  }

  private read(): LastRoom | undefined {
    const pin = this.store.get(keys.lastRoomPin);
    if (typeof pin !== "string" || pin === "") return undefined;
    const room: LastRoom = { pin };
    const label = this.store.get(keys.lastRoomLabel);
    const at = this.store.get(keys.lastRoomAtMs);
    if (typeof label === "string" && label.trim() !== "") room.label = label;
    if (typeof at === "number" && Number.isFinite(at)) room.savedAtMs = at;
    return room;
  }
}
