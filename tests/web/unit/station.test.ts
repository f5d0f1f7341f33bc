import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import shared from "@shared";
import { meanDifference, MotionDetector, sampleGray } from "../../../web/src/security/motion_detector";
import { SoundDetector } from "../../../web/src/security/sound_detector";
import { newStationPin, StationController } from "../../../web/src/session/station_controller";
import { audioLevels, StationDetection } from "../../../web/src/session/station_detection";
import { effectiveQuality, encodingFor } from "../../../web/src/session/station_media";
import { MemoryStore } from "../../../web/src/settings/preference_store";
import { allowAnyViewerWithPinKey, Settings } from "../../../web/src/settings/settings";
import { MemoryPairStore } from "../../../web/src/pairing/pair_store";
import { EventLog } from "../../../web/src/security/event_log";
import { importPairSecret, pairProof } from "../../../web/src/pairing/pairing_crypto";
import type { SignalingMessage } from "../../../web/src/signaling/message";
import type { RelayClient } from "../../../web/src/signaling/relay_client";
import { FakeDataChannel, FakeRelayClient } from "./fake_peer";

const security = shared.rules.security;
const grid = security.motionSampleWidth * security.motionSampleHeight / 4;
const frame = (gray: number) => Array<number>(grid).fill(gray);

describe("motion detector", () => {
  beforeEach(() => { vi.useFakeTimers(); });
  afterEach(() => { vi.useRealTimers(); });

  it("samples every fourth pixel of each row with the library's gray weights, and only at the grid size", () => {
    const w = security.motionSampleWidth;
    const h = security.motionSampleHeight;
    const rgba = new Uint8ClampedArray(w * h * 4);
    rgba.set([200, 100, 50, 255], 0); // first sample: (30*200 + 59*100 + 11*50) / 100 = 124.5 → 124
    rgba.set([255, 255, 255, 255], 4); // not sampled
    const samples = sampleGray(rgba, w, h)!;
    expect(samples.length).toBe(grid);
    expect(samples.slice(0, 2)).toEqual([124, 0]);
    expect(sampleGray(rgba, w * 2, h / 2)).toBeUndefined();
    expect(meanDifference([10, 20], [20, 0])).toBe(15);
  });

  it("learns during warm-up, then reports once per cooldown and ends after the hold", async () => {
    const changes: boolean[] = [];
    const detector = new MotionDetector((a) => changes.push(a));
    detector.reset();
    detector.processSamples(frame(0));
    detector.processSamples(frame(255)); // in the warm-up: learned only
    expect(changes).toEqual([]);
    await vi.advanceTimersByTimeAsync(security.motionWarmUpMs);
    // Each frame is compared with the one before: one step under the threshold twice, then at it.
    detector.processSamples(frame(255 - security.motionThreshold + 1));
    detector.processSamples(frame(255));
    expect(changes).toEqual([]);
    detector.processSamples(frame(255 - security.motionThreshold));
    expect(changes).toEqual([true]);
    await vi.advanceTimersByTimeAsync(security.motionHoldMs);
    expect(changes).toEqual([true, false]);
    detector.processSamples(frame(0)); // inside the cooldown
    expect(changes).toEqual([true, false]);
    await vi.advanceTimersByTimeAsync(security.motionCooldownMs);
    detector.processSamples(frame(255));
    expect(changes).toEqual([true, false, true]);
    detector.dispose();
  });
});

