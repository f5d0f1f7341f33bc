// A browser viewer for tests: Chromium (driven by playwright-core) holds the peer connection,
// this driver speaks the relay protocol for it, as a viewer does: it joins the room, answers
// every offer of the camera station (ICE restarts included) and trickles candidates both ways.
// It prints one JSON state line a second and on each change, as `nidora-cli viewer` does:
// {"status": "connected", "framesDecoded": 123, "offers": 2, "fingerprints": 2, "dtls": "connected/client"}.
//
// node browser_viewer.mjs --relay URL --pin PIN [--chromium PATH] [--frame-log FILE]
// The relay URL carries its token (…/signal.php?token=…). Ends on SIGTERM or when stdin closes.
// --frame-log FILE: one JSON line per frame the page shows, as `nidora-cli viewer --frame-log`
// writes them ({"camera":1,"shownMs":…,"latencyMs":…}): the capture time a station drew into the
// picture (--stamp-capture-time) read off a canvas, against this machine's monotonic clock.

import { createRequire } from 'node:module';
import { appendFileSync, writeFileSync } from 'node:fs';
import { randomInt } from 'node:crypto';
import { parseArgs } from 'node:util';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../../web/package.json'));
const { chromium } = require('playwright-core');

const { values: options } = parseArgs({
  options: {
    relay: { type: 'string' },
    pin: { type: 'string' },
    chromium: { type: 'string', default: '/usr/bin/chromium' },
    'frame-log': { type: 'string' },
  },
});
if (!options.relay || !options.pin) {
  console.error('usage: browser_viewer.mjs --relay URL --pin PIN [--chromium PATH]');
  process.exit(2);
}

const peerId = Array.from({ length: 10 }, () => randomInt(36).toString(36)).join('');
const roomId = options.pin;
let stationId = null;
let since = 0;
let stopping = false;
const state = { status: 'new', framesDecoded: 0, offers: 0, fingerprints: 0, dtls: '' };
const fingerprints = new Set();

function print() {
  process.stdout.write(JSON.stringify(state) + '\n');
}

