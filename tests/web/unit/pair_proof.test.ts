import { readFileSync } from "node:fs";
import path from "node:path";
import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  base64url, fromBase64url, importPairSecret, pairingCode, pairProof, proofMatches, sdpFingerprint, type ConnectionIdentity,
} from "../../../web/src/pairing/pairing_crypto";
import { IndexedDbPairStore, MemoryPairStore } from "../../../web/src/pairing/pair_store";
import {
  parsePairingMessage, StationPairing, ViewerPairing, type PairingChannel, type PairingVerdict,
} from "../../../web/src/pairing/pairing_side";

// Computed apart from this code (Python's hmac and hashlib), shared with the library's tests.
type Vector = ConnectionIdentity & { secret: string; stationProof: string; viewerProof: string; comparisonCode: string };
const cases = (JSON.parse(readFileSync(path.resolve(__dirname, "../../fixtures/pairing_vectors.json"), "utf8")) as { cases: Vector[] }).cases;
const proofs = cases.flatMap((c) => (["station", "viewer"] as const).map((role) => ({ ...c, role, proof: role === "station" ? c.stationProof : c.viewerProof })));
const vectors = {
  proofs,
  codes: cases.map((c) => ({ ...c, code: `${c.comparisonCode.slice(0, 3)} ${c.comparisonCode.slice(3)}` })),
};

describe("pair proof and code", () => {
  it.each(vectors.proofs.map((v) => [v.role, v] as const))("proves as the %s does: %j", async (_, v) => {
    const key = await importPairSecret(fromBase64url(v.secret, 32)!);
    expect(await pairProof(key, v.role, v)).toBe(v.proof);
    expect(await proofMatches(key, v.role, v, v.proof)).toBe(true);
    const other = v.role === "station" ? "viewer" : "station";
    // Bound to the role, both peers and both fingerprints: any change makes it worthless.
    for (const changed of [
      { ...v, stationPeerId: `${v.stationPeerId}x` }, { ...v, viewerPeerId: `${v.viewerPeerId}x` },
      { ...v, stationFingerprint: v.viewerFingerprint }, { ...v, viewerFingerprint: v.stationFingerprint },
    ]) expect(await proofMatches(key, v.role, changed, v.proof)).toBe(false);
    expect(await proofMatches(key, other, v, v.proof)).toBe(false);
    expect(await proofMatches(key, v.role, v, v.proof.toUpperCase())).toBe(false);
    expect(key.extractable).toBe(false);
  });

  it.each(vectors.codes.map((c) => [c.code, c] as const))("shows the code %s", async (code, c) => {
    expect(await pairingCode(c.stationFingerprint, c.viewerFingerprint)).toBe(code);
  });

  it("reads the SHA-256 fingerprint of a description in upper case", () => {
    const sdp = "v=0\r\na=fingerprint:sha-1 11:22\r\nm=audio 9 UDP 111\r\na=fingerprint:sha-256 ab:cd:0F\r\n";
    expect(sdpFingerprint(sdp)).toBe("AB:CD:0F");
    expect(sdpFingerprint("v=0\r\n")).toBeUndefined();
  });

  it.each([
    ["22 characters of 16 bytes", "AAECAwQFBgcICQoLDA0ODw", 16, true],
    ["one character short", "AAECAwQFBgcICQoLDA0OD", 16, false],
    ["padding", "AAECAwQFBgcICQoLDA0ODw==", 16, false],
    ["standard base64 characters", "AAECAwQFBgcICQoLDA0O+w", 16, false],
    ["non-canonical last character", "AAECAwQFBgcICQoLDA0ODx", 16, false],
  ])("takes base64url of %s: %s", (_, text, length, ok) => {
    const bytes = fromBase64url(text, length);
    expect(bytes !== undefined).toBe(ok);
    if (bytes) expect(base64url(bytes)).toBe(text);
  });
});

describe("pair store", () => {
  it("keeps rooms' pairs and remembered viewers across a reopened database, keys still usable but never readable", async () => {
    const factory = new IDBFactory();
    const v = vectors.proofs[0]!;
    const key = await importPairSecret(fromBase64url(v.secret, 32)!);
    const first = new IndexedDbPairStore(factory);
    await first.saveRoomPair("123456", { pairId: "AAECAwQFBgcICQoLDA0ODw", key });
    await first.saveViewer({ pairId: "BBECAwQFBgcICQoLDA0ODw", key, name: "Pixel", firstAllowedMs: 1, lastSeenMs: 2 });
    await first.saveViewer({ pairId: "CCECAwQFBgcICQoLDA0ODw", key, name: "iPad", firstAllowedMs: 3, lastSeenMs: 4 });

    const again = new IndexedDbPairStore(factory);
    const pair = (await again.roomPair("123456"))!;
    expect(pair.pairId).toBe("AAECAwQFBgcICQoLDA0ODw");
    expect(pair.key.extractable).toBe(false);
    expect(await pairProof(pair.key, v.role, v)).toBe(v.proof);
    await expect(crypto.subtle.exportKey("raw", pair.key)).rejects.toThrow();
    expect((await again.viewers()).map((x) => x.name).sort()).toEqual(["Pixel", "iPad"]);

    await again.removeViewer("BBECAwQFBgcICQoLDA0ODw");
    await again.forgetRoomPair("123456");
    const third = new IndexedDbPairStore(factory);
    expect(await third.roomPair("123456")).toBeUndefined();
    expect((await third.viewers()).map((x) => x.name)).toEqual(["iPad"]);
    expect(await third.viewer("CCECAwQFBgcICQoLDA0ODw")).toMatchObject({ name: "iPad", lastSeenMs: 4 });
  });
});

