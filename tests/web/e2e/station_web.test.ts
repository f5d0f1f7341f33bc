import { describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { forms, openApp, pair, screenshotPath, soundPeak, waitForFrames } from "./harness";
import { consoleLine, openStation, useStationRoom, type WebStation } from "./station_harness";

// A phone's battery as the station page reads it: low and off the charger.
async function lowBattery(context: BrowserContext): Promise<void> {
  await context.addInitScript(() => {
    Object.defineProperty(navigator, "getBattery", {
      value: async () => ({ level: 0.15, charging: false, addEventListener: () => undefined }),
    });
  });
}

// The page hidden or shown as a mobile browser does when the user switches apps.
function setHidden(page: Page, hidden: boolean): Promise<void> {
  return page.evaluate((h) => {
    Object.defineProperty(document, "visibilityState", { value: h ? "hidden" : "visible", configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
  }, hidden);
}

describe("web station watched by the web viewer", () => {
  const room = useStationRoom();
  let station: WebStation;

  it("shows the picture and sound, takes talk-back and quality, and tells of a hidden page and a low battery", async () => {
    station = await openStation(room.browser, room.relay, { viewport: forms.phonePortrait, beforeLoad: lowBattery });
    const { page } = await openApp(room.browser, room.relay, { viewport: forms.phonePortrait });
    await page.locator("[data-role=parent]").click();
    await pair(page, station.pin, "Shelf");
    await page.locator("[data-screen=viewer]").waitFor();
    // A viewer the station has never seen comes in by the person's yes.
    await page.locator("[data-admission=asking]", { hasText: "Waiting for the camera's OK" }).waitFor();
    await station.page.locator(".station-question", { hasText: "wants to watch" }).locator("[data-action=allow]").click();
    const first = await waitForFrames(page, station.pin, 10);
    expect(await waitForFrames(page, station.pin, first + 10)).toBeGreaterThan(first);
    await station.page.locator(".station-viewers[data-viewers='1']").waitFor();

    const level = await soundPeak(page, station.pin, 0.05);
    expect(level).toBeGreaterThan(0.05);

    const ptt = page.locator(".ptt");
    const box = (await ptt.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await station.page.locator("[data-screen=station][data-talkback=heard]").waitFor({ timeout: 30_000 });
    await page.mouse.up();
    await station.page.locator("[data-screen=station][data-talkback=quiet]").waitFor({ timeout: 30_000 });

    const mark = station.console.length;
    await page.locator("[data-action=quality]").click();
    await page.locator(".option", { hasText: "Low" }).click();
    await consoleLine(station, /Video quality\[\w+\]: low \(scale 2\)/, mark);
    await page.waitForFunction((p) => (document.querySelector<HTMLVideoElement>(`video[data-pin="${p}"]`)?.videoWidth ?? 0) <= 320, station.pin, { timeout: 30_000 });

    await page.locator(`[data-battery='15'][data-low=true]`, { hasText: "Camera battery 15 %: connect the charger" }).waitFor();
    await setHidden(station.page, true);
    await page.locator("[data-station=hidden]").waitFor();
    await page.screenshot({ path: screenshotPath("viewer-web-station-hidden-phonePortrait-en") });
    await setHidden(station.page, false);
    await page.locator("[data-station=hidden]").waitFor({ state: "detached" });

    // Closing the page is a hang-up the viewer sees at once.
    await station.page.close({ runBeforeUnload: true });
    await page.locator(".chip[data-status=waitingPeer]").waitFor({ timeout: 10_000 });
    await page.context().close();
  });

  it("has its screens in every form and both languages", async () => {
    for (const locale of ["en-US", "sk-SK"]) {
      const lang = locale.slice(0, 2);
      const { page } = await openStation(room.browser, room.relay, { locale, viewport: forms.phonePortrait });
      const shoot = async (name: string, viewport: { width: number; height: number }, layout: string) => {
        await page.setViewportSize(viewport);
        await page.locator(`[data-screen=station][data-layout=${layout}]`).waitFor();
        await page.waitForFunction(() => (document.querySelector<HTMLVideoElement>("[data-station-preview]")?.videoWidth ?? 0) > 0);
        await page.screenshot({ path: screenshotPath(`station-${name}-${lang}`) });
      };
      await shoot("phonePortrait", forms.phonePortrait, "portrait");
      await shoot("phoneLandscape", forms.phoneLandscape, "immersive");
      await shoot("tablet", forms.tablet, "portrait");
      await shoot("tabletLandscape", { width: forms.tablet.height, height: forms.tablet.width }, "tabletLandscape");
      await page.setViewportSize(forms.tablet);
      await page.locator("[data-action=fullscreen]").click();
      await page.locator("[data-screen=station][data-layout=immersive]").waitFor();
      await page.screenshot({ path: screenshotPath(`station-immersive-${lang}`) });
      await page.locator("[data-action=fullscreen]").click();
      await page.locator("[data-screen=station][data-layout=portrait]").waitFor();
      await page.setViewportSize(forms.phonePortrait);
      await page.locator("[data-action=screenMode]").click();
      await page.screenshot({ path: screenshotPath(`station-screenModeSheet-${lang}`) });
      for (const [mode, option] of [["black", lang === "en" ? "Dark screen" : undefined], ["nightLight", undefined]] as const) {
        const options = page.locator(".sheet .option");
        await (option ? options.filter({ hasText: option }) : options.nth(mode === "black" ? 1 : 2)).click();
        await page.locator(`[data-overlay=${mode}]`).waitFor();
        await page.screenshot({ path: screenshotPath(`station-${mode}-${lang}`) });
        await page.locator("[data-action=showCamera]").click();
        await page.locator("[data-overlay]").waitFor({ state: "detached" });
        if (mode === "black") await page.locator("[data-action=screenMode]").click();
      }
      await page.context().close();
    }
  });
});
