import { describe, expect, it } from "vitest";
import { openApp, pair, screenshotPath, soundPeak, useLiveRoom, waitForFrames } from "./harness";

// One web viewer with one nidora-cli camera: pairing, picture, sound both ways and every control.
describe("web viewer with a nidora-cli camera", () => {
  const room = useLiveRoom();

  it("pairs by PIN, shows and plays the station, talks back and steers it", async () => {
    const pin = await room.station.pin;
    const { page, console } = await openApp(room.browser, room.relay);
    await page.locator("[data-role=parent]").click();
    await pair(page, pin, "Nursery");
    await page.locator("[data-screen=viewer]").waitFor();
    const first = await waitForFrames(page, pin, 10);
    expect(await waitForFrames(page, pin, first + 10)).toBeGreaterThan(first);
    await page.locator(".chip[data-status=connected]", { hasText: "Connected · LAN" }).waitFor();

    // The station's tone reaches the page's audio.
    const level = await soundPeak(page, pin, 0.01);
    expect(level).toBeGreaterThan(0.01);

    // The viewer asked for its quality on connecting, addressed to the station.
    await room.station.waitFor((s) => s.viewers === 1 && s.status === "connected", "the viewer connected");

    // Talk-back: held, the station hears it; released, it stops.
    const ptt = page.locator(".ptt");
    const box = (await ptt.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await room.station.waitFor((s) => s.talking === true, "talk-back heard at the station");
    await page.mouse.up();
    await room.station.waitFor((s) => s.talking === false, "talk-back ended", 30_000, room.station.mark);

    let mark = room.station.mark;
    await page.locator("[data-action=mode]").click();
    await page.locator(".option", { hasText: "Dark screen" }).click();
    await room.station.waitFor((s) => s.displayMode === "black", "the dark screen at the station", 30_000, mark);

    mark = room.station.mark;
    await page.locator("[data-action=switch]").click();
    await room.station.waitFor((s) => s.facing === "front", "the front camera at the station", 30_000, mark);

    // This station says in its offer that it has no torch: the viewer offers none, and says why.
    await page.locator("[data-action=torch][disabled]").waitFor();
    await page.locator(".controls .hint", { hasText: "This camera has no flashlight" }).waitFor();

    const logMark = room.station.log.lines.length;
    await page.locator("[data-action=quality]").click();
    await page.locator(".option", { hasText: "Low" }).click();
    await room.station.logged(/Video quality\[\w+\]: low \(scale 2\)/, "the quality request applied at the station", 30_000, logMark);
    await page.waitForFunction((p) => document.querySelector<HTMLVideoElement>(`video[data-pin="${p}"]`)?.videoWidth === 640, pin, { timeout: 30_000 });

    await page.screenshot({ path: screenshotPath("live-desktop-en") });

    // Installable, and offline-capable for the shell only: the service worker never keeps the
    // relay's endpoint or anything else outside the app's own files.
    const cached = await page.evaluate(async () => {
      await navigator.serviceWorker.ready;
      const urls: string[] = [];
      for (const name of await caches.keys()) for (const r of await (await caches.open(name)).keys()) urls.push(new URL(r.url).pathname);
      return urls;
    });
    expect(cached).toContain("/");
    expect(cached.every((u) => u === "/" || u === "/manifest.webmanifest" || /^\/(assets|icons|fonts)\//.test(u))).toBe(true);
    const manifest = await (await page.request.get(`${room.relay.appUrl.split("#")[0]}manifest.webmanifest`)).json() as { icons: { sizes: string }[] };
    expect(manifest.icons.map((i) => i.sizes)).toEqual(["192x192", "512x512"]);
    // No secret in the console, and nothing the relay's content security policy had to block.
    expect(console.join("\n")).not.toContain("web-e2e-token");
    expect(console.filter((line) => /Content Security Policy/i.test(line))).toEqual([]);
  });

  it("says clearly when no camera answers a PIN, and does not remember it", async () => {
    const { page } = await openApp(room.browser, room.relay, { timings: { stationWaitMs: 1500 } });
    await page.locator("[data-role=parent]").click();
    await pair(page, "000000");
    await page.locator(".error", { hasText: "No camera answered on PIN 000000" }).waitFor({ timeout: 30_000 });
    expect(await page.evaluate(() => localStorage.getItem("last_room_pin"))).toBeNull();
    await page.locator("[data-screen=pairing]").waitFor();
  });
});