describe("sound detector", () => {
  beforeEach(() => { vi.useFakeTimers(); });
  afterEach(() => { vi.useRealTimers(); });
  const t = security.soundThreshold;
  const cases: { name: string; steps: [level: number, afterMs: number][]; changes: boolean[] }[] = [
    { name: "loud for the hold", steps: [[t, 0], [t, security.soundHoldMs]], changes: [true] },
    { name: "loud, a dip, loud again: the hold starts anew", steps: [[t, 0], [t - 0.01, security.soundHoldMs - 1], [t, 1], [t, security.soundHoldMs - 1]], changes: [] },
    { name: "released only under the release level", steps: [[1, 0], [1, security.soundHoldMs], [security.soundReleaseLevel, 10], [security.soundReleaseLevel - 0.001, 10]], changes: [true, false] },
    { name: "NaN reads as quiet", steps: [[1, 0], [Number.NaN, security.soundHoldMs], [1, 10]], changes: [] },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      const changes: boolean[] = [];
      const detector = new SoundDetector((a) => changes.push(a));
      for (const [level, afterMs] of c.steps) {
        await vi.advanceTimersByTimeAsync(afterMs);
        detector.pushLevel(level);
      }
      expect(changes).toEqual(c.changes);
    });
  }
});

describe("station rules", () => {
  it("draws PIN digits uniformly, skipping the bytes that would favour low digits", () => {
    const batches = [[250, 255, 3, 19, 249, 0], [7, 251, 42, 0, 0, 0]];
    let call = 0;
    expect(newStationPin(() => new Uint8Array(batches[call++]!))).toBe("399072");
    expect(newStationPin()).toMatch(/^\d{6}$/);
  });

  it("gives each viewer the lower quality of its request and the station's setting", () => {
    const table: [requested: "low" | "medium" | "high" | undefined, setting: "low" | "medium" | "high", effective: string, scale: number][] = [
      [undefined, "high", "high", 1], ["low", "high", "low", 2], ["high", "medium", "medium", 1], ["low", "medium", "low", 1.5],
    ];
    for (const [requested, setting, effective, scale] of table) {
      const quality = effectiveQuality(requested, setting);
      expect(quality).toBe(effective);
      const preset = shared.rules.qualityPresets[quality];
      expect(encodingFor(quality, setting)).toEqual({ maxBitrate: preset.maxBitrate, maxFramerate: preset.frameRate, scaleResolutionDownBy: scale });
    }
  });

  it("reads its own level from the sending side and talk-back from the receiving side", () => {
    expect(audioLevels([
      { type: "media-source", kind: "audio", audioLevel: 0.4 }, { type: "inbound-rtp", kind: "audio", audioLevel: 0.3 },
      { type: "outbound-rtp", kind: "video", audioLevel: 0.9 }, { type: "media-source", kind: "audio", audioLevel: 7 },
    ])).toEqual({ local: 1, talkBack: 0.3 });
  });
});

describe("station alerts", () => {
  beforeEach(() => { vi.useFakeTimers(); });
  afterEach(() => { vi.useRealTimers(); });

  function detection(live: { value: boolean }, relayAnswers: boolean[]) {
    const told: unknown[] = [];
    const reported: string[] = [];
    const d = new StationDetection({
      timers: { setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (h) => clearTimeout(h as number) },
      timings: { ...shared.rules.session, ...shared.rules.security, motionWarmUpMs: 0 },
      live: () => live.value,
      localStream: () => undefined,
      statsSource: () => undefined,
      tellViewers: async (p) => { told.push(p); },
      reportToRelay: async (reason) => { reported.push(reason); return relayAnswers.shift() ?? true; },
      onTalkBackLevel: () => undefined,
      log: () => undefined,
      grabGrid: () => undefined,
    });
    return { d, told, reported };
  }

  it("tells the room and the relay while a viewer watches, retries the relay, and ends the alert", async () => {
    const live = { value: true };
    const { d, told, reported } = detection(live, [false, true]);
    d.start();
    d.motion.processSamples(frame(0));
    d.motion.processSamples(frame(255));
    await vi.advanceTimersByTimeAsync(0);
    expect(told).toEqual([{ active: true, reason: "motion" }]);
    expect(d.alertActive.value).toBe(true);
    await vi.advanceTimersByTimeAsync(security.alertRetryMs);
    expect(reported).toEqual(["motion", "motion"]);
    await vi.advanceTimersByTimeAsync(security.motionHoldMs);
    expect(told).toEqual([{ active: true, reason: "motion" }, { active: false }]);
    d.stop();
  });

  it("raises nothing while no viewer is connected", async () => {
    const live = { value: false };
    const { d, told, reported } = detection(live, []);
    d.start();
    d.sound.pushLevel(1);
    await vi.advanceTimersByTimeAsync(security.soundHoldMs);
    d.sound.pushLevel(1);
    await vi.advanceTimersByTimeAsync(0);
    expect([told, reported, d.alertActive.value]).toEqual([[], [], false]);
    d.stop();
  });
});