// Two sides joined by an in-memory channel, with a hand-driven clock.
class Wire {
  readonly sent: string[] = [];
  peer: FakeChannel | undefined;
}
class FakeChannel implements PairingChannel {
  readyState: RTCDataChannelState = "connecting";
  onopen: ((event: Event) => void) | null = null;
  onmessage: ((event: MessageEvent) => void) | null = null;
  constructor(readonly wire: Wire) {}
  send(data: string): void {
    this.wire.sent.push(data);
    const peer = this.wire.peer;
    queueMicrotask(() => peer?.onmessage?.({ data } as MessageEvent));
  }
  open(): void {
    this.readyState = "open";
    this.onopen?.(new Event("open"));
  }
}

const identity: ConnectionIdentity = {
  stationPeerId: "station001", viewerPeerId: "viewer0001",
  stationFingerprint: vectors.codes[0]!.stationFingerprint, viewerFingerprint: vectors.codes[0]!.viewerFingerprint,
};

function connect(options: {
  viewerHolds?: CryptoKey; stationHolds?: CryptoKey; offerPair?: boolean; viewerIdentity?: ConnectionIdentity;
}) {
  const timers = { setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms), clearTimeout: (h: unknown) => clearTimeout(h as number) };
  const toStation = new Wire();
  const toViewer = new Wire();
  const viewerChannel = new FakeChannel(toStation);
  const stationChannel = new FakeChannel(toViewer);
  toStation.peer = stationChannel;
  toViewer.peer = viewerChannel;
  const verdicts = { viewer: [] as PairingVerdict[], station: [] as PairingVerdict[] };
  const viewerStore = new MemoryPairStore();
  const stationStore = new MemoryPairStore();
  const viewer = new ViewerPairing({
    channel: viewerChannel, identity: () => options.viewerIdentity ?? identity, timers, proofWaitMs: 10_000, log: () => undefined,
    onVerdict: (v) => verdicts.viewer.push(v),
  }, options.viewerHolds ? { pairId: "AAECAwQFBgcICQoLDA0ODw", key: options.viewerHolds } : undefined,
  (pair) => viewerStore.saveRoomPair("123456", pair));
  const station = new StationPairing({
    channel: stationChannel, identity: () => identity, timers, proofWaitMs: 10_000, log: () => undefined,
    onVerdict: (v) => verdicts.station.push(v),
  }, {
    remembered: options.stationHolds
      ? { pairId: "AAECAwQFBgcICQoLDA0ODw", key: options.stationHolds, name: "Pixel", firstAllowedMs: 0, lastSeenMs: 0 } : undefined,
    offerPair: options.offerPair ?? false, viewerName: "Pixel", keep: (v) => stationStore.saveViewer(v), now: () => 42,
  });
  const up = () => { viewer.iceConnected(); station.iceConnected(); viewerChannel.open(); stationChannel.open(); };
  return { viewer, station, verdicts, viewerStore, stationStore, up, toStation, toViewer };
}

// WebCrypto answers from outside the event loop's timers: wait for what it decides.
async function until(condition: () => boolean, rounds = 5_000): Promise<void> {
  for (let i = 0; i < rounds && !condition(); ++i) await new Promise((resolve) => setImmediate(resolve));
}