async function post(body) {
  const response = await fetch(options.relay, {
    method: 'POST',
    headers: { Accept: 'application/json', 'Cache-Control': 'no-cache', 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
    signal: AbortSignal.timeout(25000),
  });
  if (response.status >= 400) throw new Error(`relay ${body.action}: HTTP ${response.status}`);
  return response.json();
}

function send(type, payload) {
  const message = { type, roomId, fromRole: 'parent', fromPeerId: peerId, toPeerId: stationId, payload };
  return post({ action: 'send', roomId, fromRole: 'parent', fromPeerId: peerId, toPeerId: stationId, message });
}

const browser = await chromium.launch({
  executablePath: options.chromium,
  args: [
    '--no-sandbox',
    // Host candidates as addresses: the engine cannot resolve mDNS names.
    '--disable-features=WebRtcHideLocalIpsWithMdns',
    '--autoplay-policy=no-user-gesture-required',
  ],
});
const page = await browser.newPage();
page.on('console', (message) => console.error(`page: ${message.text()}`));
await page.setContent('<video autoplay muted playsinline></video>');
await page.exposeFunction('sendCandidate', (candidate) => send('ice', candidate).catch((error) => console.error(`ice: ${error}`)));
await page.exposeFunction('reportState', (status) => {
  state.status = status;
  print();
});
await page.evaluate(() => {
  const pc = new RTCPeerConnection({ iceServers: [] });
  window.pc = pc;
  pc.onicecandidate = ({ candidate }) => {
    if (candidate && candidate.candidate)
      window.sendCandidate({ candidate: candidate.candidate, sdpMid: candidate.sdpMid, sdpMLineIndex: candidate.sdpMLineIndex });
  };
  // The viewer's status words: connected while ICE is, reconnecting once it is lost.
  pc.oniceconnectionstatechange = () => {
    const ice = pc.iceConnectionState;
    window.reportState(ice === 'connected' || ice === 'completed' ? 'connected' : ice === 'disconnected' || ice === 'failed' ? 'reconnecting' : 'negotiating');
  };
  pc.ontrack = ({ track, streams }) => {
    if (track.kind === 'video') document.querySelector('video').srcObject = streams[0] || new MediaStream([track]);
  };
  // Each frame shown: when (performance.now()) and the stamp along its top edge, null when it
  // carries none. The stamp is 20 square blocks of width/32, black or white; a block's mean
  // gray over its inner half decides, as the engine reads it.
  window.shownFrames = [];
  window.logShownFrames = () => video.requestVideoFrameCallback(onFrame);
  const video = document.querySelector('video');
  const canvas = document.createElement('canvas');
  const context = canvas.getContext('2d', { willReadFrequently: true });
  const readStamp = (width) => {
    const block = Math.max(2, Math.floor(width / 32));
    const pixels = context.getImageData(0, 0, 20 * block, block).data;
    let value = 0;
    for (let bit = 0; bit < 20; ++bit) {
      const inset = Math.floor(block / 4);
      let sum = 0;
      let count = 0;
      for (let y = inset; y < block - inset; ++y)
        for (let x = bit * block + inset; x < (bit + 1) * block - inset; ++x) {
          const i = (y * 20 * block + x) * 4;
          sum += pixels[i] + pixels[i + 1] + pixels[i + 2];
          count += 3;
        }
      const gray = sum / count;
      if (gray > 96 && gray < 160) return null;
      if (gray >= 160) value |= 1 << bit;
    }
    return value;
  };
  const onFrame = (now, metadata) => {
    canvas.width = metadata.width;
    canvas.height = metadata.height;
    context.drawImage(video, 0, 0);
    window.shownFrames.push([performance.now(), metadata.width >= 64 ? readStamp(metadata.width) : null]);
    video.requestVideoFrameCallback(onFrame);
  };
  window.answer = async (sdp) => {
    await pc.setRemoteDescription({ type: 'offer', sdp });
    const answer = await pc.createAnswer();
    await pc.setLocalDescription(answer);
    return pc.localDescription.sdp;
  };
  // Video frames decoded so far, and the DTLS state of each transport ("connected/client").
  window.receiveStats = async () => {
    let frames = 0;
    let dtls = '';
    (await pc.getStats()).forEach((report) => {
      if (report.type === 'inbound-rtp' && report.kind === 'video') frames += report.framesDecoded || 0;
      if (report.type === 'transport') dtls += (dtls ? ' ' : '') + report.dtlsState + '/' + report.dtlsRole;
    });
    return [frames, dtls];
  };
});

// One offer after another, in arrival order: a restart offer must not overtake the one before.
let negotiation = Promise.resolve();
function onOffer(message) {
  negotiation = negotiation.then(async () => {
    const sdp = message.payload.sdp;
    state.offers += 1;
    fingerprints.add((sdp.match(/a=fingerprint:(\S+ \S+)/) || [])[1]);
    state.fingerprints = fingerprints.size;
    const answer = await page.evaluate((offer) => window.answer(offer), sdp);
    await send('answer', { sdp: answer, type: 'answer' });
    print();
  }).catch((error) => console.error(`offer: ${error}`));
}

function onMessage(message) {
  if (message.fromRole !== 'baby') return;
  if (message.type === 'ready') {
    stationId = (message.payload && message.payload.babyPeerId) || message.fromPeerId;
  } else if (message.type === 'offer' && message.payload) {
    stationId = message.fromPeerId;
    onOffer(message);
  } else if (message.type === 'ice' && message.payload) {
    const candidate = message.payload;
    negotiation = negotiation
      .then(() => page.evaluate((c) => window.pc.addIceCandidate(c), candidate))
      .catch((error) => console.error(`remote ice: ${error}`));
  }
}

async function pollForever() {
  while (!stopping) {
    try {
      const answer = await post({ action: 'poll', roomId, fromRole: 'parent', fromPeerId: peerId, since, wait: 1 });
      for (const message of answer.messages || []) onMessage(message);
      if (typeof answer.since === 'number') since = Math.trunc(answer.since);
    } catch (error) {
      console.error(`Poll error: ${error}`);
      await new Promise((resolve) => setTimeout(resolve, 1000));
    }
  }
}

async function stop() {
  if (stopping) return;
  stopping = true;
  await browser.close().catch(() => {});
  process.exit(0);
}
process.on('SIGTERM', stop);
process.stdin.on('end', stop);
process.stdin.resume();

// The page's clock against this machine's monotonic one (what a station stamps with), from the
// quickest of a few round trips.
async function pageClockOffsetMs() {
  let best = { spread: Infinity, offset: 0 };
  for (let i = 0; i < 10; ++i) {
    const before = Number(process.hrtime.bigint()) / 1e6;
    const pageNow = await page.evaluate(() => performance.now());
    const after = Number(process.hrtime.bigint()) / 1e6;
    if (after - before < best.spread) best = { spread: after - before, offset: (before + after) / 2 - pageNow };
  }
  return best.offset;
}

if (options['frame-log']) {
  writeFileSync(options['frame-log'], '');
  const offset = await pageClockOffsetMs();
  const wrap = 1 << 20;
  await page.evaluate(() => window.logShownFrames());
  setInterval(async () => {
    const frames = await page.evaluate(() => window.shownFrames.splice(0)).catch(() => []);
    const lines = frames.map(([pageNow, stamp]) => {
      const shownMs = Math.floor(pageNow + offset);
      const latencyMs = stamp === null ? null : (((shownMs % wrap) - stamp) % wrap + wrap) % wrap;
      return JSON.stringify({ camera: 1, shownMs, latencyMs }) + '\n';
    });
    if (lines.length > 0) appendFileSync(options['frame-log'], lines.join(''));
  }, 250);
}

await post({ action: 'join', roomId, fromRole: 'parent', fromPeerId: peerId });
pollForever();
setInterval(async () => {
  const [frames, dtls] = await page.evaluate(() => window.receiveStats()).catch(() => [state.framesDecoded, state.dtls]);
  state.framesDecoded = frames;
  state.dtls = dtls;
  print();
}, 1000);
