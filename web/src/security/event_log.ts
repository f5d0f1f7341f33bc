import { signal } from "@preact/signals";
import { rules } from "../shared";
import { categoryLog } from "../log";
import type { PreferenceStore } from "../settings/preference_store";

export const eventKinds = [
  "connected", "disconnected", "armed", "disarmed", "arming", "motion", "sound", "connectionLost", "identityCheckFailed",
] as const;
export type EventKind = (typeof eventKinds)[number];

export interface SecurityEvent { at: Date; kind: EventKind; roomPin: string | null; label: string | null }

const limits = rules.security;
const log = categoryLog("nidora.eventlog");

const two = (n: number) => String(n).padStart(2, "0");

// Local date-time without a zone, milliseconds to three digits: the stored form of "at".
export function formatTimestamp(at: Date): string {
  return `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}T${two(at.getHours())}:` +
    `${two(at.getMinutes())}:${two(at.getSeconds())}.${String(at.getMilliseconds()).padStart(3, "0")}`;
}

const stamp = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,6}))?$/;

export function parseTimestamp(text: string): Date {
  const m = stamp.exec(text);
  if (!m) throw new Error(`"at" is not a date-time: ${text}`);
  const [, y, mo, d, h, mi, s, frac] = m;
  const ms = frac ? Math.trunc(Number(`0.${frac}`) * 1000) : 0;
  return new Date(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s), ms);
}

function optionalText(entry: Record<string, unknown>, key: string): string | null {
  const value = entry[key];
  if (value === undefined || value === null) return null;
  if (typeof value !== "string") throw new Error(`"${key}" is not a string`);
  return value;
}

function decodeEntry(entry: unknown): SecurityEvent | undefined {
  if (typeof entry !== "object" || entry === null || Array.isArray(entry)) throw new Error("entry is not an object");
  const object = entry as Record<string, unknown>;
  const kind = optionalText(object, "kind");
  if (!eventKinds.includes(kind as EventKind)) return undefined; // a kind of an older or newer app
  const at = optionalText(object, "at");
  if (at === null) throw new Error('"at" is missing');
  return { at: parseTimestamp(at), kind: kind as EventKind, roomPin: optionalText(object, "roomPin"), label: optionalText(object, "label") };
}

// The device's short history, stored under the app's key as one JSON text, oldest first.
export class EventLog {
  // Newest first, as the events sheet shows them.
  readonly events = signal<SecurityEvent[]>([]);
  private list: SecurityEvent[] = [];
  private loaded = false;
  private loadFailed = false;

  constructor(private readonly store: PreferenceStore, private readonly now: () => Date = () => new Date()) {}

  load(): void {
    if (this.loaded) return;
    this.loaded = true;
    const text = this.store.get(rules.preferenceKeys.eventLog);
    if (text === undefined || text === null) return;
    try {
      if (typeof text !== "string") throw new Error("not a JSON text");
      const parsed: unknown = JSON.parse(text);
      if (!Array.isArray(parsed)) throw new Error("not a JSON array");
      this.list = parsed.map(decodeEntry).filter((e): e is SecurityEvent => e !== undefined);
      this.prune();
    } catch (error) {
      // The stored text stays untouched until the next add, so a damaged log is not erased by reading it.
      log(`Event log load failed: ${error instanceof Error ? error.message : String(error)}`);
      this.list = [];
      this.loadFailed = true;
    }
    this.publish();
  }

  add(kind: EventKind, label?: string | null, roomPin?: string | null): void {
    this.load();
    if (this.loadFailed) {
      // Keep what could not be read beside the new log instead of overwriting it.
      const old = this.store.get(rules.preferenceKeys.eventLog);
      this.store.set(rules.preferenceKeys.damagedEventLog, old);
      this.loadFailed = false;
    }
    this.list.push({ at: this.now(), kind, roomPin: roomPin ?? null, label: label ?? null });
    this.prune();
    this.write();
    this.publish();
  }

  clear(): void {
    this.load();
    this.list = [];
    this.write();
    this.publish();
  }

  encoded(): string {
    return JSON.stringify(this.list.map((e) => ({
      at: formatTimestamp(e.at), kind: e.kind, roomPin: e.roomPin, label: e.label,
    })));
  }

  private prune(): void {
    const oldest = this.now().getTime() - limits.eventLogMaxAgeSeconds * 1000;
    this.list = this.list.filter((e) => e.at.getTime() >= oldest);
    if (this.list.length > limits.eventLogMaxEvents) this.list.splice(0, this.list.length - limits.eventLogMaxEvents);
  }

  private write(): void { this.store.set(rules.preferenceKeys.eventLog, this.encoded()); }
  private publish(): void { this.events.value = [...this.list].reverse(); }
}
