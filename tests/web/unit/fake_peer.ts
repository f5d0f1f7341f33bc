// Stand-ins for the browser's peer connection and for the relay client, recording what the
// viewer's controller does with them.
import type { SignalingMessage } from "../../../web/src/signaling/message";

export class FakeTransceiver {
  direction: RTCRtpTransceiverDirection = "recvonly";
  readonly sender = { track: null as MediaStreamTrack | null, replaceTrack: async (t: MediaStreamTrack | null) => { this.sender.track = t; } };
  constructor(readonly mid: string) {}
}

// The pairing channel both sides open themselves: what was sent, and a way to open it or speak on it.
export class FakeDataChannel {
  readyState: RTCDataChannelState = "connecting";
  readonly sent: string[] = [];
  onopen: ((e: Event) => void) | null = null;
  onmessage: ((e: MessageEvent) => void) | null = null;
  constructor(readonly label: string, readonly init: RTCDataChannelInit | undefined) {}
  send(data: string): void { this.sent.push(data); }
  open(): void { this.readyState = "open"; this.onopen?.(new Event("open")); }
  receive(data: unknown): void { this.onmessage?.({ data } as MessageEvent); }
  close(): void { this.readyState = "closed"; }
}

export class FakePeerConnection {
  readonly calls: string[] = [];
  readonly candidates: RTCIceCandidateInit[] = [];
  transceivers: FakeTransceiver[] = [];
  iceConnectionState: RTCIceConnectionState = "new";
  onicecandidate: ((e: { candidate: RTCIceCandidate | null }) => void) | null = null;
  ontrack: ((e: unknown) => void) | null = null;
  oniceconnectionstatechange: (() => void) | null = null;
  stats: Record<string, unknown>[] = [];
  closed = false;
  failRemote: Error | undefined;
  readonly channels: FakeDataChannel[] = [];
  localDescription: RTCSessionDescriptionInit | null = null;
  remoteDescription: RTCSessionDescriptionInit | null = null;

  createDataChannel(label: string, init?: RTCDataChannelInit): FakeDataChannel {
    const channel = new FakeDataChannel(label, init);
    this.channels.push(channel);
    return channel;
  }

  async setRemoteDescription(d: RTCSessionDescriptionInit): Promise<void> {
    if (this.failRemote) throw this.failRemote;
    this.calls.push(`remote:${d.type}`);
    this.remoteDescription = d;
    const mids = [...(d.sdp ?? "").matchAll(/a=mid:(\S+)/g)].map((m) => m[1]!);
    if (this.transceivers.length === 0) this.transceivers = mids.map((m) => new FakeTransceiver(m));
  }
  async createAnswer(): Promise<RTCSessionDescriptionInit> { this.calls.push("createAnswer"); return { type: "answer", sdp: "v=0 answer" }; }
  async setLocalDescription(d: RTCSessionDescriptionInit): Promise<void> { this.calls.push(`local:${d.type}`); this.localDescription = d; }
  async addIceCandidate(c: RTCIceCandidateInit): Promise<void> { this.calls.push(`ice:${c.candidate}`); this.candidates.push(c); }
  getTransceivers(): FakeTransceiver[] { return this.transceivers; }
  async getStats(): Promise<Map<string, unknown>> { return new Map(this.stats.map((s) => [String(s.id), s])); }
  close(): void { this.closed = true; }

  setIce(state: RTCIceConnectionState): void {
    this.iceConnectionState = state;
    this.oniceconnectionstatechange?.();
  }
}

export class FakeRelayClient {
  readonly peerId = "viewer0001";
  readonly sent: SignalingMessage[] = [];
  readonly joins: string[] = [];
  private listeners: ((m: SignalingMessage) => void)[] = [];
  addListener(l: (m: SignalingMessage) => void): void { this.listeners.push(l); }
  removeListener(l: (m: SignalingMessage) => void): void { this.listeners = this.listeners.filter((x) => x !== l); }
  async connect(): Promise<void> {}
  async joinRoom(_role: string, room: string): Promise<void> { this.joins.push(room); }
  async send(m: SignalingMessage): Promise<void> { this.sent.push(m); }
  disconnects = 0;
  async disconnect(): Promise<void> { this.disconnects++; }
  sentOf(type: string): SignalingMessage[] { return this.sent.filter((m) => m.type === type); }
}

// A station's offer: audio it sends, video it sends, and its receive-only talk-back line.
export const stationOffer = [
  "v=0", "m=audio 9 UDP/TLS/RTP/SAVPF 111", "a=mid:audio0", "a=sendrecv",
  "m=video 9 UDP/TLS/RTP/SAVPF 96", "a=mid:video1", "a=sendonly",
  "m=audio 9 UDP/TLS/RTP/SAVPF 112", "a=mid:audio2", "a=recvonly", "",
].join("\r\n");