const stationFingerprint = "AB:CD:EF";
const viewerFingerprint = "01:02:03";
const viewerAnswer = { type: "answer", sdp: `v=0 answer\r\na=fingerprint:sha-256 ${viewerFingerprint}\r\n` };

// A browser peer connection as far as the station uses it.
class StationPeer {
  readonly transceivers: { kind: string; direction: string }[] = [];
  readonly parameters: RTCRtpSendParameters[] = [];
  localDescription: RTCSessionDescriptionInit | null = null;
  remoteDescription: RTCSessionDescriptionInit | null = null;
  iceConnectionState: RTCIceConnectionState = "new";
  onicecandidate: ((e: { candidate: { candidate: string; sdpMid: string; sdpMLineIndex: number } | null }) => void) | null = null;
  ontrack: unknown = null;
  oniceconnectionstatechange: (() => void) | null = null;
  readonly videoSender = {
    track: { kind: "video" } as { kind: string; id?: string },
    replaceTrack: async (t: { kind: string; id?: string }) => { this.videoSender.track = t; },
    getParameters: () => ({ encodings: [] as RTCRtpEncodingParameters[] }) as unknown as RTCRtpSendParameters,
    setParameters: async (p: RTCRtpSendParameters) => { this.parameters.push(structuredClone(p)); },
  };
  readonly channels: FakeDataChannel[] = [];
  createDataChannel(label: string, init?: RTCDataChannelInit): FakeDataChannel {
    const channel = new FakeDataChannel(label, init);
    this.channels.push(channel);
    return channel;
  }
  addTransceiver(what: { kind: string } | string, init: { direction: string }) {
    this.transceivers.push({ kind: typeof what === "string" ? what : what.kind, direction: init.direction });
    if (what === "video") this.videoSender.track = null as never; // held: no track until the viewer is proved
    return { sender: this.videoSender };
  }
  getSenders() { return this.transceivers.some((t) => t.kind === "video") ? [this.videoSender] : []; }
  readonly offers: RTCOfferOptions[] = [];
  async createOffer(options: RTCOfferOptions = {}) {
    this.offers.push(options);
    return { type: "offer" as const, sdp: `v=0 offer\r\na=fingerprint:sha-256 ${stationFingerprint}\r\n` };
  }
  async setLocalDescription(d: RTCSessionDescriptionInit) {
    this.localDescription = d;
    // A candidate found while the offer is on its way must follow the offer.
    this.onicecandidate?.({ candidate: { candidate: "candidate:1 1 udp 1 127.0.0.1 5000 typ host", sdpMid: "0", sdpMLineIndex: 0 } });
  }
  async setRemoteDescription(d: RTCSessionDescriptionInit) { this.remoteDescription = d; }
  async addIceCandidate() {}
  close() {}
  setIce(state: RTCIceConnectionState) { this.iceConnectionState = state; this.oniceconnectionstatechange?.(); }
}

