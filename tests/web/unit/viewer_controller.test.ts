import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import shared from "@shared";
import { MicrophoneRefused, ViewerController } from "../../../web/src/session/viewer_controller";
import { EventLog } from "../../../web/src/security/event_log";
import { SecurityMode } from "../../../web/src/security/security_mode";
import { MemoryStore } from "../../../web/src/settings/preference_store";
import { Settings } from "../../../web/src/settings/settings";
import type { SignalingMessage } from "../../../web/src/signaling/message";
import type { RelayClient } from "../../../web/src/signaling/relay_client";
import { FakePeerConnection, FakeRelayClient, stationOffer } from "./fake_peer";
import { MemoryPairStore } from "../../../web/src/pairing/pair_store";
import { base64url, importPairSecret, pairProof } from "../../../web/src/pairing/pairing_crypto";

const pin = "123456";
const station = "station001";

function setup(options: { micGranted?: boolean; micRefused?: boolean; pairs?: MemoryPairStore } = {}) {
  const relay = new FakeRelayClient();
  const store = new MemoryStore();
  const settings = new Settings(store);
  const eventLog = new EventLog(store);
  const security = new SecurityMode(eventLog);
  const pcs: FakePeerConnection[] = [];
  const micTrack = { kind: "audio", enabled: true, stop: () => {} } as unknown as MediaStreamTrack;
  const controller = new ViewerController({
    relay: relay as unknown as RelayClient,
    createPeerConnection: () => { const pc = new FakePeerConnection(); pcs.push(pc); return pc as unknown as RTCPeerConnection; },
    microphone: {
      granted: async () => options.micGranted ?? false,
      capture: async () => {
        if (options.micRefused) throw new DOMException("Permission denied", "NotAllowedError");
        return mic();
      },
    },
    settings, securityMode: security, eventLog, log: () => {}, pairs: options.pairs, deviceName: "Chrome · Linux",
  }, "Nursery");
  function mic() {
    return ({ getAudioTracks: () => [micTrack], getTracks: () => [micTrack] }) as unknown as MediaStream;
  }
  const signal = (m: Partial<SignalingMessage> & { type: SignalingMessage["type"] }) =>
    controller.onSignal({ roomId: pin, fromRole: "baby", fromPeerId: station, ...m });
  return { relay, settings, eventLog, security, pcs, controller, signal, micTrack };
}

async function connected(options: { micRefused?: boolean } = {}) {
  const s = setup(options);
  await s.controller.startSession(pin);
  await s.signal({ type: "offer", payload: { sdp: stationOffer, type: "offer" } });
  s.pcs[0]!.setIce("connected");
  return s;
}