describe("pairing on one connection", () => {
  beforeEach(() => { vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] }); });
  afterEach(() => { vi.useRealTimers(); });
  const secret = () => importPairSecret(fromBase64url(vectors.proofs[0]!.secret, 32)!);
  const otherSecret = () => importPairSecret(new Uint8Array(32).fill(7));

  it("agrees a new pair, both sides keep it and show the same code, and the next connection proves it", async () => {
    const first = connect({ offerPair: true });
    first.up();
    await until(() => first.verdicts.viewer.length > 0 && first.verdicts.station.length > 0);
    expect(first.verdicts).toEqual({ viewer: ["paired"], station: ["paired"] });
    expect(first.viewer.code.value).toBe(vectors.codes[0]!.code);
    expect(first.station.code.value).toBe(vectors.codes[0]!.code);
    const kept = (await first.stationStore.viewers())[0]!;
    expect(kept).toMatchObject({ name: "Pixel", firstAllowedMs: 42, lastSeenMs: 42 });
    const pair = (await first.viewerStore.roomPair("123456"))!;
    expect(pair.pairId).toBe(kept.pairId);
    expect(JSON.parse(first.toStation.sent[0]!)).toEqual({ type: "paired", pairId: kept.pairId });

    const next = connect({ viewerHolds: pair.key, stationHolds: kept.key });
    next.up();
    await until(() => next.verdicts.viewer.length > 0 && next.verdicts.station.length > 0);
    expect(next.verdicts).toEqual({ viewer: ["verified"], station: ["verified"] });
    expect(next.viewer.pictureAllowed).toBe(true);
  });

  it("answers a peer that proves itself again on a rebuilt transport, and only with a matching proof", async () => {
    const key = await secret();
    const c = connect({ viewerHolds: key, stationHolds: key });
    c.up();
    await until(() => c.verdicts.viewer.length > 0 && c.verdicts.station.length > 0);
    const stationSent = c.toViewer.sent.length;
    const viewerChannel = (c.viewer as unknown as { deps: { channel: FakeChannel } }).deps.channel;
    viewerChannel.send(JSON.stringify({ type: "proof", proof: "0".repeat(64) }));
    viewerChannel.send(JSON.stringify({ type: "proof", proof: await pairProof(key, "viewer", identity) }));
    await until(() => c.toViewer.sent.length > stationSent);
    expect(c.toViewer.sent.slice(stationSent)).toEqual([JSON.stringify({ type: "proof", proof: await pairProof(key, "station", identity) })]);
    // The viewer does not answer that in turn, and the station answers once until ICE connects again.
    const viewerSent = c.toStation.sent.length;
    viewerChannel.send(JSON.stringify({ type: "proof", proof: await pairProof(key, "viewer", identity) }));
    await vi.advanceTimersByTimeAsync(0);
    await until(() => false, 200);
    expect([c.toViewer.sent.length - stationSent, c.toStation.sent.length - viewerSent]).toEqual([1, 1]);
    expect(c.verdicts).toEqual({ viewer: ["verified"], station: ["verified"] });
  });

  it.each([
    ["a station with another secret", { viewerHolds: "right", stationHolds: "other" }, { viewer: ["failed"], station: ["failed"] }],
    ["a proof made for another connection", { viewerHolds: "right", stationHolds: "right", replay: true }, { viewer: ["failed"], station: ["failed"] }],
    ["a station that offers a new pair instead of its proof", { viewerHolds: "right", offerPair: true }, { viewer: ["failed"], station: [] }],
  ] as const)("fails the check against %s", async (_, setup, expected) => {
    const keys = { right: await secret(), other: await otherSecret() };
    const c = connect({
      viewerHolds: keys[setup.viewerHolds], offerPair: "offerPair" in setup,
      stationHolds: "stationHolds" in setup ? keys[setup.stationHolds] : undefined,
      viewerIdentity: "replay" in setup ? { ...identity, viewerFingerprint: "00:11" } : undefined,
    });
    c.up();
    await until(() => c.verdicts.viewer.length === expected.viewer.length && c.verdicts.station.length === expected.station.length);
    expect(c.verdicts).toEqual(expected);
    expect(c.viewer.pictureAllowed).toBe(false);
  });

  it("waits 10 s after the later of ICE and the channel: a silent remembered peer fails, a plain one is not verified", async () => {
    const key = await secret();
    const silent = connect({ viewerHolds: key });
    silent.viewer.iceConnected();
    await vi.advanceTimersByTimeAsync(6_000);
    (silent.viewer as unknown as { deps: { channel: FakeChannel } }).deps.channel.open();
    await vi.advanceTimersByTimeAsync(9_999);
    expect(silent.verdicts.viewer).toEqual([]);
    expect(silent.viewer.pictureAllowed).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(silent.verdicts.viewer).toEqual(["failed"]);

    // A plain station never opens the channel: its picture shows, marked not verified.
    const plain = connect({});
    plain.viewer.iceConnected();
    expect(plain.viewer.pictureAllowed).toBe(true);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(plain.verdicts.viewer).toEqual(["notVerified"]);
    expect(plain.viewer.pictureAllowed).toBe(true);
    // A viewer that never said it pairs is not verified at once on the station.
    expect(plain.station.verdict.value).toBe("notVerified");
  });

  it.each([
    ['{"type":"proof","proof":"ab"}', { type: "proof", proof: "ab" }],
    ['{"type":"pair","pairId":"x"}', { type: "pair", pairId: "x", secret: "" }],
    ['{"type":"hello"}', undefined],
    ["[1]", undefined],
    ["not json", undefined],
  ])("reads the channel message %s", (text, expected) => {
    expect(parsePairingMessage(text)).toEqual(expected);
  });
});
