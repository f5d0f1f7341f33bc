import { describe, it } from "vitest";
import { framesDecoded, openApp, pair, useLiveRoom, waitForFrames } from "./harness";

// The relay goes away and comes back on the same port: the picture never stops, and
// signaling resumes, so controls reach the station again.
describe("web viewer across a relay restart", () => {
  const room = useLiveRoom();

  it("stays live and steerable", async () => {
    const pin = await room.station.pin;
    const { page } = await openApp(room.browser, room.relay);
    await page.locator("[data-role=parent]").click();
    await pair(page, pin);
    await waitForFrames(page, pin, 10);
    await room.station.waitFor((s) => s.status === "connected", "the station connected");

    const other = await openApp(room.browser, room.relay, { locale: "sk-SK" });
    await other.page.locator("[data-role=parent]").click();
    const port = room.relay.port;
    await room.relay.stop();
    const during = await framesDecoded(page, pin);
    await waitForFrames(page, pin, during + 24);
    // Meanwhile a second viewer cannot reach the relay, and is told so in its language.
    await pair(other.page, pin);
    await other.page.locator(".error", { hasText: "Server sa nedá zastihnúť" }).waitFor({ timeout: 60_000 });
    await other.context.close();
    await room.relay.start(port);
    await waitForFrames(page, pin, (await framesDecoded(page, pin)) + 24);

    // Both poll loops find the new relay by themselves; a request then reaches the station.
    const mark = room.station.mark;
    await page.locator("[data-action=mode]").click();
    await page.locator(".option", { hasText: "Dark screen" }).click();
    await room.station.waitFor((s) => s.displayMode === "black", "the dark screen after the restart", 60_000, mark);
    await waitForFrames(page, pin, (await framesDecoded(page, pin)) + 10);
  });
});