describe("viewer controller", () => {
  beforeEach(() => { vi.useFakeTimers(); });
  afterEach(() => { vi.useRealTimers(); });

  it("answers the station's offer on the talk-back line, addressed to the station", async () => {
    const { controller, relay, pcs, signal } = setup();
    await controller.startSession(pin);
    await signal({ type: "offer", fromRole: undefined, payload: { sdp: stationOffer, type: "offer" } });
    expect(controller.babyPeerId.value).toBe(station);
    expect(pcs[0]!.calls).toEqual(["remote:offer", "createAnswer", "local:answer"]);
    expect(pcs[0]!.transceivers.map((t) => t.direction)).toEqual(["recvonly", "recvonly", "sendonly"]);
    const [answer] = relay.sentOf("answer");
    expect(answer).toEqual({ type: "answer", roomId: pin, fromRole: "parent", toPeerId: station, payload: { sdp: "v=0 answer", type: "answer" } });
    expect(controller.status.value).toBe("negotiating");
  });

  it.each([
    ["from a viewer", { fromRole: "parent" }],
    ["from another room", { roomId: "654321" }],
    ["echoed back to its sender", { fromPeerId: "viewer0001", fromRole: undefined }],
  ])("ignores an offer %s", async (_: string, change: Partial<SignalingMessage>) => {
    const { controller, pcs, signal } = setup();
    await controller.startSession(pin);
    await signal({ type: "offer", payload: { sdp: stationOffer, type: "offer" }, ...change });
    expect(pcs).toHaveLength(0);
    expect(controller.status.value).toBe("waitingPeer");
  });

  it.each([
    ["says nothing", undefined, { torch: true, recording: true }],
    ["has no torch", { torch: false, recording: true }, { torch: false, recording: true }],
    ["sends no bool", { torch: "no", recording: 0 }, { torch: true, recording: true }],
  ])("takes the controls a station that %s offers", async (_: string, controls: unknown, expected: unknown) => {
    const { controller, signal } = setup();
    await controller.startSession(pin);
    await signal({ type: "offer", payload: { sdp: stationOffer, type: "offer", ...(controls === undefined ? {} : { controls }) } });
    expect(controller.stationControls.value).toEqual(expected);
  });

  it("keeps candidates that come before the offer and applies them right after it, in order", async () => {
    const { controller, pcs, signal } = setup();
    await controller.startSession(pin);
    await signal({ type: "ice", payload: { candidate: "c1", sdpMid: "audio0", sdpMLineIndex: 0 } });
    await signal({ type: "ice", payload: { candidate: "c2", sdpMid: "video1", sdpMLineIndex: 1 } });
    expect(pcs[0]!.calls).toEqual([]);
    await signal({ type: "offer", payload: { sdp: stationOffer, type: "offer" } });
    expect(pcs[0]!.calls.slice(0, 3)).toEqual(["remote:offer", "ice:c1", "ice:c2"]);
    await signal({ type: "ice", payload: { candidate: "c3", sdpMid: null, sdpMLineIndex: null } });
    expect(pcs[0]!.calls.at(-1)).toBe("ice:c3");
  });

  it("goes to error on a candidate without payload", async () => {
    const { controller, signal } = setup();
    await controller.startSession(pin);
    await signal({ type: "ice" });
    expect(controller.status.value).toBe("error");
  });

  it("goes to error on an offer the browser refuses, and sends no answer", async () => {
    const { controller, pcs, relay, signal } = setup();
    await controller.startSession(pin);
    await signal({ type: "ice", payload: { candidate: "c1" } });
    pcs[0]!.failRemote = new Error("bad sdp");
    await signal({ type: "offer", payload: { sdp: stationOffer, type: "offer" } });
    expect(controller.status.value).toBe("error");
    expect(relay.sentOf("answer")).toEqual([]);
  });

  it("sends its quality to the station once connected and labels the path", async () => {
    const { controller, relay, pcs, settings } = await connected();
    pcs[0]!.stats = [
      { id: "T", type: "transport", selectedCandidatePairId: "P2" },
      { id: "P1", type: "candidate-pair", localCandidateId: "L1", remoteCandidateId: "R1", state: "succeeded" },
      { id: "P2", type: "candidate-pair", localCandidateId: "L2", remoteCandidateId: "R2", state: "succeeded" },
      { id: "L1", type: "local-candidate", candidateType: "relay" },
      { id: "L2", type: "local-candidate", candidateType: "host" },
      { id: "R2", type: "remote-candidate", candidateType: "host" },
    ];
    pcs[0]!.setIce("connected");
    await vi.advanceTimersByTimeAsync(10);
    expect(controller.status.value).toBe("connected");
    expect(controller.connectionPath.value).toBe("LAN");
    expect(relay.sentOf("videoQuality").at(-1)).toEqual({ type: "videoQuality", roomId: pin, fromRole: "parent", toPeerId: station, payload: { quality: "high" } });
    settings.setVideoQuality("low");
    expect(relay.sentOf("videoQuality").at(-1)?.payload).toEqual({ quality: "low" });
  });

  it.each([
    ["torch", { fromRole: "baby", payload: { active: true } }, (c: ViewerController) => c.torchOn.value, true],
    ["torch", { fromRole: "parent", payload: { active: true } }, (c: ViewerController) => c.torchOn.value, false],
    ["displayMode", { fromRole: "baby", payload: { mode: "nightLight" } }, (c: ViewerController) => c.displayMode.value, "nightLight"],
    ["displayMode", { fromRole: "baby", payload: { mode: "disco" } }, (c: ViewerController) => c.displayMode.value, "normal"],
    ["displayMode", { fromRole: "parent", payload: { mode: "black" } }, (c: ViewerController) => c.displayMode.value, "normal"],
    ["switchCamera", { fromRole: "baby", payload: { front: true } }, (c: ViewerController) => c.frontCamera.value, true],
    ["switchCamera", { fromRole: "baby", payload: { front: "yes" } }, (c: ViewerController) => c.frontCamera.value, false],
  ] as const)("adopts the station's %s state only from the station: %j", async (type, message, read, expected) => {
    const { controller, signal } = setup();
    await controller.startSession(pin);
    await signal({ type, ...message } as never);
    expect(read(controller)).toBe(expected);
  });

  it.each([
    ["armed, connected, alerts on", "armed", true, { active: true, reason: "motion" }, "motion"],
    ["a start without reason", "armed", true, { active: true }, "sound"],
    ["disarmed", "disarmed", true, { active: true, reason: "motion" }, undefined],
    ["alerts switched off", "armed", false, { active: true, reason: "motion" }, undefined],
    ["a lenient 'true' that is not true", "armed", true, { active: "true", reason: "motion" }, undefined],
  ] as const)("takes a cry alert when %s", async (_, state, enabled, payload, shown) => {
    const { controller, security, settings, eventLog, signal } = await connected();
    security.applyServerArmed(state === "armed");
    settings.setCryAlertsEnabled(enabled);
    await signal({ type: "cryAlert", payload });
    expect(controller.securityAlertReason.value).toBe(shown);
    expect(eventLog.events.value.filter((e) => e.kind === "motion" || e.kind === "sound").map((e) => [e.kind, e.label, e.roomPin]))
      .toEqual(shown ? [[shown, "Nursery", pin]] : []);
    await signal({ type: "cryAlert", payload: { active: false } });
    expect(controller.securityAlertActive.value).toBe(false);
  });

  it("rings while an armed camera stays lost, until it is back or dismissed", async () => {
    const { controller, security, signal, eventLog } = await connected();
    security.applyServerArmed(true);
    await signal({ type: "hangup" });
    expect(controller.status.value).toBe("waitingPeer");
    const { connectionLostAfterMs: after, connectionLostRingMs: ring } = shared.rules.security;
    await vi.advanceTimersByTimeAsync(after - 1);
    expect(controller.connectionLostAlarm.value).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(controller.connectionLostAlarm.value).toBe(true);
    await vi.advanceTimersByTimeAsync(2 * ring);
    expect(controller.alarmRings.value).toBe(3);
    expect(eventLog.events.value[0]?.kind).toBe("connectionLost");
    controller.dismissConnectionLostAlarm();
    await vi.advanceTimersByTimeAsync(4 * ring);
    expect(controller.alarmRings.value).toBe(3);
  });

  it("repairs a failed connection by joining the room again, with the growing pause", async () => {
    const { controller, relay, pcs } = await connected();
    expect(relay.joins).toEqual([pin]);
    pcs[0]!.setIce("failed");
    expect(controller.status.value).toBe("reconnecting");
    await vi.advanceTimersByTimeAsync(1_999);
    expect(relay.joins).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(relay.joins).toEqual([pin, pin]);
    await vi.advanceTimersByTimeAsync(4_000);
    expect(relay.joins).toHaveLength(3);
    pcs[0]!.setIce("connected");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(relay.joins).toHaveLength(3);
  });

  it("rides out a short disconnect without any repair", async () => {
    const { controller, relay, pcs } = await connected();
    pcs[0]!.setIce("disconnected");
    await vi.advanceTimersByTimeAsync(3_000);
    pcs[0]!.setIce("connected");
    await vi.advanceTimersByTimeAsync(30_000);
    expect(controller.status.value).toBe("connected");
    expect(relay.joins).toHaveLength(1);
  });

  it("asks for the microphone at the first press only and unmutes without a new offer", async () => {
    const { controller, relay, pcs, micTrack } = await connected();
    expect(pcs[0]!.transceivers[2]!.sender.track).toBeNull();
    await controller.setPushToTalk(true);
    expect(controller.talking.value).toBe(true);
    expect(pcs[0]!.transceivers[2]!.sender.track).toBe(micTrack);
    expect(micTrack.enabled).toBe(true);
    await controller.setPushToTalk(false);
    expect(micTrack.enabled).toBe(false);
    expect(relay.sentOf("offer")).toEqual([]);
  });

  it("reports a refused microphone and stays silent; the next press asks again", async () => {
    const { controller } = await connected({ micRefused: true });
    await expect(controller.setPushToTalk(true)).rejects.toBeInstanceOf(MicrophoneRefused);
    expect(controller.talking.value).toBe(false);
    await expect(controller.setPushToTalk(true)).rejects.toBeInstanceOf(MicrophoneRefused);
  });

  it("leaves talking off when there is no station connection", async () => {
    const { controller } = setup();
    await controller.startSession(pin);
    await controller.setPushToTalk(true);
    expect(controller.talking.value).toBe(false);
  });

  it("addresses controls to the station and announces the armed state to the room", async () => {
    const { controller, relay } = await connected();
    await controller.setTorch(true);
    await controller.setDisplayMode("black");
    await controller.switchCamera();
    await controller.broadcastArmedState(true);
    expect(relay.sent.filter((m) => m.type !== "answer" && m.type !== "videoQuality").map((m) => [m.type, m.toPeerId, m.fromRole, m.payload]))
      .toEqual([
        ["torch", station, "parent", { active: true }],
        ["displayMode", station, "parent", { mode: "black" }],
        ["switchCamera", station, "parent", undefined],
        ["securityArmed", undefined, "parent", { armed: true, state: "armed" }],
      ]);
  });
});

