import { describe, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { forms, openApp, pair, screenshotPath, useLiveRoom, waitForFrames } from "./harness";

const languages = [{ code: "en", locale: "en-US", connected: "Connected" }, { code: "sk", locale: "sk-SK", connected: "Pripojené" }];

// Every screen of the viewer in both languages and the four forms, saved under the build folder.
describe("web viewer screens", () => {
  const room = useLiveRoom();

  for (const language of languages) {
    for (const [form, viewport] of Object.entries(forms)) {
      it(`${language.code} ${form}`, async () => {
        const pin = await room.station.pin;
        const { context, page } = await openApp(room.browser, room.relay, { locale: language.locale, viewport });
        // A remembered room, so pairing shows its rejoin block.
        await page.evaluate(() => {
          localStorage.setItem("last_room_pin", JSON.stringify("482913"));
          localStorage.setItem("last_room_label", JSON.stringify("Nursery"));
          localStorage.setItem("last_room_at_ms", JSON.stringify(new Date(2026, 11, 14, 21, 5).getTime()));
        });
        await page.reload();
        const shot = (screen: string) => page.screenshot({ path: screenshotPath(`${screen}-${form}-${language.code}`) });
        await page.locator("[data-screen=role]").waitFor();
        await shot("role");
        await page.locator("[data-role=parent]").click();
        await page.locator(".rejoin").waitFor();
        await shot("pairing");
        await page.locator("[data-action=connect]").click();
        await page.locator(".error").waitFor();
        await shot("pairing-error");
        await pair(page, pin, "Nursery");
        await waitForFrames(page, pin, 10);
        await page.locator(".chip[data-status=connected]", { hasText: `${language.connected} · LAN` }).waitFor();
        await waitForVideoPainted(page);
        await shot("viewer");
        // The banners as an alert and a lost camera show them (their flows have their own tests).
        await showBanners(page, true);
        await page.locator(".banner.alert").waitFor();
        await iconsPainted(page);
        await shot("viewer-banners");
        await showBanners(page, false);
        await page.locator("[data-action=mode]").click();
        await shot("screen-mode-sheet");
        await page.locator(".scrim").click({ position: { x: 5, y: 5 } });
        await page.locator("[data-action=quality]").click();
        await shot("quality-sheet");
        await page.keyboard.press("Escape");
        await page.locator(".scrim").waitFor({ state: "detached" });
        await page.locator("[data-action=events]").click();
        await shot("events-sheet");
        await page.locator(".scrim").click({ position: { x: 5, y: 5 } });
        await page.locator("[data-action=add-camera]").click();
        await shot("add-camera");
        await page.locator(".bar .icon-button").first().click();
        await page.locator(".viewer-bar .icon-button[title]").last().click();
        await page.locator("[data-screen=settings]").waitFor();
        await shot("settings");
        await page.locator(".bar .icon-button").first().click();
        await page.locator("[data-action=hangup]").click();
        await page.locator("[data-screen=role]").waitFor();
        await context.close();
      });
    }
  }
});

async function showBanners(page: Page, on: boolean): Promise<void> {
  await page.evaluate((show) => {
    type Flag<T> = { value: T };
    const camera = (window as unknown as { nidora: { provider: { cameras: { value: {
      securityAlertActive: Flag<boolean>; securityAlertReason: Flag<string | undefined>; connectionLostAlarm: Flag<boolean>;
    }[] } } } }).nidora.provider.cameras.value[0]!;
    camera.securityAlertReason.value = show ? "motion" : undefined;
    camera.securityAlertActive.value = show;
    camera.connectionLostAlarm.value = show;
  }, on);
}

// CSS masks load on their own: wait until every icon's image is in (for the picture only).
async function iconsPainted(page: Page): Promise<void> {
  await page.evaluate(async () => {
    const urls = new Set([...document.querySelectorAll<HTMLElement>(".icon")].map((el) => el.style.getPropertyValue("--icon").slice(5, -2)));
    await Promise.all([...urls].map((url) => new Promise((resolve) => {
      const image = new Image();
      image.onload = image.onerror = resolve;
      image.src = url;
    })));
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  });
}

async function waitForVideoPainted(page: Page): Promise<void> {
  await page.waitForFunction(() => {
    const video = document.querySelector("video");
    return !!video && video.videoWidth > 0 && video.readyState >= 2;
  });
}
