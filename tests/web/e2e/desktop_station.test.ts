import { describe, expect, it } from "vitest";
import { Station, openApp, pair, useLiveRoom, waitForFrames } from "./harness";

// The desktop program as the camera station: to it, the web viewer is just a viewer.
describe("web viewer with the desktop program's station", () => {
  const pin = String(100000 + Math.floor(Math.random() * 900000));
  const room = useLiveRoom((relay) => [Station.desktop(relay, pin)]);

  it("shows its picture and steers it", async () => {
    const { page } = await openApp(room.browser, room.relay, { timings: { stationWaitMs: 30_000 } });
    await page.locator("[data-role=parent]").click();
    await pair(page, pin);
    const first = await waitForFrames(page, pin, 10, 60_000);
    expect(await waitForFrames(page, pin, first + 10)).toBeGreaterThan(first);
    await page.locator(".chip[data-status=connected]", { hasText: "Connected · LAN" }).waitFor();

    await page.locator("[data-action=switch]").click();
    // The station announces its camera to every viewer; the web viewer adopts the station's word.
    await page.waitForFunction(() => (window as unknown as { nidora: { provider: { cameras: { value: { frontCamera: { value: boolean } }[] } } } })
      .nidora.provider.cameras.value[0]!.frontCamera.value === true, undefined, { timeout: 30_000 });
    await room.station.logged(/Video quality\[\w+\]: high/, "the viewer's quality request applied", 30_000, 0);
  });
});
