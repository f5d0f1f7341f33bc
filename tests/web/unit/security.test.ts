import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import shared from "@shared";
import type { ArmedRelay } from "../../../web/src/security/armed_relay";
import { ArmedStateSync } from "../../../web/src/security/armed_state_sync";
import { EventLog, formatTimestamp, parseTimestamp } from "../../../web/src/security/event_log";
import { SecurityMode } from "../../../web/src/security/security_mode";
import { ReconnectionManager } from "../../../web/src/session/reconnection_manager";
import { pathLabel, type StatsReport } from "../../../web/src/session/connection_path";
import { MemoryStore } from "../../../web/src/settings/preference_store";

describe("armed mode", () => {
  beforeEach(() => { vi.useFakeTimers(); });
  afterEach(() => { vi.useRealTimers(); });

  it("arms after the library's arming period and logs each step once", async () => {
    const log = new EventLog(new MemoryStore());
    const mode = new SecurityMode(log);
    mode.setArmed(false);
    expect(log.events.value).toEqual([]);
    mode.setArmed(true);
    expect(mode.state.value).toBe("arming");
    await vi.advanceTimersByTimeAsync(shared.rules.security.armingPeriodMs - 1);
    expect(mode.state.value).toBe("arming");
    await vi.advanceTimersByTimeAsync(1);
    expect(mode.state.value).toBe("armed");
    mode.setArmed(false);
    expect(log.events.value.map((e) => e.kind)).toEqual(["disarmed", "armed", "arming"]);
  });

  it("takes the relay's word at once and silently, cutting arming short", async () => {
    const log = new EventLog(new MemoryStore());
    const mode = new SecurityMode(log);
    mode.setArmed(true);
    mode.applyServerArmed(true);
    expect(mode.state.value).toBe("armed");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(log.events.value.map((e) => e.kind)).toEqual(["arming"]);
  });
});

describe("reconnection back-off", () => {
  beforeEach(() => { vi.useFakeTimers(); });
  afterEach(() => { vi.useRealTimers(); });

  it("waits 2, 4, 8, 16 and then 20 s between attempts until disarmed", async () => {
    const starts: number[] = [];
    const manager = new ReconnectionManager(async () => { starts.push(Date.now()); }, undefined, undefined, undefined, () => {});
    const t0 = Date.now();
    manager.arm("failed");
    manager.arm("again"); // only logged
    await vi.advanceTimersByTimeAsync(70_000);
    expect(starts.map((t) => t - t0)).toEqual([2_000, 6_000, 14_000, 30_000, 50_000, 70_000]);
    manager.disarm();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(starts).toHaveLength(6);
    expect(manager.attempt).toBe(0);
  });

  it("never overlaps attempts, and an attempt that outlives a disarm schedules nothing", async () => {
    let release = () => {};
    let running = 0;
    const manager = new ReconnectionManager(() => { running++; return new Promise<void>((r) => (release = r)); }, undefined, undefined, undefined, () => {});
    manager.arm("failed");
    await vi.advanceTimersByTimeAsync(2_000);
    manager.arm("failed");
    await vi.advanceTimersByTimeAsync(30_000);
    expect(running).toBe(1);
    manager.disarm();
    release();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(running).toBe(1);
  });
});

describe("connection path label", () => {
  const pair = (local: string, remote: string): StatsReport[] => [
    { id: "P", type: "candidate-pair", localCandidateId: "L", remoteCandidateId: "R", nominated: true },
    { id: "L", type: "local-candidate", candidateType: local },
    { id: "R", type: "remote-candidate", candidateType: remote },
  ];
  it.each([
    [pair("host", "host"), "", "LAN"],
    [pair("srflx", "host"), "", "P2P\u2192LAN"],
    [pair("prflx", "srflx"), "", "P2P"],
    [pair("host", "relay"), "", "relay"],
    [pair("relay", "host"), "", "relay"],
    [pair("weird", "host"), "", "weird\u2192LAN"],
    [[], "LAN", "LAN"],
    [[{ id: "L", type: "local-candidate", candidateType: "-" }], "P2P", "P2P"],
  ] as [StatsReport[], string, string][])("labels %j (current %j) as %j", (reports, current, label) => {
    expect(pathLabel(reports, current)).toBe(label);
  });
});

