// Chromium as the peer of a media test, driven over JSON lines. The test writes {"offer": sdp}
// (answered with {"answer": sdp}), or {"makeOffer": {"iceRestart": bool}} (printed as
// {"offer": sdp}) and then {"answer": sdp}; {"candidate": {...}} and {"send": text}. This also
// prints {"candidate": {...}}, {"open": true}, {"message": text} and {"closed": true}.
// The page creates the negotiated data channel "nidora-pairing" (id 0) first, says hello when
// it opens and echoes every message it receives; an offer of its own also sends a canvas picture.
//
// node browser_peer.mjs [--chromium PATH]. Ends when standard input closes.

import { createRequire } from 'node:module';
import { createInterface } from 'node:readline';
import { parseArgs } from 'node:util';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../../web/package.json'));
const { chromium } = require('playwright-core');

const { values: options } = parseArgs({
  options: { chromium: { type: 'string', default: '/usr/bin/chromium' } },
});

function print(line) {
  process.stdout.write(JSON.stringify(line) + '\n');
}

const browser = await chromium.launch({
  executablePath: options.chromium,
  args: [
    '--no-sandbox',
    '--disable-gpu',
    // Host candidates as addresses on loopback: the engine cannot resolve mDNS names.
    '--disable-features=WebRtcHideLocalIpsWithMdns',
    '--allow-loopback-in-peer-connection',
  ],
});
const page = await browser.newPage();
page.on('console', (message) => console.error(`page: ${message.text()}`));
await page.exposeFunction('report', (line) => print(line));
await page.evaluate(() => {
  const pc = new RTCPeerConnection({ iceServers: [] });
  const channel = pc.createDataChannel('nidora-pairing', { negotiated: true, id: 0 });
  window.pc = pc;
  window.channel = channel;
  pc.onicecandidate = ({ candidate }) => {
    if (candidate && candidate.candidate)
      window.report({ candidate: { candidate: candidate.candidate, sdpMid: candidate.sdpMid, sdpMLineIndex: candidate.sdpMLineIndex } });
  };
  channel.onopen = () => {
    window.report({ open: true });
    channel.send('hello from the browser');
  };
  channel.onclose = () => window.report({ closed: true });
  channel.onmessage = ({ data }) => {
    window.report({ message: data });
    channel.send(`echo: ${data}`);
  };
  window.offer = async (iceRestart) => {
    if (pc.getSenders().length === 0) {
      const canvas = document.createElement('canvas');
      canvas.width = 160;
      canvas.height = 120;
      const context = canvas.getContext('2d');
      setInterval(() => {
        context.fillStyle = `hsl(${Date.now() % 360}, 80%, 50%)`;
        context.fillRect(0, 0, 160, 120);
      }, 50);
      const stream = canvas.captureStream(15);
      pc.addTrack(stream.getVideoTracks()[0], stream);
    }
    await pc.setLocalDescription(await pc.createOffer({ iceRestart }));
    return pc.localDescription.sdp;
  };
  window.accept = (sdp) => pc.setRemoteDescription({ type: 'answer', sdp });
  window.answer = async (sdp) => {
    await pc.setRemoteDescription({ type: 'offer', sdp });
    await pc.setLocalDescription(await pc.createAnswer());
    return pc.localDescription.sdp;
  };
});

// In arrival order: a candidate must not overtake the offer it belongs to.
let queue = Promise.resolve();
const input = createInterface({ input: process.stdin });
input.on('line', (text) => {
  const line = JSON.parse(text);
  queue = queue.then(async () => {
    if (line.offer) print({ answer: await page.evaluate((sdp) => window.answer(sdp), line.offer) });
    else if (line.makeOffer) print({ offer: await page.evaluate((restart) => window.offer(restart), !!line.makeOffer.iceRestart) });
    else if (line.answer) await page.evaluate((sdp) => window.accept(sdp), line.answer);
    else if (line.candidate) await page.evaluate((c) => window.pc.addIceCandidate(c), line.candidate);
    else if (typeof line.send === 'string') await page.evaluate((t) => window.channel.send(t), line.send);
  }).catch((error) => console.error(`browser peer: ${error}`));
});
input.on('close', async () => {
  await queue;
  await browser.close().catch(() => {});
  process.exit(0);
});
