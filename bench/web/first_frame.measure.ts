// PIN entered → first decoded frame: in the web viewer and in nidora-cli viewer, both watching a
// nidora-cli camera, and in the web viewer watching a station in another Chromium page, all
// through the same relay on loopback. One JSON line per figure.
import { spawn } from "node:child_process";
import path from "node:path";
import { createInterface } from "node:readline";
import { it } from "vitest";
import { buildDir, openApp, token, useLiveRoom } from "../../tests/web/e2e/harness";
import { runBrowserStation } from "./browser_station";
import { median, report, runs, summary } from "./figures";

const room = useLiveRoom();

// The click on Connect and the first frame the video element presents, both on the page's clock.
async function webViewerOnce(pin: string): Promise<number> {
  const { context, page } = await openApp(room.browser, room.relay);
  await page.locator("[data-role=parent]").click();
  await page.locator("input[name=pin]").fill(pin);
  await page.evaluate(() => {
    const w = window as unknown as { clickedAt?: number; firstFrameAt?: number };
    document.querySelector("[data-action=connect]")!.addEventListener("click", () => (w.clickedAt = performance.now()), { capture: true });
    new MutationObserver(() => {
      const video = document.querySelector("video");
      if (video && !video.dataset.watched) {
        video.dataset.watched = "1";
        video.requestVideoFrameCallback(() => (w.firstFrameAt ??= performance.now()));
      }
    }).observe(document.body, { childList: true, subtree: true });
  });
  await page.locator("[data-action=connect]").click();
  await page.waitForFunction(() => (window as unknown as { firstFrameAt?: number }).firstFrameAt !== undefined, undefined, { timeout: 30_000, polling: 10 });
  const ms = await page.evaluate(() => {
    const w = window as unknown as { clickedAt: number; firstFrameAt: number };
    return w.firstFrameAt - w.clickedAt;
  });
  await page.locator("[data-action=hangup]").click();
  await page.locator("[data-screen=role]").waitFor();
  await context.close();
  return ms;
}

// From starting the native viewer with the PIN to its first state line with a decoded frame.
function nativeViewerOnce(pin: string): Promise<number> {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const child = spawn(path.join(buildDir, "bin", "nidora-cli"), ["viewer", "--pin", pin, "--relay", room.relay.endpoint, "--ice-address", "127.0.0.1", "--no-sound-output"], {
      env: { ...process.env, NIDORA_RELAY_TOKEN: token }, stdio: ["pipe", "pipe", "ignore"],
    });
    const timer = setTimeout(() => { child.kill("SIGTERM"); reject(new Error("no frame from nidora-cli viewer")); }, 30_000);
    createInterface({ input: child.stdout! }).on("line", (line) => {
      try {
        if ((JSON.parse(line) as { framesDecoded?: number }).framesDecoded! > 0) {
          clearTimeout(timer);
          const ms = performance.now() - started;
          child.once("exit", () => resolve(ms));
          child.kill("SIGTERM");
        }
      } catch { /* not a state line */ }
    });
  });
}

it("measures PIN entered to first decoded frame", async () => {
  const pin = await room.station.pin;
  const web: number[] = [];
  const native: number[] = [];
  for (let i = 0; i < runs; ++i) {
    web.push(await webViewerOnce(pin));
    await room.station.waitFor((s) => s.viewers === 0, "the viewer gone", 30_000, room.station.mark - 1);
    native.push(await nativeViewerOnce(pin));
    await room.station.waitFor((s) => s.viewers === 0, "the viewer gone", 30_000, room.station.mark - 1);
  }
  const webFigure = summary("pin_to_first_frame_web_viewer", web);
  const nativeFigure = summary("pin_to_first_frame_native_viewer", native);
  report({ ...webFigure, from: "click on Connect", to: "first frame presented by the video element" });
  report({ ...nativeFigure, from: "nidora-cli viewer started with the PIN",
    to: "first state line with a decoded frame (the CLI prints frame counts on a 1 s tick, so this is an upper bound)" });

  const { context, page } = await openApp(room.browser, room.relay);
  const browserPin = await page.evaluate(runBrowserStation, token);
  const browserToBrowser: number[] = [];
  for (let i = 0; i < runs; ++i) browserToBrowser.push(await webViewerOnce(browserPin));
  await context.close();
  report({ ...summary("pin_to_first_frame_chromium_to_chromium", browserToBrowser), station: "a bare station in another Chromium page" });
  report({ bench: "web", figure: "web_over_native_median", unit: "ratio", value: Number((median(web) / median(native)).toFixed(2)) });
}, 600_000);
