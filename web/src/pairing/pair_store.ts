// The pairs this browser keeps: as a viewer, one per remembered room; as a station, its remembered
// viewers. Secrets are non-extractable keys in IndexedDB (structured-cloned, never serialised), so
// not even the page's own script can read them back.

// A viewer's pair with the station of one room.
export interface RoomPair { pairId: string; key: CryptoKey }

export interface RememberedViewer {
  pairId: string;
  key: CryptoKey;
  name: string;
  firstAllowedMs: number;
  lastSeenMs: number;
}

export interface PairStore {
  roomPair(pin: string): Promise<RoomPair | undefined>;
  saveRoomPair(pin: string, pair: RoomPair): Promise<void>;
  forgetRoomPair(pin: string): Promise<void>;
  viewers(): Promise<RememberedViewer[]>;
  viewer(pairId: string): Promise<RememberedViewer | undefined>;
  saveViewer(viewer: RememberedViewer): Promise<void>;
  removeViewer(pairId: string): Promise<void>;
}

export class MemoryPairStore implements PairStore {
  readonly rooms = new Map<string, RoomPair>();
  readonly remembered = new Map<string, RememberedViewer>();
  async roomPair(pin: string) { return this.rooms.get(pin); }
  async saveRoomPair(pin: string, pair: RoomPair) { this.rooms.set(pin, pair); }
  async forgetRoomPair(pin: string) { this.rooms.delete(pin); }
  async viewers() { return [...this.remembered.values()]; }
  async viewer(pairId: string) { return this.remembered.get(pairId); }
  async saveViewer(viewer: RememberedViewer) { this.remembered.set(viewer.pairId, viewer); }
  async removeViewer(pairId: string) { this.remembered.delete(pairId); }
}

const databaseName = "nidora_pairs";
const roomStore = "room_pairs";
const viewerStore = "remembered_viewers";

function done<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error("IndexedDB request failed"));
  });
}

interface StoredRoomPair extends RoomPair { pin: string }

export class IndexedDbPairStore implements PairStore {
  private database: Promise<IDBDatabase> | undefined;

  constructor(private readonly factory: IDBFactory = indexedDB) {}

  async roomPair(pin: string): Promise<RoomPair | undefined> {
    const stored = await this.read<StoredRoomPair>(roomStore, pin);
    return stored && { pairId: stored.pairId, key: stored.key };
  }

  saveRoomPair(pin: string, pair: RoomPair): Promise<void> {
    return this.write(roomStore, (s) => s.put({ pin, pairId: pair.pairId, key: pair.key } satisfies StoredRoomPair));
  }

  forgetRoomPair(pin: string): Promise<void> { return this.write(roomStore, (s) => s.delete(pin)); }

  async viewers(): Promise<RememberedViewer[]> {
    const db = await this.open();
    return done(db.transaction(viewerStore).objectStore(viewerStore).getAll() as IDBRequest<RememberedViewer[]>);
  }

  viewer(pairId: string): Promise<RememberedViewer | undefined> { return this.read<RememberedViewer>(viewerStore, pairId); }
  saveViewer(viewer: RememberedViewer): Promise<void> { return this.write(viewerStore, (s) => s.put({ ...viewer })); }
  removeViewer(pairId: string): Promise<void> { return this.write(viewerStore, (s) => s.delete(pairId)); }

  private open(): Promise<IDBDatabase> {
    this.database ??= new Promise((resolve, reject) => {
      const request = this.factory.open(databaseName, 1);
      request.onupgradeneeded = () => {
        request.result.createObjectStore(roomStore, { keyPath: "pin" });
        request.result.createObjectStore(viewerStore, { keyPath: "pairId" });
      };
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error ?? new Error("IndexedDB cannot be opened"));
    });
    return this.database;
  }

  private async read<T>(store: string, key: string): Promise<T | undefined> {
    const db = await this.open();
    return done(db.transaction(store).objectStore(store).get(key) as IDBRequest<T | undefined>);
  }

  // Resolves once the transaction has committed, not when the request was queued.
  private async write(store: string, change: (s: IDBObjectStore) => IDBRequest): Promise<void> {
    const db = await this.open();
    const transaction = db.transaction(store, "readwrite");
    change(transaction.objectStore(store));
    await new Promise<void>((resolve, reject) => {
      transaction.oncomplete = () => resolve();
      transaction.onerror = () => reject(transaction.error ?? new Error("IndexedDB write failed"));
      transaction.onabort = () => reject(transaction.error ?? new Error("IndexedDB write aborted"));
    });
  }
}

// IndexedDB where the browser has it; a page without it (some private modes) keeps pairs for
// this page's life only.
export function browserPairStore(): PairStore {
  try {
    if (typeof indexedDB !== "undefined") return new IndexedDbPairStore(indexedDB);
  } catch {
    // fall through
  }
  return new MemoryPairStore();
}
