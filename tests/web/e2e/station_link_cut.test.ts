import { execFileSync } from "node:child_process";
import { afterEach, describe, it } from "vitest";
import { framesDecoded, openApp, pair, type Relay } from "./harness";
import { CliViewer, openStation, useStationRoom } from "./station_harness";

// The web camera station through twenty seconds without a media path while the relay stays
// reachable: its viewers, ours and the web one, get frames again once the path is back.

const cutMs = 20_000;
const flowingFrames = 40;

// Drops every packet on this namespace's loopback but the relay's TCP: media (UDP, and ICE-TCP
// should a browser pick it) stops, signaling carries on.
function cutMedia(relay: Relay): void {
  if (!process.env.NIDORA_PRIVATE_NETNS) throw new Error("the cut needs a private network namespace (tests/support/run_in_netns.sh)");
  nft(`add table inet cut
add chain inet cut out { type filter hook output priority 0; policy accept; }
add rule inet cut out oifname "lo" meta l4proto udp drop
add rule inet cut out oifname "lo" meta l4proto tcp tcp sport != ${relay.port} tcp dport != ${relay.port} drop
`);
}
function healMedia(): void {
  nft("delete table inet cut\n");
}
function nft(script: string): void {
  execFileSync("nft", ["-f", "-"], { input: script });
}
let cut = false;
function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

describe("web station through a long media cut", () => {
  const room = useStationRoom();
  afterEach(() => {
    if (cut) healMedia();
    cut = false;
  });

  // --failed-after 2: the viewer gives up on the silent link and joins again during the cut, so
  // the station answers with a restart. With its own patience the old transport carries on, and
  // the station's repair comes as a new offer once the link is back: the viewer must answer it
  // on the transport it has and stay connected, not turn to an error.
  it.each([
    { repair: "restarts during the cut", extra: ["--failed-after", "2"] },
    { repair: "waits the cut out", extra: [] as string[] },
  ])("nidora-cli viewer gets frames again when it $repair", async ({ extra }) => {
    const station = await openStation(room.browser, room.relay, { open: true });
    const viewer = CliViewer.start(room.relay, station.pin, extra);
    try {
      await viewer.waitFor((s) => s.status === "connected" && (s.framesDecoded ?? 0) > flowingFrames, "frames at the viewer", 60_000);
      cutMedia(room.relay);
      cut = true;
      const atCut = viewer.mark;
      if (extra.length > 0) await viewer.waitFor((s) => s.status === "reconnecting", "the viewer noticing the cut", 30_000, atCut);
      await sleep(cutMs);
      const atHeal = viewer.mark;
      const before = (await viewer.waitFor(() => true, "a state line", 30_000, atHeal - 1)).framesDecoded ?? 0;
      healMedia();
      cut = false;
      await viewer.waitFor((s) => s.status === "connected" && (s.framesDecoded ?? 0) >= before + flowingFrames,
        "frames after the cut", 60_000, atHeal);
    } finally {
      await viewer.stop();
      await station.page.context().close();
    }
  });

  it("the web viewer gets frames again", async () => {
    const station = await openStation(room.browser, room.relay, { open: true });
    const { page, context } = await openApp(room.browser, room.relay);
    try {
      await page.locator("[data-role=parent]").click();
      await pair(page, station.pin);
      await page.waitForFunction((p) => {
        const video = document.querySelector<HTMLVideoElement>(`video[data-pin="${p}"]`);
        return !!video && video.getVideoPlaybackQuality().totalVideoFrames > 40;
      }, station.pin, { timeout: 60_000, polling: 200 });
      cutMedia(room.relay);
      cut = true;
      await sleep(cutMs);
      const atHeal = await framesDecoded(page, station.pin);
      healMedia();
      cut = false;
      // A repaired session may show its frames in a new video element, counting from zero.
      await page.waitForFunction(([p, n]) => {
        const video = document.querySelector<HTMLVideoElement>(`video[data-pin="${p}"]`);
        return !!video && video.getVideoPlaybackQuality().totalVideoFrames !== n;
      }, [station.pin, atHeal] as const, { timeout: 60_000, polling: 200 });
      const moving = await framesDecoded(page, station.pin);
      await page.waitForFunction(([p, n]) => {
        const video = document.querySelector<HTMLVideoElement>(`video[data-pin="${p}"]`);
        return !!video && video.getVideoPlaybackQuality().totalVideoFrames >= (n as number) + 40;
      }, [station.pin, moving] as const, { timeout: 60_000, polling: 200 });
    } finally {
      await context.close();
      await station.page.context().close();
    }
  });
});
