import { signal } from "@preact/signals";
import { errorText, type Log } from "../log";
import type { Timers } from "../security/security_mode";
import { isPlainObject } from "../signaling/message";
import {
  base64url, fromBase64url, importPairSecret, isPairId, newPairId, newPairSecret, pairingCode, pairProof, pairSecretBytes,
  proofMatches, type ConnectionIdentity, type ProofRole, type RandomBytes,
} from "./pairing_crypto";
import type { RememberedViewer, RoomPair } from "./pair_store";

// Both sides open this channel themselves before their first description, so it needs no
// in-band announcement and exists on every connection, rebuilt ones included.
export const pairingChannelLabel = "nidora-pairing";
export const pairingChannelInit: RTCDataChannelInit = { negotiated: true, id: 0, ordered: true };

export type PairingMessage =
  | { type: "proof"; proof: string }
  | { type: "pair"; pairId: string; secret: string }
  | { type: "paired"; pairId: string };

// Undefined for what is not a pairing message of a known type; fields are checked by their user.
export function parsePairingMessage(data: unknown): PairingMessage | undefined {
  if (typeof data !== "string") return undefined;
  let object: unknown;
  try {
    object = JSON.parse(data);
  } catch {
    return undefined;
  }
  if (!isPlainObject(object)) return undefined;
  const text = (key: string) => (typeof object[key] === "string" ? (object[key] as string) : undefined);
  switch (object.type) {
    case "proof": return { type: "proof", proof: text("proof") ?? "" };
    case "pair": return { type: "pair", pairId: text("pairId") ?? "", secret: text("secret") ?? "" };
    case "paired": return { type: "paired", pairId: text("pairId") ?? "" };
    default: return undefined;
  }
}

// The verdict on one connection: the peer proved the remembered pair, a new pair was agreed, the
// peer never pairs (a plain-protocol peer), or the identity check failed.
export type PairingVerdict = "pending" | "verified" | "paired" | "notVerified" | "failed";

export interface PairingChannel {
  readonly readyState: RTCDataChannelState;
  onopen: ((event: Event) => void) | null;
  onmessage: ((event: MessageEvent) => void) | null;
  send(data: string): void;
}

export interface PairingSideDeps {
  channel: PairingChannel;
  // This connection's peer ids and fingerprints, once both descriptions are set.
  identity: () => ConnectionIdentity | undefined;
  timers: Timers;
  proofWaitMs: number;
  log: Log;
  onVerdict: (verdict: PairingVerdict) => void;
}

// One side's pairing on one connection. The wait for the peer starts when ICE connects and
// starts again when the channel opens, so it ends 10 s after the later of the two, and still
// ends when a peer without the channel never opens it.
// The channel can open before this side holds the peer's description (media finds its way
// faster than the relay): the exchange begins once both are there, and what the peer says
// meanwhile waits for it.
// The few messages a peer has reason to send before the exchange begins (a proof).
const maxEarlyMessages = 4;

export abstract class PairingSide {
  readonly verdict = signal<PairingVerdict>("pending");
  readonly code = signal<string | undefined>(undefined);
  private connected = false;
  private opened = false;
  private began = false;
  private answeredAgain = false;
  private early: PairingMessage[] = [];
  private timer: unknown;

  constructor(protected readonly deps: PairingSideDeps) {
    deps.channel.onopen = () => this.channelOpened();
    deps.channel.onmessage = (event) => this.received(event.data);
  }

  iceConnected(): void {
    this.answeredAgain = false;
    if (this.connected) return;
    this.connected = true;
    this.armWait();
  }

  // Both descriptions of this connection are applied.
  identityKnown(): void {
    this.begin();
  }

  dispose(): void {
    this.cancelWait();
    this.deps.channel.onopen = null;
    this.deps.channel.onmessage = null;
  }

  protected abstract opening(): Promise<void>;
  protected abstract handle(message: PairingMessage): Promise<void>;
  protected abstract waitEnded(): void;
  // The pair this connection holds now, and which side this is.
  protected abstract pairKey(): CryptoKey | undefined;
  protected abstract readonly role: ProofRole;

  private async proveAgain(proof: string): Promise<void> {
    const key = this.pairKey();
    const peer: ProofRole = this.role === "station" ? "viewer" : "station";
    if (!key || !(await proofMatches(key, peer, this.requireIdentity(), proof))) {
      this.deps.log("Pairing: a later proof does not match; not answered");
    } else if (!this.answeredAgain) {
      this.answeredAgain = true;
      await this.sendProof(key, this.role);
    }
  }

  protected settle(verdict: Exclude<PairingVerdict, "pending">): void {
    if (this.verdict.value !== "pending") return;
    this.cancelWait();
    this.verdict.value = verdict;
    this.deps.onVerdict(verdict);
  }

  protected get settled(): boolean { return this.verdict.value !== "pending"; }

  protected send(message: PairingMessage): void {
    this.deps.channel.send(JSON.stringify(message));
  }

  protected requireIdentity(): ConnectionIdentity {
    const identity = this.deps.identity();
    if (!identity) throw new Error("connection identity unknown");
    return identity;
  }

  protected async showCode(): Promise<void> {
    const id = this.requireIdentity();
    this.code.value = await pairingCode(id.stationFingerprint, id.viewerFingerprint);
  }

  protected async proofFrom(key: CryptoKey, role: ProofRole, proof: string): Promise<void> {
    this.settle((await proofMatches(key, role, this.requireIdentity(), proof)) ? "verified" : "failed");
  }

  protected async sendProof(key: CryptoKey, role: ProofRole): Promise<void> {
    this.send({ type: "proof", proof: await pairProof(key, role, this.requireIdentity()) });
  }

