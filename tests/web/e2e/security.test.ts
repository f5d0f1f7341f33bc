import { describe, expect, it } from "vitest";
import { Station, openApp, pair, relayArmedState, screenshotPath, useLiveRoom, waitForFrames } from "./harness";

interface StoredEvent { at: string; kind: string; roomPin: string | null; label: string | null }

// Armed mode through the relay: motion at the station becomes a banner and an event; the
// station going away while armed raises the connection-lost alarm.
describe("armed web viewer", () => {
  const room = useLiveRoom((relay) => [Station.cli(relay, ["--motion-warm-up", "0", "--motion-cooldown", "1", "--motion-hold", "2"])]);

  it("alerts on motion only once armed, and rings when the armed camera is lost", async () => {
    const pin = await room.station.pin;
    const { page } = await openApp(room.browser, room.relay, {
      timings: { armingPeriodMs: 300, connectionLostAfterMs: 1000, connectionLostRingMs: 400 },
    });
    await page.locator("[data-role=parent]").click();
    await pair(page, pin, "Hall");
    await waitForFrames(page, pin, 5);
    await room.station.waitFor((s) => s.status === "connected", "the station connected");

    // Motion while disarmed: the station reports it, the viewer shows nothing.
    room.station.command("motion on");
    await room.station.waitFor((s) => s.alert === true, "the station's motion alert");
    room.station.command("motion off");
    await room.station.waitFor((s) => s.alert === false, "the alert's end", 30_000, room.station.mark);
    expect(await page.locator(".banner.alert").count()).toBe(0);

    await page.locator(".armed-chip").click();
    await page.locator(".armed-chip[data-state=armed]").waitFor();
    expect(await relayArmedState(room.relay, pin)).toBe("armed");

    room.station.command("motion on");
    await page.locator(".banner.alert[data-reason=motion]").waitFor({ timeout: 30_000 });
    await page.screenshot({ path: screenshotPath("alert-desktop-en") });
    const events = await page.evaluate(() => JSON.parse(JSON.parse(localStorage.getItem("event_log_v1")!)) as StoredEvent[]);
    expect(events.map((e) => e.kind)).toEqual(["connected", "arming", "armed", "motion"]);
    expect(events[3]).toMatchObject({ kind: "motion", roomPin: pin, label: "Hall" });
    expect(Object.keys(events[3]!)).toEqual(["at", "kind", "roomPin", "label"]);
    expect(events[3]!.at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}$/);
    room.station.command("motion off");

    await room.station.stop();
    await page.locator(".banner.lost").waitFor({ timeout: 30_000 });
    await page.waitForFunction(() => (window as unknown as { nidora: { provider: { cameras: { value: { alarmRings: { value: number } }[] } } } })
      .nidora.provider.cameras.value[0]!.alarmRings.value >= 3, undefined, { timeout: 30_000 });
    await page.screenshot({ path: screenshotPath("alarm-desktop-en") });
    const kinds = await page.evaluate(() => (JSON.parse(JSON.parse(localStorage.getItem("event_log_v1")!)) as StoredEvent[]).map((e) => e.kind));
    expect(kinds).toContain("connectionLost");

    await page.locator(".banner.lost button").click();
    expect(await page.locator(".banner.lost").count()).toBe(0);
  });
});
