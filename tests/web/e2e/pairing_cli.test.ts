import { describe, expect, it } from "vitest";
import { openApp, pair, Station, useLiveRoom, waitForFrames } from "./harness";

// The web viewer and nidora-cli camera speak the same pairing: the person answers on the
// camera's stdin, the pair is agreed over the data channel, and the next connection is proved.
describe("web viewer with a nidora-cli camera that asks", () => {
  const room = useLiveRoom((relay) => [Station.cli(relay, [], undefined, { open: false })]);

  it("waits for the camera's yes, shows the same code, and is let in without asking after a reload", async () => {
    const pin = await room.station.pin;
    const { page, console } = await openApp(room.browser, room.relay);
    await page.locator("[data-role=parent]").click();
    await pair(page, pin, "Nursery");
    await page.locator("[data-admission=asking]", { hasText: "Waiting for the camera's OK" }).waitFor();
    const asked = await room.station.waitFor((s) => (s.pendingViewer as { name?: string } | null)?.name === "Chrome · Linux", "the camera asking");
    expect(asked.viewers ?? 0).toBe(0);
    room.station.command("allow");
    await waitForFrames(page, pin, 10);
    const code = await page.locator("[data-pairing-code]").getAttribute("data-pairing-code");
    await room.station.waitFor((s) => s.pairingCode === code, "the camera's pairing code");
    await room.station.waitFor((s) => s.rememberedViewers === 1, "the viewer remembered");

    await page.reload();
    const mark = room.station.mark;
    await page.locator("[data-role=parent]").click();
    await page.locator("[data-action=rejoin]").click();
    await waitForFrames(page, pin, 10);
    await expect.poll(() => console.some((l) => /Pairing\[\w+\]: verified/.test(l)), { timeout: 30_000 }).toBe(true);
    expect(room.station.states.slice(mark).some((s) => s.pendingViewer)).toBe(false);
    expect(await page.locator("[data-verified=no]").count()).toBe(0);
  });
});
