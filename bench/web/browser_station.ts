// A bare camera station inside a Chromium page, speaking the relay protocol as a station does:
// the bench's stand-in for the web app's own station role, so that a browser-to-browser session
// can be measured through the same relay. It joins a fresh room and returns its PIN.
export async function runBrowserStation(token: string): Promise<string> {
  const endpoint = `/signal.php?token=${encodeURIComponent(token)}`;
  const digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  const peerId = Array.from(crypto.getRandomValues(new Uint8Array(10)), (b) => digits[b % 36]).join("");
  const pin = String(100000 + (crypto.getRandomValues(new Uint32Array(1))[0]! % 900000));
  const headers = { Accept: "application/json", "Cache-Control": "no-cache", "Content-Type": "application/json" };
  const post = async (body: Record<string, unknown>) => (await fetch(endpoint, { method: "POST", headers, body: JSON.stringify(body) })).json();
  const base = (action: string) => ({ action, roomId: pin, fromRole: "baby", fromPeerId: peerId });
  const send = (type: string, to: string, payload: unknown) =>
    post({ ...base("send"), toPeerId: to, message: { type, roomId: pin, fromRole: "baby", fromPeerId: peerId, toPeerId: to, payload } });

  const stream = await navigator.mediaDevices.getUserMedia({ video: { width: 1280, height: 720, frameRate: 24 }, audio: true });
  const links = new Map<string, { pc: RTCPeerConnection; ready: boolean; pending: RTCIceCandidateInit[] }>();
  type Message = { type: string; fromPeerId?: string; payload?: Record<string, unknown> };

  async function offerTo(to: string) {
    links.get(to)?.pc.close();
    const pc = new RTCPeerConnection();
    const link = { pc, ready: false, pending: [] as RTCIceCandidateInit[] };
    links.set(to, link);
    for (const track of stream.getTracks()) pc.addTrack(track, stream);
    pc.addTransceiver("audio", { direction: "recvonly" }); // the viewer's talk-back line
    pc.onicecandidate = (e) => {
      if (e.candidate?.candidate) void send("ice", to, { candidate: e.candidate.candidate, sdpMid: e.candidate.sdpMid, sdpMLineIndex: e.candidate.sdpMLineIndex });
    };
    const offer = await pc.createOffer();
    await pc.setLocalDescription(offer);
    await send("offer", to, { sdp: offer.sdp, type: offer.type });
  }

  async function handle(m: Message) {
    const from = m.fromPeerId;
    if (!from || from === peerId) return;
    const link = links.get(from);
    if (m.type === "ready") await offerTo(typeof m.payload?.parentPeerId === "string" ? m.payload.parentPeerId : from);
    else if (m.type === "answer" && link) {
      await link.pc.setRemoteDescription(m.payload as unknown as RTCSessionDescriptionInit);
      link.ready = true;
      for (const c of link.pending.splice(0)) await link.pc.addIceCandidate(c);
    } else if (m.type === "ice" && link) {
      if (link.ready) await link.pc.addIceCandidate(m.payload as RTCIceCandidateInit);
      else link.pending.push(m.payload as RTCIceCandidateInit);
    } else if (m.type === "hangup" && link) {
      link.pc.close();
      links.delete(from);
    }
  }

  const reach = await (await fetch(endpoint, { headers: { Accept: "application/json", "Cache-Control": "no-cache" } })).json();
  if (reach.ok !== true) throw new Error("relay not reachable");
  await post(base("join"));
  void (async () => {
    let since = 0;
    for (;;) {
      try {
        const answer = await post({ ...base("poll"), since, wait: 1 });
        if (typeof answer.since === "number") since = Math.trunc(answer.since);
        for (const m of (answer.messages ?? []) as Message[]) void handle(m).catch(() => {});
      } catch {
        await new Promise((r) => setTimeout(r, 1000));
      }
    }
  })();
  return pin;
}