  private channelOpened(): void {
    this.opened = true;
    if (this.connected) this.armWait();
    this.begin();
  }

  private begin(): void {
    if (this.began || !this.opened || this.settled || !this.deps.identity()) return;
    this.began = true;
    this.guard("Pairing channel open", async () => {
      await this.opening();
      for (const message of this.early.splice(0)) if (!this.settled) await this.handle(message);
    });
  }

  private received(data: unknown): void {
    const message = parsePairingMessage(data);
    if (!message) return;
    // A viewer that rebuilt its transport proves itself again on the new one: the station
    // answers once per connecting (never the viewer, so two sides cannot answer each other forever).
    if (message.type === "proof" && (this.verdict.value === "verified" || this.verdict.value === "paired")) {
      if (this.role === "station" && !this.answeredAgain) this.guard("Pairing proof again", () => this.proveAgain(message.proof));
      return;
    }
    if (this.settled) return;
    if (!this.began) {
      if (this.early.length < maxEarlyMessages) this.early.push(message);
    }
    else this.guard(`Pairing ${message.type}`, () => this.handle(message));
  }

  // A step that cannot be done (no identity, a refused key) fails the check rather than leaving it open.
  private guard(what: string, step: () => Promise<void>): void {
    step().catch((error) => {
      this.deps.log(`${what} failed: ${errorText(error)}`);
      this.settle("failed");
    });
  }

  private armWait(): void {
    if (this.settled) return;
    this.cancelWait();
    this.timer = this.deps.timers.setTimeout(() => {
      this.timer = undefined;
      if (!this.settled) this.waitEnded();
    }, this.deps.proofWaitMs);
  }

  private cancelWait(): void {
    if (this.timer !== undefined) this.deps.timers.clearTimeout(this.timer);
    this.timer = undefined;
  }
}

// The viewer's side: it proves a remembered pair and expects the station's proof, or, without
// one, takes the pair the station offers.
export class ViewerPairing extends PairingSide {
  protected readonly role = "viewer";
  private kept: RoomPair | undefined;

  constructor(deps: PairingSideDeps, private readonly held: RoomPair | undefined,
    private readonly keep: (pair: RoomPair) => Promise<void>) {
    super(deps);
  }

  // A remembered station's picture waits for its proof; any other shows as it comes.
  get pictureAllowed(): boolean {
    return this.held ? this.verdict.value === "verified" : this.verdict.value !== "failed";
  }

  protected async opening(): Promise<void> {
    if (this.held) await this.sendProof(this.held.key, "viewer");
  }

  protected async handle(message: PairingMessage): Promise<void> {
    if (message.type === "proof" && this.held) {
      await this.proofFrom(this.held.key, "station", message.proof);
    } else if (message.type === "pair") {
      // A station we share a pair with must prove it; offering a new one instead is what a
      // stranger in the middle would do.
      if (this.held) return this.settle("failed");
      const secret = fromBase64url(message.secret, pairSecretBytes);
      if (!isPairId(message.pairId) || !secret) {
        this.deps.log("Pairing: the station's pair is malformed");
        return;
      }
      const pair = { pairId: message.pairId, key: await importPairSecret(secret) };
      secret.fill(0);
      await this.showCode();
      await this.keep(pair);
      this.kept = pair;
      this.send({ type: "paired", pairId: pair.pairId });
      this.settle("paired");
    }
  }

  protected waitEnded(): void {
    this.settle(this.held ? "failed" : "notVerified");
  }

  protected pairKey(): CryptoKey | undefined { return (this.held ?? this.kept)?.key; }
}

export interface StationPairingOptions {
  remembered: RememberedViewer | undefined;
  // The person allowed this viewer (or the open setting let it in) and it speaks the protocol.
  offerPair: boolean;
  viewerName: string;
  keep: (viewer: RememberedViewer) => Promise<void>;
  now?: () => number;
  random?: RandomBytes;
}

// The station's side: a remembered viewer must prove its pair; a newly let-in viewer that speaks
// the protocol is offered a fresh pair, kept once the viewer says it stored it.
export class StationPairing extends PairingSide {
  protected readonly role = "station";
  private offered: { pairId: string; key: CryptoKey } | undefined;

  constructor(deps: PairingSideDeps, private readonly options: StationPairingOptions) {
    super(deps);
    // Known from the start, so the owner hears of it from the verdict, not a call back mid-construction.
    if (!options.remembered && !options.offerPair) this.verdict.value = "notVerified";
  }

  protected async opening(): Promise<void> {
    const remembered = this.options.remembered;
    if (remembered) return this.sendProof(remembered.key, "station");
    if (!this.options.offerPair || this.offered) return;
    const pairId = newPairId(this.options.random);
    const secret = newPairSecret(this.options.random);
    this.offered = { pairId, key: await importPairSecret(secret) };
    await this.showCode();
    this.send({ type: "pair", pairId, secret: base64url(secret) });
    secret.fill(0);
  }

  protected async handle(message: PairingMessage): Promise<void> {
    const remembered = this.options.remembered;
    if (message.type === "proof" && remembered) {
      await this.proofFrom(remembered.key, "viewer", message.proof);
    } else if (message.type === "paired" && this.offered && message.pairId === this.offered.pairId) {
      const now = (this.options.now ?? Date.now)();
      await this.options.keep({ ...this.offered, name: this.options.viewerName, firstAllowedMs: now, lastSeenMs: now });
      this.settle("paired");
    }
  }

  protected waitEnded(): void {
    this.settle(this.options.remembered ? "failed" : "notVerified");
  }

  protected pairKey(): CryptoKey | undefined {
    return this.options.remembered?.key ?? (this.verdict.value === "paired" ? this.offered?.key : undefined);
  }
}