describe("connection-lost alarm timing", () => {
  beforeEach(() => { vi.useFakeTimers(); });
  afterEach(() => { vi.useRealTimers(); });

  it("counts from the station going quiet, not from the debounced status", async () => {
    const { controller, security, pcs } = await connected();
    security.applyServerArmed(true);
    const { connectionLostAfterMs: after } = shared.rules.security;
    pcs[0]!.setIce("disconnected");
    await vi.advanceTimersByTimeAsync(after - 1);
    expect(controller.connectionLostAlarm.value).toBe(false);
    // The wait is over while the status chip still reads connected (its debounce ends without a
    // repair while connected): the station is silent all the same, so the alarm sounds now.
    await vi.advanceTimersByTimeAsync(1);
    expect(controller.status.value).toBe("connected");
    expect(controller.connectionLostAlarm.value).toBe(true);
    pcs[0]!.setIce("failed");
    expect(controller.status.value).toBe("reconnecting");
    expect(controller.connectionLostAlarm.value).toBe(true);
  });

  it("does not ring for a blip that comes back", async () => {
    const { controller, security, pcs } = await connected();
    security.applyServerArmed(true);
    pcs[0]!.setIce("disconnected");
    await vi.advanceTimersByTimeAsync(1_000);
    pcs[0]!.setIce("connected");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(controller.connectionLostAlarm.value).toBe(false);
  });
});

