import { afterEach, describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { framesDecoded, openApp, pair, screenshotPath, waitForFrames } from "./harness";
import { consoleLine, openStation, stationOn, useStationRoom, type WebStation } from "./station_harness";

// The viewer's page after a reload: the remembered room is joined again from the pairing screen.
async function rejoin(page: Page): Promise<void> {
  await page.reload();
  await page.locator("[data-role=parent]").click();
  await page.locator("[data-action=rejoin]").click();
  await page.locator("[data-screen=viewer]").waitFor();
}

// The station's page reloaded in the same browser profile: same room, same remembered viewers.
async function reopenStation(station: WebStation): Promise<WebStation> {
  const context = station.page.context();
  await station.page.close({ runBeforeUnload: true });
  const page = await context.newPage();
  const console: string[] = [];
  page.on("console", (m) => console.push(m.text()));
  await page.goto(station.page.url());
  return stationOn(page, console);
}

const question = (station: WebStation) => station.page.locator(".station-question", { hasText: "Chrome · Linux wants to watch" });

// A web viewer and a web station meeting by PIN: the person at the station lets the viewer in
// once, both remember it, and every later connection is proved.
describe("pairing between web pages", () => {
  const room = useStationRoom();
  let station: WebStation;
  let viewer: { context: BrowserContext; page: Page; console: string[] };
  let viewerConsole: string[] = [];
  // What both pages logged, where a failed case can be read.
  afterEach((context) => {
    if (context.task.result?.state !== "fail") return;
    const lines = (page: string[]) => page.filter((l) => !/ICE (local|remote)/.test(l)).slice(-40).join("\n");
    process.stderr.write(`viewer page:\n${lines(viewerConsole)}\nstation page:\n${lines(station?.console ?? [])}\n`);
  });

  it("keeps a new viewer waiting for the person's yes, then shows the picture and the same code on both", async () => {
    station = await openStation(room.browser, room.relay);
    viewer = await openApp(room.browser, room.relay);
    viewerConsole = viewer.console;
    const { page } = viewer;
    await page.locator("[data-role=parent]").click();
    await pair(page, station.pin, "Shelf");
    await page.locator("[data-admission=asking]", { hasText: "Waiting for the camera's OK" }).waitFor();
    await question(station).waitFor();
    await station.page.screenshot({ path: screenshotPath("station-wants-to-watch-en") });
    // Nothing reaches the viewer before the yes: not even a connection.
    expect(await framesDecoded(page, station.pin)).toBe(0);
    expect(await station.page.evaluate(() => (window as unknown as { keptPeerConnections: unknown[] }).keptPeerConnections.length)).toBe(0);

    await question(station).locator("[data-action=allow]").click();
    await waitForFrames(page, station.pin, 10);
    const viewerCode = await page.locator("[data-pairing-code]").getAttribute("data-pairing-code");
    expect(viewerCode).toMatch(/^\d{3} \d{3}$/);
    await station.page.locator(".station-viewer-note", { hasText: `Pairing code: ${viewerCode}` }).waitFor();
    await page.screenshot({ path: screenshotPath("viewer-pairing-code-en") });
    await station.page.locator("[data-action=viewers]").click();
    await station.page.locator(".remembered-viewer", { hasText: "Chrome · Linux" }).waitFor();
    await station.page.screenshot({ path: screenshotPath("station-remembered-viewers-en") });
    await station.page.keyboard.press("Escape");
  });

  it("lets the remembered viewer in without asking after both pages reload, proved on both sides", async () => {
    station = await reopenStation(station);
    await rejoin(viewer.page);
    const from = station.console.length;
    await waitForFrames(viewer.page, station.pin, 10);
    await consoleLine(station, /Pairing\[\w+\]: verified/, from);
    expect(await question(station).count()).toBe(0);
    expect(await viewer.page.locator("[data-pairing-code]").count()).toBe(0);
    expect(await viewer.page.locator("[data-verified=no]").count()).toBe(0);
  });

  it("ends the connection of a removed viewer, asks about it again, and a no ends its attempt", async () => {
    await station.page.locator("[data-action=viewers]").click();
    await station.page.locator(".remembered-viewer [data-action=removeViewer]").click();
    await station.page.locator(".remembered-viewer").waitFor({ state: "detached" });
    await station.page.keyboard.press("Escape");
    await station.page.locator(".station-viewers[data-viewers='0']").waitFor();
    await viewer.page.locator(".chip[data-status=waitingPeer]").waitFor();

    await rejoin(viewer.page);
    await question(station).waitFor();
    await viewer.page.locator("[data-admission=asking]").waitFor();
    await question(station).locator("[data-action=deny]").click();
    await viewer.page.locator("[data-ended=cameraDeclined]", { hasText: "The camera declined" }).waitFor();
    expect(await framesDecoded(viewer.page, station.pin)).toBe(0);
    await viewer.page.screenshot({ path: screenshotPath("viewer-camera-declined-en") });
  });

  it("catches a station whose proof is forged, with the text and the event, and shows no picture", async () => {
    // Pair again (the viewer forgets the pair the station removed, as a person would), then let
    // the station's page forge every proof it sends.
    await viewer.page.reload();
    await viewer.page.locator("[data-role=parent]").click();
    await viewer.page.locator(".rejoin .text-button").click();
    await pair(viewer.page, station.pin);
    const from = station.console.length;
    await question(station).locator("[data-action=allow]").click();
    await waitForFrames(viewer.page, station.pin, 10);
    // The station keeps the pair only once the viewer said it stored it.
    await consoleLine(station, /Pairing\[\w+\]: paired/, from);
    await station.page.context().addInitScript(() => {
      const channel = RTCDataChannel.prototype as unknown as { send: (data: unknown) => void };
      const send = channel.send;
      channel.send = function (this: RTCDataChannel, data: unknown) {
        const forged = typeof data === "string" && data.includes('"proof"') ? JSON.stringify({ type: "proof", proof: "0".repeat(64) }) : data;
        send.call(this, forged);
      };
    });
    station = await reopenStation(station);
    await rejoin(viewer.page);
    await viewer.page.locator("[data-ended=identityCheckFailed]", { hasText: "Camera identity check failed" }).waitFor({ timeout: 30_000 });
    expect(await framesDecoded(viewer.page, station.pin)).toBe(0);
    const kinds = await viewer.page.evaluate(() =>
      (JSON.parse(JSON.parse(localStorage.getItem("event_log_v1")!)) as { kind: string }[]).map((e) => e.kind));
    expect(kinds.at(-1)).toBe("identityCheckFailed");
    await viewer.page.screenshot({ path: screenshotPath("viewer-identity-check-failed-en") });
    // The viewer hung up and stays away.
    await station.page.locator(".station-viewers[data-viewers='0']").waitFor();
    await viewer.context.close();
  });
});