// A started station in room 123456 over fake peer connections, and a way to signal it as a viewer.
async function stationWith(options: { open: boolean; stream: MediaStream; pairs?: MemoryPairStore; eventLog?: EventLog }) {
  const relay = new FakeRelayClient();
  const peers: StationPeer[] = [];
  const store = new MemoryStore();
  store.set(allowAnyViewerWithPinKey, options.open);
  const station = new StationController({
    relay: relay as unknown as RelayClient,
    createPeerConnection: () => { const p = new StationPeer(); peers.push(p); return p as unknown as RTCPeerConnection; },
    capture: async () => options.stream,
    settings: new Settings(store),
    reportMotionAlert: async () => true,
    log: () => undefined,
    pairs: options.pairs,
    eventLog: options.eventLog,
  });
  await station.startSession("123456");
  const from = (fromPeerId: string, type: SignalingMessage["type"], payload?: Record<string, unknown>, fromRole = "parent") =>
    station.onSignal({ type, roomId: "123456", fromRole, fromPeerId, ...(payload ? { payload } : {}) });
  return { relay, peers, station, from };
}

describe("station controller", () => {
  const track = (kind: string) => ({ kind, stop: () => undefined, getCapabilities: () => ({}) });
  const stream = { getTracks: () => [track("audio"), track("video")], getVideoTracks: () => [track("video")] } as unknown as MediaStream;

  // A station with its door open, as these cases are about what comes after it.
  async function started() {
    const { relay, peers, station, from } = await stationWith({ open: true, stream });
    // A viewer's hello as it comes right after it sees the station, then the relay's ready.
    const letIn = async (viewer: string, hello: Record<string, unknown> = { name: "Pixel" }) => {
      await from(viewer, "hello", hello);
      await from(viewer, "ready");
    };
    return { relay, peers, station, from, letIn };
  }

  it("offers each viewer its own connection with a talk-back line, candidates after the offer", async () => {
    const { relay, peers, station, from, letIn } = await started();
    expect(relay.joins).toEqual(["123456"]);
    await letIn("viewerAAAA");
    await letIn("viewerBBBB");
    expect(peers.length).toBe(2);
    expect(peers[0]!.transceivers).toEqual([
      { kind: "audio", direction: "sendrecv" }, { kind: "video", direction: "sendonly" }, { kind: "audio", direction: "recvonly" }]);
    const toA = relay.sent.filter((m) => m.toPeerId === "viewerAAAA").map((m) => m.type);
    expect(toA.slice(0, 2)).toEqual(["offer", "ice"]);
    expect(relay.sentOf("offer")[0]!.payload).toMatchObject({ type: "offer", controls: { torch: false, recording: false } });
    // Another station in the room is not a viewer.
    await from("stationCCC", "ready", undefined, "baby");
    expect(peers.length).toBe(2);
    station.dispose();
  });

  it("applies a viewer's quality to that viewer's sender only", async () => {
    const { peers, station, from, letIn } = await started();
    await letIn("viewerAAAA");
    await letIn("viewerBBBB");
    const before = peers.map((p) => p.parameters.length);
    await from("viewerAAAA", "videoQuality", { quality: "low" });
    await from("viewerBBBB", "videoQuality", { quality: "bogus" });
    expect(peers[0]!.parameters.at(-1)!.encodings[0]).toMatchObject({ scaleResolutionDownBy: 2, maxBitrate: shared.rules.qualityPresets.low.maxBitrate });
    expect(peers[1]!.parameters.length).toBe(before[1]);
    station.dispose();
  });

  it("counts connected viewers, and tells a viewer that asks for station recording that it cannot", async () => {
    const { relay, peers, station, from, letIn } = await started();
    await letIn("viewerAAAA");
    await letIn("viewerBBBB");
    peers[0]!.setIce("connected");
    expect([station.viewers.value, station.status.value]).toEqual([1, "connected"]);
    await from("viewerAAAA", "recording", { active: true, sink: "baby", quality: "high" });
    expect(relay.sent.at(-1)).toMatchObject({ type: "recording", toPeerId: "viewerAAAA", payload: { active: false, error: "recording_unavailable" } });
    await from("viewerAAAA", "recording", { active: true, sink: "parentLocal", recordOnBaby: false, quality: "high" });
    expect(station.recordedByViewer.value).toBe(true);
    await from("viewerAAAA", "hangup");
    expect([station.viewers.value, station.recordedByViewer.value, station.status.value]).toEqual([0, false, "negotiating"]);
    station.dispose();
  });

  it("repairs a failed viewer with an ICE restart after the library's back-off, and stops once connected", async () => {
    vi.useFakeTimers();
    try {
      const { relay, peers, station, from, letIn } = await started();
      await letIn("viewerAAAA");
      await from("viewerAAAA", "answer", { type: "answer", sdp: "v=0 answer" });
      peers[0]!.setIce("connected");
      peers[0]!.setIce("failed");
      expect(station.status.value).toBe("reconnecting");
      await vi.advanceTimersByTimeAsync(shared.rules.session.reconnectFirstDelayMs - 1);
      expect(peers[0]!.offers.map((o) => o.iceRestart)).toEqual([false]);
      await vi.advanceTimersByTimeAsync(1);
      expect(peers[0]!.offers.map((o) => o.iceRestart)).toEqual([false, true]);
      expect(relay.sentOf("offer").length).toBe(2);
      peers[0]!.setIce("connected");
      await vi.advanceTimersByTimeAsync(shared.rules.session.reconnectMaxDelayMs * 2);
      expect(peers[0]!.offers.length).toBe(2);
      expect(station.status.value).toBe("connected");
      station.dispose();
    } finally {
      vi.useRealTimers();
    }
  });

  it("captures again when the browser ended the camera of a hidden page, on the senders it had", async () => {
    let ended = false;
    let captures = 0;
    const make = (id: string) => {
      const tracks = [{ kind: "audio", id, readyState: "live", stop: () => undefined },
        { kind: "video", id, get readyState() { return ended && id === "first" ? "ended" : "live"; }, stop: () => undefined, getCapabilities: () => ({}) }];
      return { getTracks: () => tracks, getVideoTracks: () => tracks.filter((t) => t.kind === "video") } as unknown as MediaStream;
    };
    const relay = new FakeRelayClient();
    const peers: StationPeer[] = [];
    const open = new Settings(new MemoryStore());
    open.setAllowAnyViewerWithPin(true);
    const station = new StationController({
      relay: relay as unknown as RelayClient,
      createPeerConnection: () => { const p = new StationPeer(); peers.push(p); return p as unknown as RTCPeerConnection; },
      capture: async () => make(captures++ === 0 ? "first" : "second"),
      settings: open,
      reportMotionAlert: async () => true,
      log: () => undefined,
    });
    await station.startSession(undefined);
    await station.onSignal({ type: "hello", roomId: station.pin!, fromRole: "parent", fromPeerId: "viewerAAAA", payload: { name: "Pixel" } });
    await station.onSignal({ type: "ready", roomId: station.pin!, fromRole: "parent", fromPeerId: "viewerAAAA" });
    await station.recoverCapture();
    expect(captures).toBe(1); // nothing ended: nothing captured
    ended = true;
    await station.recoverCapture();
    expect([captures, peers[0]!.videoSender.track.id, relay.sentOf("offer").length]).toEqual([2, "second", 1]);
    station.dispose();
  });
});

