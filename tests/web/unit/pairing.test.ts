import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import shared from "@shared";
import { AppState } from "../../../web/src/app_state";
import { MemoryStore } from "../../../web/src/settings/preference_store";
import { FakePeerConnection } from "./fake_peer";
import { FakeRelay } from "./fake_relay";

const en = shared.texts.en!;

function app(relay: FakeRelay) {
  vi.stubGlobal("fetch", relay.fetch);
  vi.stubGlobal("RTCPeerConnection", FakePeerConnection);
  vi.stubGlobal("navigator", { mediaDevices: { getUserMedia: async () => { throw new Error("no mic"); } }, permissions: { query: async () => ({ state: "prompt" }) } });
  const store = new MemoryStore();
  const state = new AppState(store, () => "http://relay.test/signal.php?token=t");
  state.go("pairing");
  return { state, store };
}

describe("pairing by PIN", () => {
  beforeEach(() => { vi.useFakeTimers(); });
  afterEach(() => { vi.useRealTimers(); vi.unstubAllGlobals(); });

  it.each([
    ["a new PIN", false, en.noCameraOnPin!.replace("{pin}", "123456")],
    ["a rejoin", true, en.couldNotRejoin],
  ])("says so within the station-wait time when no station answers %s, and remembers nothing", async (_, rejoin, message) => {
    const relay = new FakeRelay();
    const { state, store } = app(relay);
    const done = state.connectPin("123456", "Hall", rejoin);
    await vi.advanceTimersByTimeAsync(shared.rules.session.stationWaitMs);
    await done;
    expect(state.pairingError.value).toBe(message);
    expect(store.get("last_room_pin")).toBeUndefined();
    expect(state.provider.cameras.value).toEqual([]);
    expect(state.screen.value).toBe("pairing");
    expect(relay.posts("hangup").length).toBeGreaterThan(0);
  });

  it("remembers the room once the station has answered", async () => {
    const relay = new FakeRelay();
    const { state, store } = app(relay);
    const done = state.connectPin(" 123456 ", "", false);
    while (relay.waitingPolls === 0) await vi.advanceTimersByTimeAsync(1);
    relay.deliver([{ type: "ready", roomId: "123456", fromRole: "baby", fromPeerId: "station001" }], 1);
    await done;
    expect(state.pairingError.value).toBeUndefined();
    expect(store.get("last_room_pin")).toBe("123456");
    expect(store.get("last_room_label")).toBeUndefined();
    expect(state.screen.value).toBe("viewer");
    expect(state.cameraTitle(state.provider.cameras.value[0]!)).toBe("Camera 1");
  });

  it("tells an unreachable relay apart, after the client's three attempts", async () => {
    const relay = new FakeRelay();
    relay.handler = () => Promise.reject(new TypeError("Failed to fetch"));
    const { state } = app(relay);
    const done = state.connectPin("123456", "", false);
    await vi.advanceTimersByTimeAsync(2_000);
    await done;
    expect(state.pairingError.value).toBe(en.connectionFailed!.replace("{detail}", en.relayUnreachable!));
    expect(relay.requests.filter((r) => r.method === "GET")).toHaveLength(3);
  });

  it("says a browser without WebRTC cannot watch, before any request", async () => {
    const relay = new FakeRelay();
    const { state } = app(relay);
    vi.stubGlobal("RTCPeerConnection", undefined);
    await state.connectPin("123456", "", false);
    expect(state.pairingError.value).toBe(en.webNoWebRtc);
    expect(relay.requests).toEqual([]);
  });

  it("words the relay's own refusal by its kind", async () => {
    const relay = new FakeRelay();
    relay.handler = (r) => (r.method === "GET" ? { status: 200, body: '{"ok":true}' } : { status: 403, body: '{"error":"bad token"}' });
    const { state } = app(relay);
    await state.connectPin("123456", "", false);
    expect(state.pairingError.value).toBe(en.connectionFailed!.replace("{detail}", en.relayRefusedAccess!));
  });

  it.each([
    ["12345", en.pinMustBeSixDigits],
  ])("refuses %j without any request", async (pin, message) => {
    const relay = new FakeRelay();
    const { state } = app(relay);
    await state.connectPin(pin, "", false);
    expect(state.pairingError.value).toBe(message);
    expect(relay.requests).toEqual([]);
  });
});