describe("viewer pairing", () => {
  beforeEach(() => { vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] }); });
  afterEach(() => { vi.useRealTimers(); });
  const pairId = "AAECAwQFBgcICQoLDA0ODw";
  const offerWithFingerprint = `${stationOffer}a=fingerprint:sha-256 ab:cd:ef\r\n`;
  const id = { stationPeerId: station, viewerPeerId: "viewer0001", stationFingerprint: "AB:CD:EF", viewerFingerprint: "01:02:03" };
  const stream = { getVideoTracks: () => [{ kind: "video" }] } as unknown as MediaStream;

  async function joined(remembered: boolean) {
    const pairs = new MemoryPairStore();
    const key = await importPairSecret(new Uint8Array(32).fill(3));
    if (remembered) await pairs.saveRoomPair(pin, { pairId, key });
    const s = setup({ pairs });
    await s.controller.startSession(pin);
    await s.signal({ type: "ready", payload: { babyPeerId: station } });
    return { ...s, pairs, key };
  }

  // The station's offer answered, ICE up, the picture's track in and the channel open.
  async function live(s: Awaited<ReturnType<typeof joined>>) {
    await s.signal({ type: "offer", payload: { sdp: offerWithFingerprint, type: "offer" } });
    const pc = s.pcs[0]!;
    pc.localDescription = { type: "answer", sdp: "v=0\r\na=fingerprint:sha-256 01:02:03\r\n" };
    pc.setIce("connected");
    pc.ontrack?.({ streams: [stream] });
    pc.channels[0]!.open();
    return pc.channels[0]!;
  }

  it.each([[false, { name: "Chrome · Linux", pairing: 1 }], [true, { name: "Chrome · Linux", pairing: 1, pairId }]])(
    "says hello to the station on its ready (remembering a pair: %s)", async (remembered, payload) => {
      const { relay, signal } = await joined(remembered);
      // A viewer's ready is no station's: it is not greeted.
      await signal({ type: "ready", fromRole: "parent", fromPeerId: "viewer0002", payload: { parentPeerId: "viewer0002" } });
      expect(relay.sentOf("hello")).toEqual([{ type: "hello", roomId: pin, fromRole: "parent", toPeerId: station, payload }]);
    });

  it.each([
    ["denied", "cameraDeclined"], ["expired", "cameraAnswerExpired"],
  ] as const)("waits for the camera's OK and stops for good when %s", async (state, ended) => {
    const s = await joined(false);
    await s.signal({ type: "admission", payload: { state: "asking" } });
    expect(s.controller.awaitingApproval.value).toBe(true);
    await s.signal({ type: "admission", payload: { state } });
    await vi.waitFor(() => expect(s.relay.disconnects).toBe(1));
    expect([s.controller.attemptEnded.value, s.controller.awaitingApproval.value, s.controller.status.value]).toEqual([ended, false, "error"]);
    // Nothing tries again by itself: a later offer is not answered, a later ready not greeted.
    await s.signal({ type: "offer", payload: { sdp: stationOffer, type: "offer" } });
    await s.signal({ type: "ready", payload: { babyPeerId: station } });
    await vi.advanceTimersByTimeAsync(120_000);
    expect([s.pcs.length, s.relay.sentOf("hello").length, s.relay.joins.length]).toEqual([0, 1, 1]);
  });

  it("shows a remembered station's picture only after its proof, and proves itself", async () => {
    const s = await joined(true);
    const channel = await live(s);
    expect(s.pcs[0]!.channels[0]!.init).toEqual({ negotiated: true, id: 0, ordered: true });
    expect(s.pcs[0]!.channels[0]!.label).toBe("nidora-pairing");
    await vi.waitFor(() => expect(channel.sent).toHaveLength(1));
    expect(JSON.parse(channel.sent[0]!)).toEqual({ type: "proof", proof: await pairProof(s.key, "viewer", id) });
    expect(s.controller.remoteStream.value).toBeUndefined();
    channel.receive(JSON.stringify({ type: "proof", proof: await pairProof(s.key, "station", id) }));
    await vi.waitFor(() => expect(s.controller.remoteStream.value).toBe(stream));
    expect(s.controller.pairingVerdict.value).toBe("verified");
  });

  it.each([
    ["a wrong proof", async () => JSON.stringify({ type: "proof", proof: "f".repeat(64) })],
    ["a new pair instead of the proof", async () => JSON.stringify({ type: "pair", pairId, secret: base64url(new Uint8Array(32)) })],
  ])("ends with the identity check failed on %s from a remembered station", async (_, message) => {
    const s = await joined(true);
    const channel = await live(s);
    channel.receive(await message());
    await vi.waitFor(() => expect(s.controller.attemptEnded.value).toBe("identityCheckFailed"));
    expect(s.controller.remoteStream.value).toBeUndefined();
    expect(s.relay.sentOf("hangup")).toHaveLength(1);
    expect(s.eventLog.events.value.map((e) => e.kind)).toEqual(["identityCheckFailed", "connected"]);
    s.pcs[0]!.setIce("failed");
    await vi.advanceTimersByTimeAsync(120_000);
    expect(s.relay.joins).toEqual([pin]);
  });

  it("fails a remembered station that stays silent for 10 s after the channel opens", async () => {
    const s = await joined(true);
    await live(s);
    await vi.advanceTimersByTimeAsync(9_999);
    expect(s.controller.attemptEnded.value).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(() => expect(s.controller.attemptEnded.value).toBe("identityCheckFailed"));
  });

  it("takes a new station's pair, keeps it with the room and shows the code; a plain station is not verified", async () => {
    const s = await joined(false);
    const channel = await live(s);
    expect(s.controller.remoteStream.value).toBe(stream);
    const secret = new Uint8Array(32).fill(5);
    channel.receive(JSON.stringify({ type: "pair", pairId, secret: base64url(secret) }));
    await vi.waitFor(() => expect(channel.sent).toHaveLength(1));
    expect(JSON.parse(channel.sent[0]!)).toEqual({ type: "paired", pairId });
    const kept = (await s.pairs.roomPair(pin))!;
    expect(await pairProof(kept.key, "station", id)).toBe(await pairProof(await importPairSecret(secret), "station", id));
    expect(s.controller.pairingCode.value).toMatch(/^\d{3} \d{3}$/);

    const plain = await joined(false);
    await live(plain);
    await vi.advanceTimersByTimeAsync(10_000);
    expect([plain.controller.pairingVerdict.value, plain.controller.remoteStream.value]).toEqual(["notVerified", stream]);
  });
});
