import { signal } from "@preact/signals";
import { errorText, type Log } from "../log";
import type { Timers } from "../security/security_mode";
import type { Payload } from "../signaling/message";
import { isPairId } from "./pairing_crypto";
import type { RememberedViewer } from "./pair_store";

// What a viewer says of itself right after it sees the station.
export interface Hello { name: string; pairing: boolean; pairId?: string }

// A peer that never says hello (a plain-protocol viewer).
export const unknownDeviceName = "Unknown device";
const maxNameLength = 64;

export function helloFrom(payload: Payload | undefined): Hello {
  const raw = typeof payload?.name === "string" ? payload.name.replace(/[\p{Cc}\p{Cf}]/gu, "").trim() : "";
  const hello: Hello = { name: raw === "" ? unknownDeviceName : raw.slice(0, maxNameLength), pairing: payload?.pairing === 1 };
  if (isPairId(payload?.pairId)) hello.pairId = payload.pairId as string;
  return hello;
}

export type AdmissionState = "awaitingHello" | "asking" | "admitted" | "denied" | "expired" | "blocked";
export type AdmittedBy = "remembered" | "allowed" | "open";

export interface Admitted { peerId: string; hello: Hello; by: AdmittedBy; remembered?: RememberedViewer }
export interface Question { peerId: string; name: string }

export interface AdmissionDeps {
  timers: Timers;
  helloWaitMs: number;
  answerWaitMs: number;
  open: () => boolean;
  lookup: (pairId: string) => Promise<RememberedViewer | undefined>;
  admit: (admitted: Admitted) => Promise<void>;
  tell: (peerId: string, state: "asking" | "denied" | "expired") => void;
  log: Log;
}

interface Entry { state: AdmissionState; hello?: Hello; timer?: unknown }

// The station's door: who gets an offer. A remembered viewer comes in at once; anyone else only
// by a person's yes (or the open setting), and is asked about once however often it re-joins.
export class Admission {
  readonly questions = signal<Question[]>([]);
  private readonly entries = new Map<string, Entry>();

  constructor(private readonly deps: AdmissionDeps) {}

  stateOf(peerId: string): AdmissionState | undefined { return this.entries.get(peerId)?.state; }
  isAdmitted(peerId: string): boolean { return this.stateOf(peerId) === "admitted"; }

  admittedPeers(): string[] {
    return [...this.entries].filter(([, e]) => e.state === "admitted").map(([id]) => id);
  }

  // The viewer's "ready": true for a viewer already in (its re-join is a repair); any other is
  // decided here, and let in through `admit`.
  async onReady(peerId: string): Promise<boolean> {
    const entry = this.entries.get(peerId);
    if (entry?.state === "admitted") return true;
    if (entry && entry.state !== "awaitingHello") return false;
    if (entry?.hello) {
      await this.decide(peerId, entry);
      return false;
    }
    const waiting: Entry = entry ?? { state: "awaitingHello" };
    this.entries.set(peerId, waiting);
    waiting.timer ??= this.deps.timers.setTimeout(() => {
      waiting.timer = undefined;
      if (this.entries.get(peerId) === waiting && waiting.state === "awaitingHello") void this.decide(peerId, waiting);
    }, this.deps.helloWaitMs);
    return false;
  }

  // A hello may come before the relay shows the viewer's ready: it waits for it.
  async onHello(peerId: string, hello: Hello): Promise<void> {
    const entry = this.entries.get(peerId);
    if (!entry) {
      this.entries.set(peerId, { state: "awaitingHello", hello });
      return;
    }
    if (entry.state !== "awaitingHello" || entry.hello) return;
    entry.hello = hello;
    if (entry.timer !== undefined) {
      this.deps.timers.clearTimeout(entry.timer);
      entry.timer = undefined;
      await this.decide(peerId, entry);
    }
  }

  async allow(peerId: string): Promise<void> {
    const entry = this.entries.get(peerId);
    if (entry?.state !== "asking") return;
    this.close(peerId, entry, "admitted");
    await this.letIn({ peerId, hello: entry.hello ?? { name: unknownDeviceName, pairing: false }, by: "allowed" });
  }

  deny(peerId: string): void {
    const entry = this.entries.get(peerId);
    if (entry?.state !== "asking") return;
    this.close(peerId, entry, "denied");
    this.deps.tell(peerId, "denied");
  }

  // The viewer left: it is asked again if it ever comes back under this id.
  forget(peerId: string): void {
    const entry = this.entries.get(peerId);
    if (!entry || entry.state === "blocked") return;
    this.close(peerId, entry, entry.state);
    this.entries.delete(peerId);
  }

  // After a failed identity check nothing from this peer is answered again.
  block(peerId: string): void {
    const entry = this.entries.get(peerId) ?? { state: "blocked" as const };
    this.close(peerId, entry, "blocked");
    this.entries.set(peerId, entry);
  }

  dispose(): void {
    for (const [peerId, entry] of this.entries) this.close(peerId, entry, entry.state);
    this.entries.clear();
  }

  private async decide(peerId: string, entry: Entry): Promise<void> {
    const hello = entry.hello ?? { name: unknownDeviceName, pairing: false };
    entry.state = "asking"; // held here while the store answers, so a re-join cannot decide twice
    let remembered: RememberedViewer | undefined;
    if (hello.pairId) {
      try {
        remembered = await this.deps.lookup(hello.pairId);
      } catch (error) {
        this.deps.log(`Remembered viewer lookup failed: ${errorText(error)}`);
      }
    }
    if (this.entries.get(peerId) !== entry) return;
    if (remembered || this.deps.open()) {
      entry.state = "admitted";
      const admitted: Admitted = { peerId, hello, by: remembered ? "remembered" : "open" };
      if (remembered) admitted.remembered = remembered;
      await this.letIn(admitted);
      return;
    }
    this.questions.value = [...this.questions.value, { peerId, name: hello.name }];
    entry.timer = this.deps.timers.setTimeout(() => {
      entry.timer = undefined;
      if (this.entries.get(peerId) !== entry || entry.state !== "asking") return;
      this.close(peerId, entry, "expired");
      this.deps.tell(peerId, "expired");
    }, this.deps.answerWaitMs);
    this.deps.tell(peerId, "asking");
  }

  private async letIn(admitted: Admitted): Promise<void> {
    try {
      await this.deps.admit(admitted);
    } catch (error) {
      this.deps.log(`Letting in ${admitted.peerId} failed: ${errorText(error)}`);
    }
  }

  private close(peerId: string, entry: Entry, state: AdmissionState): void {
    if (entry.timer !== undefined) this.deps.timers.clearTimeout(entry.timer);
    entry.timer = undefined;
    entry.state = state;
    if (this.questions.value.some((q) => q.peerId === peerId)) {
      this.questions.value = this.questions.value.filter((q) => q.peerId !== peerId);
    }
  }
}