describe("letting viewers in", () => {
  beforeEach(() => { vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] }); });
  afterEach(() => { vi.useRealTimers(); });
  const track = (kind: string) => ({ kind, id: kind, stop: () => undefined, getCapabilities: () => ({}) });
  const tracks = [track("audio"), track("video")];
  const stream = { getTracks: () => tracks, getVideoTracks: () => [tracks[1]] } as unknown as MediaStream;
  const pairId = "AAECAwQFBgcICQoLDA0ODw";

  async function door(options: { open?: boolean; remembered?: boolean } = {}) {
    const pairs = new MemoryPairStore();
    const key = await importPairSecret(new Uint8Array(32).fill(9));
    if (options.remembered) await pairs.saveViewer({ pairId, key, name: "Pixel", firstAllowedMs: 1, lastSeenMs: 1 });
    const eventLog = new EventLog(new MemoryStore());
    const made = await stationWith({ open: options.open ?? false, stream, pairs, eventLog });
    const admissions = (to: string) => made.relay.sent.filter((m) => m.type === "admission" && m.toPeerId === to).map((m) => m.payload?.state);
    return { ...made, admissions, pairs, key, eventLog };
  }

  it.each([
    ["allowed", (s: StationController) => s.allowViewer("viewerAAAA"), 0, ["asking"], 1],
    ["denied", (s: StationController) => s.denyViewer("viewerAAAA"), 0, ["asking", "denied"], 0],
    ["left unanswered for 60 s", () => undefined, 60_000, ["asking", "expired"], 0],
  ] as const)("asks a person about a new viewer, and it gets an offer only when %s", async (_, answer, waitMs, states, offers) => {
    const { relay, peers, station, from, admissions } = await door();
    await from("viewerAAAA", "hello", { name: "Pixel\u0007 7", pairing: 1 });
    await from("viewerAAAA", "ready");
    expect(station.admission.questions.value).toEqual([{ peerId: "viewerAAAA", name: "Pixel 7" }]);
    // A re-join of the same viewer while it is asked about is not asked again.
    await from("viewerAAAA", "ready");
    await vi.advanceTimersByTimeAsync(59_999);
    expect([admissions("viewerAAAA"), peers.length]).toEqual([["asking"], 0]);
    await answer(station);
    await vi.advanceTimersByTimeAsync(waitMs ? 1 : 0);
    expect(admissions("viewerAAAA")).toEqual(states);
    expect([peers.length, relay.sentOf("offer").length]).toEqual([offers, offers]);
    expect(station.admission.questions.value).toEqual([]);
    station.dispose();
  });

  it("decides on a silent viewer after 3 s as an unknown device: asked with the door closed, let in with it open", async () => {
    for (const open of [false, true]) {
      const { peers, station, from, admissions } = await door({ open });
      await from("viewerAAAA", "ready");
      await vi.advanceTimersByTimeAsync(2_999);
      expect(admissions("viewerAAAA")).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      expect(peers.length).toBe(open ? 1 : 0);
      expect(admissions("viewerAAAA")).toEqual(open ? [] : ["asking"]);
      if (!open) expect(station.admission.questions.value[0]!.name).toBe("Unknown device");
      station.dispose();
    }
  });

  it("lets no viewer that is not in steer it or hear what it tells its viewers", async () => {
    const { relay, peers, station, from } = await door();
    await from("viewerAAAA", "hello", { name: "Pixel", pairing: 1 });
    await from("viewerAAAA", "ready");
    await station.allowViewer("viewerAAAA");
    await from("viewerBBBB", "hello", { name: "Stranger", pairing: 1 });
    await from("viewerBBBB", "ready");
    const sent = relay.sent.length;
    for (const [type, payload] of [["displayMode", { mode: "black" }], ["videoQuality", { quality: "low" }], ["torch", { active: true }],
      ["switchCamera", undefined], ["ice", { candidate: "candidate:1" }], ["answer", viewerAnswer]] as const) {
      await from("viewerBBBB", type, payload);
    }
    expect([station.displayMode.value, station.frontCamera.value, peers.length, relay.sent.length]).toEqual(["normal", false, 1, sent]);
    await station.setDisplayMode("black");
    expect(relay.sentOf("displayMode").map((m) => m.toPeerId)).toEqual(["viewerAAAA"]);
    station.dispose();
  });

  it("lets a remembered viewer in at once, holding its picture until its proof, and keeps when it was seen", async () => {
    const { relay, peers, station, from, admissions, pairs, key } = await door({ remembered: true });
    await from("viewerAAAA", "hello", { name: "Pixel", pairing: 1, pairId });
    await from("viewerAAAA", "ready");
    expect([admissions("viewerAAAA"), relay.sentOf("offer").length]).toEqual([[], 1]);
    const peer = peers[0]!;
    expect(peer.videoSender.track).toBeNull();
    // The media path can be up, the channel open and the viewer's proof in before its answer
    // comes through the relay: the proof waits for the answer's fingerprint.
    const id = { stationPeerId: relay.peerId, viewerPeerId: "viewerAAAA", stationFingerprint, viewerFingerprint };
    peer.setIce("connected");
    peer.channels[0]!.open();
    vi.setSystemTime(5_000);
    peer.channels[0]!.receive(JSON.stringify({ type: "proof", proof: await pairProof(key, "viewer", id) }));
    expect([peer.channels[0]!.sent, station.viewerNotes.value[0]!.verdict]).toEqual([[], "pending"]);
    await from("viewerAAAA", "answer", viewerAnswer);
    await vi.waitFor(() => expect(peer.channels[0]!.sent).toHaveLength(1));
    expect(JSON.parse(peer.channels[0]!.sent[0]!)).toEqual({ type: "proof", proof: await pairProof(key, "station", id) });
    await vi.waitFor(() => expect(peer.videoSender.track).toMatchObject({ kind: "video" }));
    await vi.waitFor(async () => expect((await pairs.viewer(pairId))?.lastSeenMs).toBeGreaterThanOrEqual(5_000));
    station.dispose();
  });

  it("shuts out a remembered viewer whose proof is wrong, for good", async () => {
    const { relay, peers, station, from, eventLog } = await door({ remembered: true });
    await from("viewerAAAA", "hello", { name: "Pixel", pairing: 1, pairId });
    await from("viewerAAAA", "ready");
    await from("viewerAAAA", "answer", viewerAnswer);
    peers[0]!.setIce("connected");
    peers[0]!.channels[0]!.open();
    peers[0]!.channels[0]!.receive(JSON.stringify({ type: "proof", proof: "0".repeat(64) }));
    await vi.waitFor(() => expect(relay.sentOf("hangup").map((m) => m.toPeerId)).toEqual(["viewerAAAA"]));
    expect(peers[0]!.videoSender.track).toBeNull();
    expect(station.identityFailures.value).toEqual(["Pixel"]);
    expect(eventLog.events.value.map((e) => [e.kind, e.label])).toEqual([["identityCheckFailed", "Pixel"]]);
    await from("viewerAAAA", "hello", { name: "Pixel", pairing: 1, pairId });
    await from("viewerAAAA", "ready");
    expect([relay.sentOf("offer").length, peers.length]).toEqual([1, 1]);
    station.dispose();
  });

  it("keeps a newly allowed viewer once it says it stored the pair, and removing it ends its connection", async () => {
    const { relay, peers, station, from, pairs } = await door();
    await from("viewerAAAA", "hello", { name: "Pixel", pairing: 1 });
    await from("viewerAAAA", "ready");
    await station.allowViewer("viewerAAAA");
    await from("viewerAAAA", "answer", viewerAnswer);
    peers[0]!.setIce("connected");
    peers[0]!.channels[0]!.open();
    await vi.waitFor(() => expect(peers[0]!.channels[0]!.sent).toHaveLength(1));
    const offer = JSON.parse(peers[0]!.channels[0]!.sent[0]!) as { type: string; pairId: string; secret: string };
    expect(offer).toMatchObject({ type: "pair", pairId: expect.stringMatching(/^[\w-]{22}$/), secret: expect.stringMatching(/^[\w-]{43}$/) });
    expect(station.viewerNotes.value[0]!.code).toMatch(/^\d{3} \d{3}$/);
    expect(await pairs.viewers()).toEqual([]);
    peers[0]!.channels[0]!.receive(JSON.stringify({ type: "paired", pairId: offer.pairId }));
    await vi.waitFor(() => expect(station.rememberedViewers.value.map((v) => v.name)).toEqual(["Pixel"]));
    await station.removeViewer(offer.pairId);
    expect([await pairs.viewers(), relay.sentOf("hangup").map((m) => m.toPeerId), station.viewers.value]).toEqual([[], ["viewerAAAA"], 0]);
    station.dispose();
  });
});
