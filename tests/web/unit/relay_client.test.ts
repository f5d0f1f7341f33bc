import { describe, expect, it } from "vitest";
import { newPeerId, RelayClient } from "../../../web/src/signaling/relay_client";
import type { SignalingMessage } from "../../../web/src/signaling/message";
import { FakeRelay, until } from "./fake_relay";

function client(relay: FakeRelay, lines: string[] = []) {
  return new RelayClient({ endpoint: () => "http://relay.test/signal.php?token=secret", fetch: relay.fetch, sleep: relay.sleep, log: (l) => lines.push(l) });
}

async function joined(relay: FakeRelay, lines: string[] = []) {
  const c = client(relay, lines);
  const got: SignalingMessage[] = [];
  c.addListener((m) => got.push(m));
  await c.connect();
  await c.joinRoom("parent", "123456");
  await until(() => relay.waitingPolls === 1, "the first poll");
  return { c, got };
}

describe("relay client", () => {
  it("makes ten-digit base-36 peer ids and never favours a digit", () => {
    expect(newPeerId()).toMatch(/^[0-9a-z]{10}$/);
    // Bytes of 252 and above would skew digits 0..3: they are drawn again.
    let call = 0;
    const id = newPeerId((n) => new Uint8Array(n).fill(call++ === 0 ? 255 : 37));
    expect(id).toBe("1111111111");
  });

  it.each([
    ["answers not ok", { status: 200, body: '{"ok":false}' }, 'Signaling not OK: {"ok":false}'],
    ["is unavailable", { status: 503, body: "busy" }, "Signaling HTTP 503"],
  ])("tries three times when the relay %s, with pauses of 500 and 1000 ms", async (_: string, answer: { status: number; body: string }, message: string) => {
    const relay = new FakeRelay();
    relay.handler = () => answer;
    const lines: string[] = [];
    await expect(client(relay, lines).connect()).rejects.toThrow(message);
    expect(relay.requests.filter((r) => r.method === "GET")).toHaveLength(3);
    expect(relay.sleeps).toEqual([500, 1000]);
    expect(lines).toEqual([1, 2, 3].map((n) => `Signaling connect attempt ${n} failed: ${message}`));
    expect(relay.requests[0]!.headers).toEqual({ Accept: "application/json", "Cache-Control": "no-cache" });
  });

  it("joins and polls with the library's bodies, key for key", async () => {
    const relay = new FakeRelay();
    const { c } = await joined(relay);
    const [join] = relay.posts("join");
    expect(JSON.stringify(join)).toBe(`{"action":"join","roomId":"123456","fromRole":"parent","fromPeerId":"${c.peerId}"}`);
    const [poll] = relay.posts("poll");
    expect(JSON.stringify(poll)).toBe(`{"action":"poll","roomId":"123456","fromRole":"parent","fromPeerId":"${c.peerId}","since":0,"wait":1}`);
    expect(relay.requests[1]!.headers["Content-Type"]).toBe("application/json");
  });

  it("follows the relay's cursor, cutting fractions, and keeps it when the answer has none", async () => {
    const relay = new FakeRelay();
    const { c } = await joined(relay);
    relay.deliver([], 17.9);
    await until(() => relay.waitingPolls === 1);
    expect(c.cursor).toBe(17);
    relay.deliver([]);
    await until(() => relay.posts("poll").length === 3 && relay.waitingPolls === 1);
    expect(relay.posts("poll").map((p) => p.since)).toEqual([0, 17, 17]);
  });

  it.each([
    ["a text cursor", { messages: [], since: "5" }, 'Poll error: Invalid poll answer: "since" is not a number'],
    ["an object of messages", { messages: { a: 1 } }, 'Poll error: Invalid poll answer: "messages" is not a list'],
  ] as [string, Record<string, unknown>, string][])("treats %s as a failed poll: nothing delivered, cursor kept, a second's pause", async (_: string, answer: Record<string, unknown>, line: string) => {
    const relay = new FakeRelay();
    const lines: string[] = [];
    let polls = 0;
    relay.handler = (r) => {
      if (r.body?.action !== "poll") return { status: 200, body: '{"ok":true}' };
      return ++polls === 1 ? { status: 200, body: JSON.stringify(answer) } : new Promise(() => {});
    };
    const c = client(relay, lines);
    const got: SignalingMessage[] = [];
    c.addListener((m) => got.push(m));
    await c.connect();
    await c.joinRoom("parent", "123456");
    await until(() => polls === 2, "the poll after the pause");
    expect(got).toEqual([]);
    expect(c.cursor).toBe(0);
    expect(lines).toContain(line);
    expect(relay.sleeps).toEqual([1000]);
  });

  it("skips non-objects, delivers unknown types and goes on after a listener fails", async () => {
    const relay = new FakeRelay();
    const lines: string[] = [];
    const { c, got } = await joined(relay, lines);
    const seenBySecond: string[] = [];
    let failOnce = true;
    c.addListener((m) => {
      if (failOnce) { failOnce = false; throw new Error("boom"); }
      seenBySecond.push(m.type);
    });
    relay.deliver([42, { type: "bye", roomId: "123456" }, { type: "offer", roomId: "123456", fromPeerId: "s", payload: { sdp: "x", type: "offer" } }]);
    await until(() => got.length === 2);
    expect(got.map((m) => m.type)).toEqual(["unknown", "offer"]);
    expect(seenBySecond).toEqual(["offer"]);
    expect(lines).toContain("Bad signal msg: boom");
  });

  it("lets a listener remove itself without disturbing the others", async () => {
    const relay = new FakeRelay();
    const { c, got } = await joined(relay);
    const once = () => c.removeListener(once);
    c.removeListener(c as never); // removing an unknown listener is harmless
    const later: string[] = [];
    c.addListener(once);
    c.addListener((m) => later.push(m.type));
    relay.deliver([{ type: "ready", roomId: "123456" }]);
    await until(() => later.length === 1);
    expect(got).toHaveLength(1);
  });

  it("sends hang-ups without a message and fills in the joined room", async () => {
    const relay = new FakeRelay();
    const { c } = await joined(relay);
    await c.send({ type: "hangup", roomId: "" });
    await c.send({ type: "torch", roomId: "", toPeerId: "station", payload: { active: true } });
    const [hangup] = relay.posts("hangup");
    expect(hangup).toEqual({ action: "hangup", roomId: "123456", fromRole: "parent", fromPeerId: c.peerId });
    const [send] = relay.posts("send");
    expect(JSON.stringify(send)).toBe(JSON.stringify({
      action: "send", roomId: "123456", fromRole: "parent", fromPeerId: c.peerId, toPeerId: "station",
      message: { type: "torch", roomId: "123456", fromRole: "parent", fromPeerId: c.peerId, toPeerId: "station", payload: { active: true } },
    }));
  });

  it("refuses to send before joining and posts nothing when leaving unjoined", async () => {
    const relay = new FakeRelay();
    const c = client(relay);
    await expect(c.send({ type: "torch", roomId: "" })).rejects.toThrow("Signaling not connected");
    await c.disconnect();
    expect(relay.requests).toEqual([]);
  });

  it("reports a relay error status with its body and a non-object answer as invalid", async () => {
    const relay = new FakeRelay();
    const c = client(relay);
    await c.connect();
    relay.handler = () => ({ status: 429, body: "slow down" });
    await expect(c.joinRoom("parent", "123456")).rejects.toThrow("Signaling 429: slow down");
    relay.handler = () => ({ status: 200, body: "[1]" });
    await expect(c.joinRoom("parent", "123456")).rejects.toThrow("Invalid signaling response");
    expect(c.isPolling).toBe(false);
  });

  it("never writes the endpoint (and so the token) into its log lines", async () => {
    const relay = new FakeRelay();
    relay.handler = () => Promise.reject(new TypeError("Failed to fetch"));
    const lines: string[] = [];
    await expect(client(relay, lines).connect()).rejects.toThrow("Failed to fetch");
    expect(lines.join("\n")).not.toContain("secret");
  });
});
