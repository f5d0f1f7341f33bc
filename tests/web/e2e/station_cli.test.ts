import { rmSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { tempDir } from "./harness";
import { CliViewer, consoleLine, openStation, outboundVideo, useStationRoom, type WebStation } from "./station_harness";

// A web camera station in Chromium watched by nidora-cli viewer: picture, talk-back, every
// control, the detectors' alerts for an armed viewer, and the hang-up.
describe("web station with nidora-cli viewers", () => {
  const room = useStationRoom();
  const relay = room.relay;
  let station: WebStation;
  const viewers: CliViewer[] = [];

  beforeAll(async () => {
    station = await openStation(room.browser, relay, { open: true });
  });
  afterAll(async () => {
    await Promise.all(viewers.map((v) => v.stop()));
  });

  it("streams to a viewer, hears its talk-back and follows its controls", async () => {
    const viewer = CliViewer.start(relay, station.pin, ["--arming-seconds", "0"]);
    viewers.push(viewer);
    const first = await viewer.waitFor((s) => s.status === "connected" && (s.framesDecoded ?? 0) > 10, "frames at the viewer");
    await viewer.waitFor((s) => (s.framesDecoded ?? 0) > (first.framesDecoded ?? 0) + 10, "frames keep coming");
    await station.page.locator(".station-viewers[data-viewers='1']").waitFor();
    await station.page.locator(".chip[data-status=connected]").waitFor();
    // Sound goes out with the picture.
    await station.page.waitForFunction(async () => {
      let bytes = 0;
      for (const pc of (window as unknown as { keptPeerConnections: RTCPeerConnection[] }).keptPeerConnections) {
        (await pc.getStats()).forEach((r: Record<string, unknown>) => { if (r.type === "outbound-rtp" && r.kind === "audio") bytes += Number(r.bytesSent ?? 0); });
      }
      return bytes > 5000;
    }, undefined, { polling: 200, timeout: 30_000 });

    viewer.command("talk on");
    await station.page.locator("[data-screen=station][data-talkback=heard]").waitFor({ timeout: 30_000 });
    viewer.command("talk off");
    await station.page.locator("[data-screen=station][data-talkback=quiet]").waitFor({ timeout: 30_000 });

    // The quality request reaches this viewer's sender, without a new offer.
    const descriptions = () => station.page.evaluate(() =>
      (window as unknown as { keptPeerConnections: RTCPeerConnection[] }).keptPeerConnections.map((pc) => pc.localDescription?.sdp ?? ""));
    const offered = await descriptions();
    let mark = station.console.length;
    viewer.command("quality low");
    await consoleLine(station, /Video quality\[\w+\]: low \(scale 2\)/, mark);
    await station.page.waitForFunction(async () => {
      const widths: number[] = [];
      for (const pc of (window as unknown as { keptPeerConnections: RTCPeerConnection[] }).keptPeerConnections) {
        (await pc.getStats()).forEach((r: Record<string, unknown>) => { if (r.type === "outbound-rtp" && r.kind === "video") widths.push(Number(r.frameWidth ?? 0)); });
      }
      return widths.length > 0 && widths.every((w) => w > 0 && w <= 320);
    }, undefined, { polling: 200, timeout: 30_000 });
    expect(await descriptions()).toEqual(offered);
    const sent = await outboundVideo(station.page);
    expect(sent.length).toBe(1);

    // Torch: the fake camera has none, and the viewer is told so.
    mark = station.console.length;
    let from = viewer.mark;
    viewer.command("torch on");
    await consoleLine(station, /Torch on=true track=false/, mark);
    await viewer.waitFor((s) => s.torch === false, "the torch reported off", 30_000, from);

    from = viewer.mark;
    viewer.command("mode black");
    await station.page.locator("[data-overlay=black]").waitFor();
    await viewer.waitFor((s) => s.displayMode === "black", "the dark screen reported", 30_000, from);
    // The dark screen keeps the camera going.
    const before = (await outboundVideo(station.page))[0]!.framesSent;
    await station.page.waitForFunction(async (n) => {
      let frames = 0;
      for (const pc of (window as unknown as { keptPeerConnections: RTCPeerConnection[] }).keptPeerConnections) {
        (await pc.getStats()).forEach((r: Record<string, unknown>) => { if (r.type === "outbound-rtp" && r.kind === "video") frames += Number(r.framesSent ?? 0); });
      }
      return frames > n + 10;
    }, before, { polling: 200, timeout: 30_000 });
    viewer.command("mode normal");
    await station.page.locator("[data-overlay]").waitFor({ state: "detached" });

    // A viewer recording on its side: the station shows it while it lasts.
    const folder = tempDir("recordings");
    viewer.command(`record start low ${folder}`);
    await station.page.locator("[data-recording=viewer]").waitFor({ timeout: 30_000 });
    viewer.command("record stop");
    await station.page.locator("[data-recording=viewer]").waitFor({ state: "detached", timeout: 30_000 });
    rmSync(folder, { recursive: true, force: true });

    from = viewer.mark;
    viewer.command("switch");
    await station.page.locator("[data-screen=station][data-facing=front]").waitFor();
    await viewer.waitFor((s) => s.facing === "front", "the front camera reported", 30_000, from);
    from = viewer.mark;
    await viewer.waitFor((s) => (s.framesDecoded ?? 0) > 0, "frames after the switch", 30_000, from);
  });

  it("alerts an armed viewer to motion and loud sound, and tells the relay", async () => {
    const viewer = viewers[0]!;
    const motionReports: string[] = [];
    station.page.on("request", (request) => {
      const body = request.postData() ?? "";
      if (body.includes('"motion_alert"')) motionReports.push(body);
    });
    const from = viewer.mark;
    viewer.command("arm");
    await viewer.waitFor((s) => s.armed === "armed", "armed", 30_000, from);
    await viewer.waitFor((s) => s.alert === true && s.alertReason === "motion" && s.lastEvent?.kind === "motion", "a motion alert and its event", 60_000, from);
    await viewer.waitFor((s) => s.alert === true && s.alertReason === "sound" && s.lastEvent?.kind === "sound", "a sound alert and its event", 60_000, from);
    expect(motionReports.length).toBeGreaterThan(0);
    expect(JSON.parse(motionReports[0]!)).toMatchObject({ action: "motion_alert", roomId: station.pin });
    viewer.command("disarm");
  });

  it("serves four viewers at once, each with its own connection, and hangs up for all", async () => {
    for (let i = viewers.length; i < 4; ++i) viewers.push(CliViewer.start(relay, station.pin));
    await Promise.all(viewers.map((v) => v.waitFor((s) => s.status === "connected" && (s.framesDecoded ?? 0) > 10, "frames at each viewer", 60_000)));
    await station.page.locator(".station-viewers[data-viewers='4']").waitFor({ timeout: 30_000 });
    expect((await outboundVideo(station.page)).length).toBe(4);

    const marks = viewers.map((v) => v.mark);
    await station.page.locator("[data-action=hangup]").click();
    await station.page.locator("[data-screen=role]").waitFor();
    await Promise.all(viewers.map((v, i) => v.waitFor((s) => s.status === "waitingPeer", "the station gone", 30_000, marks[i])));
  });
});
