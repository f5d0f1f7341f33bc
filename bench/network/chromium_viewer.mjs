// Chromium as the viewer of our engine on this machine's loopback: one receiving peer connection
// in a page, the picture rendered in a <video>. Signaling is JSON lines: the caller writes
// {"offer": sdp} and {"candidate": {...}}, this prints {"answer": sdp} and {"candidate": {...}},
// then {"ready": true} once frames flow. After the caller's {"go": true} (it then thins the
// loopback) it measures for the given seconds and prints one line of figures, as
// chromium_pair.mjs does.
import http from "node:http";
import readline from "node:readline";
import { stallFigures } from "./page_figures.mjs";

// The web app's pinned copy of playwright-core.
const { chromium } = await import(new URL("../../web/node_modules/playwright-core/index.mjs", import.meta.url).href);
const seconds = Number(process.argv[2] ?? 60);
const print = (line) => process.stdout.write(JSON.stringify(line) + "\n");
const server = http.createServer((_, response) => response.end("<!doctype html><title>viewer</title><body></body>"));
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const browser = await chromium.launch({
  executablePath: process.env.NIDORA_CHROMIUM ?? "/usr/bin/chromium",
  // Host candidates as addresses: our engine cannot resolve mDNS names.
  args: ["--allow-loopback-in-peer-connection", "--disable-features=WebRtcHideLocalIpsWithMdns",
         "--autoplay-policy=no-user-gesture-required"],
});
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.exposeFunction("emit", print);
  await page.evaluate(() => {
    const receiver = new RTCPeerConnection();
    const w = window;
    w.receiver = receiver;
    w.frameTimes = [];
    receiver.onicecandidate = ({ candidate }) => {
      if (candidate && candidate.candidate)
        w.emit({ candidate: { candidate: candidate.candidate, sdpMid: candidate.sdpMid, sdpMLineIndex: candidate.sdpMLineIndex } });
    };
    const video = document.createElement("video");
    video.muted = true;
    video.autoplay = true;
    document.body.append(video);
    receiver.ontrack = ({ track, streams }) => {
      if (track.kind === "video") video.srcObject = streams[0] || new MediaStream([track]);
    };
    const onFrame = (now) => { w.frameTimes.push(now); video.requestVideoFrameCallback(onFrame); };
    video.requestVideoFrameCallback(onFrame);
    w.answer = async (sdp) => {
      await receiver.setRemoteDescription({ type: "offer", sdp });
      await receiver.setLocalDescription(await receiver.createAnswer());
      return receiver.localDescription.sdp;
    };
  });
  let go;
  const gone = new Promise((resolve) => { go = resolve; });
  // One message after another: a candidate must not overtake the offer it belongs to.
  let handled = Promise.resolve();
  readline.createInterface({ input: process.stdin }).on("line", (text) => {
    const message = JSON.parse(text);
    handled = handled.then(async () => {
      if (message.offer) print({ answer: await page.evaluate((sdp) => window.answer(sdp), message.offer) });
      else if (message.candidate) await page.evaluate((c) => window.receiver.addIceCandidate(c), message.candidate);
      else if (message.go) go();
    }).catch((error) => console.error(`chromium_viewer: ${error}`));
  });
  await page.waitForFunction(() => window.frameTimes.length > 30, undefined, { timeout: 60_000 });
  print({ ready: true });
  await gone;
  print(await page.evaluate(stallFigures, seconds));
} finally {
  await browser.close();
  server.close();
}
process.exit(0);
