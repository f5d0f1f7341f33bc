import { afterAll, beforeAll, describe, it } from "vitest";
import type { Browser } from "playwright-core";
import { framesDecoded, launchChromium, openApp, pair, Relay, Station, waitForFrames } from "./harness";

// The relay goes away and comes back on the same port: the picture never stops, and
// signaling resumes, so controls reach the station again.
describe("web viewer across a relay restart", () => {
  const relay = new Relay();
  let browser: Browser;
  let station: Station;

  beforeAll(async () => {
    await relay.start();
    station = Station.cli(relay);
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
    await station?.stop();
    await relay.close();
  });

  it("stays live and steerable", async () => {
    const pin = await station.pin;
    const { page } = await openApp(browser, relay);
    await page.locator("[data-role=parent]").click();
    await pair(page, pin);
    await waitForFrames(page, pin, 10);
    await station.waitFor((s) => s.status === "connected", "the station connected");

    const port = relay.port;
    await relay.stop();
    const during = await framesDecoded(page, pin);
    await waitForFrames(page, pin, during + 24);
    await relay.start(port);
    await waitForFrames(page, pin, (await framesDecoded(page, pin)) + 24);

    // Both poll loops find the new relay by themselves; a request then reaches the station.
    const mark = station.mark;
    await page.locator("[data-action=mode]").click();
    await page.locator(".option", { hasText: "Dark screen" }).click();
    await station.waitFor((s) => s.displayMode === "black", "the dark screen after the restart", 60_000, mark);
    await waitForFrames(page, pin, (await framesDecoded(page, pin)) + 10);
  });
});