describe("event log", () => {
  it("stores the app's shape under the app's key, oldest first, and prunes to the newest 200", () => {
    const store = new MemoryStore();
    let now = new Date(2026, 0, 2, 3, 4, 5, 6);
    const log = new EventLog(store, () => now);
    log.add("arming");
    for (let i = 0; i < 200; ++i) {
      now = new Date(now.getTime() + 1000);
      log.add("motion", "Hall", "123456");
    }
    const stored = JSON.parse(store.get("event_log_v1") as string) as Record<string, unknown>[];
    expect(stored).toHaveLength(200);
    expect(stored.every((e) => e.kind === "motion")).toBe(true);
    expect(Object.keys(stored[0]!)).toEqual(["at", "kind", "roomPin", "label"]);
    expect(log.events.value[0]!.at.getTime()).toBe(now.getTime());
  });

  it("writes no-label events with nulls and reads its own timestamps back", () => {
    const store = new MemoryStore();
    const at = new Date(2026, 11, 14, 21, 5, 9, 42);
    new EventLog(store, () => at).add("armed");
    expect(store.get("event_log_v1")).toBe('[{"at":"2026-12-14T21:05:09.042","kind":"armed","roomPin":null,"label":null}]');
    expect(parseTimestamp(formatTimestamp(at)).getTime()).toBe(at.getTime());
    expect(parseTimestamp("2026-12-14T21:05:09.042500").getMilliseconds()).toBe(42);
  });

  it.each([
    ["text that is not JSON", "{oops"],
    ["an entry with a numeric label", '[{"at":"2026-12-14T21:05:09.042","kind":"armed","roomPin":null,"label":5}]'],
  ])("keeps a damaged log (%s) aside instead of erasing it", (_, text) => {
    const store = new MemoryStore();
    store.set("event_log_v1", text);
    const log = new EventLog(store, () => new Date());
    log.load();
    expect(store.get("event_log_v1")).toBe(text);
    log.add("armed");
    expect(store.get("event_log_v1_damaged")).toBe(text);
    expect(JSON.parse(store.get("event_log_v1") as string)).toHaveLength(1);
  });

  it("drops events older than a week when it loads", () => {
    const store = new MemoryStore();
    const now = new Date(2026, 5, 10, 12, 0, 0);
    const old = new Date(now.getTime() - (shared.rules.security.eventLogMaxAgeSeconds + 1) * 1000);
    store.set("event_log_v1", JSON.stringify([
      { at: formatTimestamp(old), kind: "armed", roomPin: null, label: null },
      { at: formatTimestamp(now), kind: "future-kind", roomPin: null, label: null },
      { at: formatTimestamp(now), kind: "sound", roomPin: "123456", label: null },
    ]));
    const log = new EventLog(store, () => now);
    log.load();
    expect(log.events.value.map((e) => e.kind)).toEqual(["sound"]);
  });
});

describe("armed state on the relay", () => {
  beforeEach(() => { vi.useFakeTimers(); });
  afterEach(() => { vi.useRealTimers(); });

  it("sends a state the relay did not take again until it does, and the newest one wins", async () => {
    const answers = [false, false, true, true];
    const sent: [boolean, string][] = [];
    const relay = { setRoomArmed: async (armed: boolean, pin: string) => { sent.push([armed, pin]); return answers.shift() ?? true; } };
    const sync = new ArmedStateSync(relay as unknown as ArmedRelay);
    await sync.save("123456", true);
    expect(sync.unsaved.value).toBe(true);
    expect(sync.failures.value).toBe(1);
    await sync.save("123456", false); // the user changed it meanwhile
    await vi.advanceTimersByTimeAsync(shared.rules.security.armedSaveRetryMs);
    expect(sync.unsaved.value).toBe(false);
    expect(sent).toEqual([[true, "123456"], [false, "123456"], [false, "123456"]]);
    expect(sync.failures.value).toBe(1); // told once, not at every retry
    await vi.advanceTimersByTimeAsync(60_000);
    expect(sent).toHaveLength(3);
  });

  it("never asks the relay about a PIN that is not six digits", async () => {
    const sent: string[] = [];
    const sync = new ArmedStateSync({ setRoomArmed: async (_: boolean, pin: string) => { sent.push(pin); return true; } } as unknown as ArmedRelay);
    await sync.save("12345", true);
    await sync.save("1234567", true);
    expect(sent).toEqual([]);
  });
});
