// Chromium → Chromium on this machine's loopback: two peer connections in one page, the fake
// camera at 1280x720 and 24 frames/s (as our high preset), the picture rendered in a <video>.
// Prints {"ready":true} once frames flow, waits for a line on standard input (the caller then
// thins the loopback), measures for the given seconds and prints one JSON line of figures:
// stalls over 200 ms between presented frames (requestVideoFrameCallback) and Chromium's own
// inbound-rtp counters.
// With "cut" after the seconds: the caller cuts the loopback after "go" and writes "healed" when
// it is back; the one line of figures then says how long after that the next frame came. While
// the link is down the page restarts ICE every 2 s, as an application would.
import http from "node:http";
import readline from "node:readline";
import { stallFigures } from "./page_figures.mjs";

// The web app's pinned copy of playwright-core.
const { chromium } = await import(new URL("../../web/node_modules/playwright-core/index.mjs", import.meta.url).href);
const seconds = Number(process.argv[2] ?? 60);
const cutMode = process.argv[3] === "cut";
const server = http.createServer((_, response) => response.end("<!doctype html><title>pair</title><body></body>"));
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const browser = await chromium.launch({
  executablePath: process.env.NIDORA_CHROMIUM ?? "/usr/bin/chromium",
  args: ["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream", "--allow-loopback-in-peer-connection",
         "--autoplay-policy=no-user-gesture-required"],
});
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.evaluate(async () => {
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true, video: { width: 1280, height: 720, frameRate: 24 } });
    const sender = new RTCPeerConnection();
    const receiver = new RTCPeerConnection();
    sender.onicecandidate = (e) => e.candidate && receiver.addIceCandidate(e.candidate);
    receiver.onicecandidate = (e) => e.candidate && sender.addIceCandidate(e.candidate);
    for (const track of stream.getTracks()) sender.addTrack(track, stream);
    const video = document.createElement("video");
    video.muted = true;
    video.autoplay = true;
    document.body.append(video);
    receiver.ontrack = (e) => { video.srcObject = e.streams[0]; };
    const negotiate = async (options) => {
      const offer = await sender.createOffer(options);
      await sender.setLocalDescription(offer);
      await receiver.setRemoteDescription(offer);
      const answer = await receiver.createAnswer();
      await receiver.setLocalDescription(answer);
      await sender.setRemoteDescription(answer);
    };
    await negotiate();
    // As a page would repair a lost link: an ICE restart every 2 s while it is down.
    setInterval(() => {
      if (["disconnected", "failed"].includes(sender.iceConnectionState))
        negotiate({ iceRestart: true }).catch(() => {});
    }, 2000);
    const w = window;
    w.frameTimes = [];
    const onFrame = (now) => { w.frameTimes.push(now); video.requestVideoFrameCallback(onFrame); };
    video.requestVideoFrameCallback(onFrame);
    w.receiver = receiver;
  });
  await page.waitForFunction(() => window.frameTimes.length > 30, undefined, { timeout: 60_000 });
  console.log(JSON.stringify({ ready: true }));
  const input = readline.createInterface({ input: process.stdin });
  const nextInputLine = () => new Promise((resolve) => input.once("line", resolve));
  await nextInputLine();
  if (cutMode) {
    await nextInputLine(); // "healed"
    const figures = await page.evaluate(async (limitSeconds) => {
      const w = window;
      const healed = performance.now();
      const deadline = healed + limitSeconds * 1000;
      while (!w.frameTimes.some((t) => t > healed) && performance.now() < deadline)
        await new Promise((resolve) => setTimeout(resolve, 10));
      const next = w.frameTimes.find((t) => t > healed);
      return { frames_again_ms: next === undefined ? null : Math.round(next - healed), ice: w.receiver.iceConnectionState };
    }, seconds);
    console.log(JSON.stringify(figures));
  } else {
    const figures = await page.evaluate(stallFigures, seconds);
    console.log(JSON.stringify(figures));
  }
  input.close();
} finally {
  await browser.close();
  server.close();
}
