// The app's preference store in the browser: one localStorage item per key, its value the JSON
// of the typed value, so a bool stays a bool and an int an int across reloads.
export interface PreferenceStore {
  get(key: string): unknown;
  set(key: string, value: unknown): void;
  remove(key: string): void;
}

export class MemoryStore implements PreferenceStore {
  readonly values = new Map<string, unknown>();
  get(key: string): unknown { return this.values.get(key); }
  set(key: string, value: unknown): void { this.values.set(key, value); }
  remove(key: string): void { this.values.delete(key); }
}

export class LocalStorageStore implements PreferenceStore {
  constructor(private readonly storage: Storage) {}

  get(key: string): unknown {
    const raw = this.storage.getItem(key);
    if (raw === null) return undefined;
    try {
      return JSON.parse(raw) as unknown;
    } catch {
      return undefined; // an unreadable value reads as unset; it is left in place, not erased
    }
  }

  set(key: string, value: unknown): void { this.storage.setItem(key, JSON.stringify(value)); }
  remove(key: string): void { this.storage.removeItem(key); }
}

export function browserStore(): PreferenceStore {
  try {
    return new LocalStorageStore(window.localStorage);
  } catch {
    return new MemoryStore(); // storage disabled: the session still works, nothing is kept
  }
}
