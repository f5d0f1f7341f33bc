import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { launchChromium, openApp, pair, Relay, screenshotPath, Station, waitForFrames } from "./harness";

// One web viewer with one nidora-cli camera: pairing, picture, sound both ways and every control.
describe("web viewer with a nidora-cli camera", () => {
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

  it("pairs by PIN, shows and plays the station, talks back and steers it", async () => {
    const pin = await station.pin;
    const { page, console } = await openApp(browser, relay);
    await page.locator("[data-role=parent]").click();
    await pair(page, pin, "Nursery");
    await page.locator("[data-screen=viewer]").waitFor();
    const first = await waitForFrames(page, pin, 10);
    expect(await waitForFrames(page, pin, first + 10)).toBeGreaterThan(first);
    await page.locator(".chip[data-status=connected]", { hasText: "Connected · LAN" }).waitFor();

    // The station's tone reaches the page's audio.
    const level = await page.evaluate(async (p) => {
      const video = document.querySelector<HTMLVideoElement>(`video[data-pin="${p}"]`)!;
      const ctx = new AudioContext();
      const analyser = ctx.createAnalyser();
      ctx.createMediaStreamSource(video.srcObject as MediaStream).connect(analyser);
      const samples = new Float32Array(analyser.fftSize);
      let peak = 0;
      for (let i = 0; i < 40 && peak < 0.01; ++i) {
        await new Promise((r) => setTimeout(r, 50));
        analyser.getFloatTimeDomainData(samples);
        peak = Math.max(peak, ...samples.map(Math.abs));
      }
      return peak;
    }, pin);
    expect(level).toBeGreaterThan(0.01);

    // The viewer asked for its quality on connecting, addressed to the station.
    await station.waitFor((s) => s.viewers === 1 && s.status === "connected", "the viewer connected");

    // Talk-back: held, the station hears it; released, it stops.
    const ptt = page.locator(".ptt");
    const box = (await ptt.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await station.waitFor((s) => s.talking === true, "talk-back heard at the station");
    await page.mouse.up();
    await station.waitFor((s) => s.talking === false, "talk-back ended", 30_000, station.mark);

    let mark = station.mark;
    await page.locator("[data-action=mode]").click();
    await page.locator(".option", { hasText: "Dark screen" }).click();
    await station.waitFor((s) => s.displayMode === "black", "the dark screen at the station", 30_000, mark);

    mark = station.mark;
    await page.locator("[data-action=switch]").click();
    await station.waitFor((s) => s.facing === "front", "the front camera at the station", 30_000, mark);

    let logMark = station.log.lines.length;
    await page.locator("[data-action=torch]").click();
    await station.logged(/Torch on=(true|1) /, "the torch request handled at the station", 30_000, logMark);
    // This station has no torch: it says so, and the viewer shows the station's word, not its wish.
    await page.waitForFunction(() => document.querySelector("[data-action=torch]")?.getAttribute("aria-pressed") === "false");

    logMark = station.log.lines.length;
    await page.locator("[data-action=quality]").click();
    await page.locator(".option", { hasText: "Low" }).click();
    await station.logged(/Video quality\[\w+\]: low \(scale 2\)/, "the quality request applied at the station", 30_000, logMark);
    await page.waitForFunction((p) => document.querySelector<HTMLVideoElement>(`video[data-pin="${p}"]`)?.videoWidth === 640, pin, { timeout: 30_000 });

    await page.screenshot({ path: screenshotPath("live-desktop-en") });
    expect(console.join("\n")).not.toContain("web-e2e-token");
  });
});
