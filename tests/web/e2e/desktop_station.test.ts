import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { launchChromium, openApp, pair, Relay, Station, waitForFrames } from "./harness";

// The desktop program as the camera station: to it, the web viewer is just a viewer.
describe("web viewer with the desktop program's station", () => {
  const relay = new Relay();
  let browser: Browser;
  let station: Station;
  const pin = String(100000 + Math.floor(Math.random() * 900000));

  beforeAll(async () => {
    await relay.start();
    station = Station.desktop(relay, pin);
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
    await station?.stop();
    await relay.close();
  });

  it("shows its picture and steers it", async () => {
    const { page } = await openApp(browser, relay, { timings: { stationWaitMs: 30_000 } });
    await page.locator("[data-role=parent]").click();
    await pair(page, pin);
    const first = await waitForFrames(page, pin, 10, 60_000);
    expect(await waitForFrames(page, pin, first + 10)).toBeGreaterThan(first);
    await page.locator(".chip[data-status=connected]", { hasText: "Connected · LAN" }).waitFor();

    await page.locator("[data-action=switch]").click();
    // The station announces its camera to every viewer; the web viewer adopts the station's word.
    await page.waitForFunction(() => (window as unknown as { nidora: { provider: { cameras: { value: { frontCamera: { value: boolean } }[] } } } })
      .nidora.provider.cameras.value[0]!.frontCamera.value === true, undefined, { timeout: 30_000 });
    await station.logged(/Video quality\[\w+\]: high/, "the viewer's quality request applied", 30_000, 0);
  });
});
