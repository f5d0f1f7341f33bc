import { describe, expect, it } from "vitest";
import { Station, forms, openApp, pair, screenshotPath, useLiveRoom, waitForFrames } from "./harness";

// Four cameras on one web viewer: each its own room and connection, grid and focus.
describe("web viewer with four cameras", () => {
  const room = useLiveRoom((relay) => [0, 1, 2, 3].map(() => Station.cli(relay)));

  it("shows all four live, refuses a fifth and a repeated PIN, and focuses one", async () => {
    const pins = await Promise.all(room.stations.map((s) => s.pin));
    const { page } = await openApp(room.browser, room.relay, { viewport: forms.tablet });
    await page.locator("[data-role=parent]").click();
    for (const [i, pin] of pins.entries()) {
      if (i > 0) await page.locator("[data-action=add-camera]").click();
      if (i === 1) {
        await pair(page, pins[0]!);
        await page.locator(".error", { hasText: "already connected" }).waitFor();
      }
      await pair(page, pin, `Room ${i + 1}`);
      await page.locator(`[data-screen=viewer][data-cameras="${i + 1}"]`).waitFor({ timeout: 30_000 });
    }
    for (const pin of pins) await waitForFrames(page, pin, 10);
    await Promise.all(room.stations.map((s) => s.waitFor((st) => st.viewers === 1, "one viewer at each station")));
    expect(await page.locator("[data-action=add-camera]").isDisabled()).toBe(true);
    await page.screenshot({ path: screenshotPath("four-cameras-tablet-en") });

    await page.locator(`.pane[data-pin="${pins[2]}"]`).click();
    await page.locator(".viewer.focus").waitFor();
    expect(await page.locator(".pane").count()).toBe(1);
    // The controls now steer the focused camera only.
    const mark = room.stations[2]!.mark;
    await page.locator("[data-action=switch]").click();
    await room.stations[2]!.waitFor((s) => s.facing === "front", "the focused camera switched", 30_000, mark);
    expect(room.stations[0]!.states.at(-1)?.facing).toBe("rear");
  });
});
