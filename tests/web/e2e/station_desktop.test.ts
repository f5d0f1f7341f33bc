import { spawn } from "node:child_process";
import { rmSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { bin, LineReader, stopChild, tempDir, token } from "./harness";
import { openStation, outboundVideo, useStationRoom } from "./station_harness";

// The desktop program as the viewer of a web station: to it, the page is just a station.
describe("desktop viewer with a web station", () => {
  const room = useStationRoom();

  it("connects and receives the picture, reporting on it as a receiver", async () => {
    const station = await openStation(room.browser, room.relay, { open: true });
    const home = tempDir("desktop-viewer");
    const child = spawn(bin("nidora"), ["--role", "viewer", "--pin", station.pin, "--relay", room.relay.endpoint,
      "--ice-address", "127.0.0.1", "--no-sound-output"], {
      env: {
        ...process.env, NIDORA_RELAY_TOKEN: token, XDG_DATA_HOME: path.join(home, "data"), XDG_CONFIG_HOME: path.join(home, "config"),
        QT_LOGGING_RULES: "nidora.webrtc.debug=true",
      },
      stdio: ["ignore", "ignore", "pipe"],
    });
    const log = new LineReader(child.stderr!);
    try {
      await log.next((l) => /ICE\[\w+\]: (connected|completed)/.test(l), "the desktop connected", 60_000);
      await station.page.locator(".station-viewers[data-viewers='1']").waitFor({ timeout: 30_000 });
      // The desktop's receiver reports on the video it gets: frames flow to it, not only out.
      await station.page.waitForFunction(async () => {
        let reported = false;
        let sent = 0;
        for (const pc of (window as unknown as { keptPeerConnections: RTCPeerConnection[] }).keptPeerConnections) {
          (await pc.getStats()).forEach((r: Record<string, unknown>) => {
            if (r.type === "remote-inbound-rtp" && r.kind === "video" && typeof r.roundTripTime === "number") reported = true;
            if (r.type === "outbound-rtp" && r.kind === "video") sent += Number(r.framesSent ?? 0);
          });
        }
        return reported && sent > 30;
      }, undefined, { polling: 250, timeout: 30_000 });
      expect((await outboundVideo(station.page)).length).toBe(1);
    } finally {
      await stopChild(child);
      rmSync(home, { recursive: true, force: true });
    }
  });
});
