// A browser viewer for tests: Chromium (driven by playwright-core) holds the peer connection,
// this driver speaks the relay protocol for it, as a viewer does: it joins the room, answers
// every offer of the camera station (ICE restarts included) and trickles candidates both ways.
// It prints one JSON state line a second and on each change, as `nidora-cli viewer` does:
// {"status": "connected", "framesDecoded": 123, "offers": 2, "fingerprints": 2, "dtls": "connected/client"}.
//
// node browser_viewer.mjs --relay URL --pin PIN [--chromium PATH]
// The relay URL carries its token (…/signal.php?token=…). Ends on SIGTERM or when stdin closes.

import { createRequire } from 'node:module';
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

await post({ action: 'join', roomId, fromRole: 'parent', fromPeerId: peerId });
pollForever();
setInterval(async () => {
  const [frames, dtls] = await page.evaluate(() => window.receiveStats()).catch(() => [state.framesDecoded, state.dtls]);
  state.framesDecoded = frames;
  state.dtls = dtls;
  print();
}, 1000);
