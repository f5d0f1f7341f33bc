// The web app as a camera station in Chromium, watched by nidora-cli viewers through the relay
// on loopback: viewer started with the PIN → its first decoded frame, and the CPU the station's
// Chromium takes with one and with four viewers at the same quality (its own encoder per viewer).
import { readdirSync, readFileSync } from "node:fs";
import { beforeAll, it } from "vitest";
import { CliViewer, openStation, useStationRoom, type WebStation } from "../../tests/web/e2e/station_harness";
import { report, runs, summary } from "./figures";

const cpuWindowMs = Number(process.env.NIDORA_BENCH_CPU_MS ?? 10_000);
const ticksPerSecond = 100;

// User and system CPU ticks of every Chromium process this benchmark started.
function chromiumTicks(): number {
  const parents = new Map<number, number>();
  const ticks = new Map<number, number>();
  const chromium = new Set<number>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      const pid = Number(entry);
      parents.set(pid, Number(fields[1]));
      ticks.set(pid, Number(fields[11]) + Number(fields[12]));
      if (/chrom/.test(readFileSync(`/proc/${entry}/cmdline`, "utf8"))) chromium.add(pid);
    } catch { /* gone meanwhile */ }
  }
  const ours = (pid: number): boolean => {
    for (let p = pid; p > 1; p = parents.get(p) ?? 0) if (p === process.pid) return true;
    return false;
  };
  let total = 0;
  for (const pid of chromium) if (ours(pid)) total += ticks.get(pid) ?? 0;
  return total;
}

async function cpuPercent(station: WebStation): Promise<number> {
  const before = chromiumTicks();
  const started = performance.now();
  await station.page.waitForTimeout(cpuWindowMs);
  const seconds = (performance.now() - started) / 1000;
  return ((chromiumTicks() - before) / ticksPerSecond / seconds) * 100;
}

const room = useStationRoom();
const relay = room.relay;
let station: WebStation;

beforeAll(async () => {
  station = await openStation(room.browser, relay, { open: true });
});

it("measures the web station: join to first frame, and its CPU with one and four viewers", async () => {
  const firstFrame: number[] = [];
  for (let i = 0; i < runs; ++i) {
    const started = performance.now();
    const viewer = CliViewer.start(relay, station.pin);
    await viewer.waitFor((s) => (s.framesDecoded ?? 0) > 0, "the first frame");
    firstFrame.push(performance.now() - started);
    await viewer.stop();
    await station.page.locator(".station-viewers[data-viewers='0']").waitFor({ timeout: 30_000 });
  }
  report(summary("join_to_first_frame_web_station_native_viewer", firstFrame));

  const viewers = [CliViewer.start(relay, station.pin)];
  await viewers[0]!.waitFor((s) => (s.framesDecoded ?? 0) > 30, "frames at one viewer", 60_000);
  const one = await cpuPercent(station);
  for (let i = 1; i < 4; ++i) viewers.push(CliViewer.start(relay, station.pin));
  await Promise.all(viewers.map((v) => v.waitFor((s) => (s.framesDecoded ?? 0) > 30, "frames at four viewers", 60_000)));
  await station.page.locator(".station-viewers[data-viewers='4']").waitFor({ timeout: 30_000 });
  const four = await cpuPercent(station);
  await Promise.all(viewers.map((v) => v.stop()));
  report({ bench: "web", figure: "web_station_cpu_1_viewer", unit: "percent_of_one_core", value: Math.round(one), windowMs: cpuWindowMs });
  report({ bench: "web", figure: "web_station_cpu_4_viewers", unit: "percent_of_one_core", value: Math.round(four), windowMs: cpuWindowMs });
  report({ bench: "web", figure: "web_station_cpu_4_over_1", unit: "ratio", value: Number((four / one).toFixed(2)) });
}, 600_000);
