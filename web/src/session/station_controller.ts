import { batch, computed, signal } from "@preact/signals";
import { rules } from "../shared";
import { categoryLog, errorText, type Log } from "../log";
import { payloadBool, type Payload, type PeerSignalType, type SignalingMessage } from "../signaling/message";
import type { RelayClient } from "../signaling/relay_client";
import { browserTimers, type Timers } from "../security/security_mode";
import type { Settings, VideoQuality } from "../settings/settings";
import { videoQualities } from "../settings/settings";
import { ReconnectionManager } from "./reconnection_manager";
import type { DisplayMode, MonitorStatus } from "./viewer_controller";
import { applyEncoding, captureConstraints, effectiveQuality, encodingFor, setTrackTorch, trackHasTorch } from "./station_media";
import { StationDetection } from "./station_detection";
import type { EventLog } from "../security/event_log";
import { Admission, helloFrom, unknownDeviceName, type Admitted } from "../pairing/admission";
import { sdpFingerprint, type ConnectionIdentity } from "../pairing/pairing_crypto";
import { pairingChannelInit, pairingChannelLabel, StationPairing, type PairingVerdict } from "../pairing/pairing_side";
import { MemoryPairStore, type PairStore, type RememberedViewer } from "../pairing/pair_store";
import { pairingTimings, type PairingTimings } from "../pairing/pairing_rules";

const displayModes = rules.enums.displayMode as DisplayMode[];

// What a viewer that is not let in may not do: steer the station or hear from it.
const controlTypes: readonly string[] = [
  "videoQuality", "torch", "displayMode", "switchCamera", "recording", "recordingParentLocal", "offer", "answer", "ice",
];

// One connected viewer as the station screen lists it.
export interface ViewerNote { peerId: string; name: string; verdict: PairingVerdict; code: string | undefined }

// The web-only signal with the station page's own state; peers that do not know it drop it.
export const stationStateType = "stationState";
export interface StationPageState { pageHidden: boolean; battery?: { level: number; charging: boolean } }

export interface StationDeps {
  relay: RelayClient;
  createPeerConnection: (configuration: RTCConfiguration) => RTCPeerConnection;
  capture: (constraints: MediaStreamConstraints) => Promise<MediaStream>;
  settings: Settings;
  // The relay's "motion_alert" for this room; true once told or refused for good.
  reportMotionAlert: (reason: string, pin: string, label: string | undefined) => Promise<boolean>;
  playTalkBack?: (stream: MediaStream | undefined) => void;
  // The talk-back as heard, 0..1; without it the receiver's statistics tell.
  talkBackLevel?: () => number;
  iceServers?: RTCIceServer[];
  timers?: Timers;
  timings?: Partial<typeof rules.session & typeof rules.security & PairingTimings>;
  log?: Log;
  pairs?: PairStore;
  eventLog?: EventLog;
}

interface ViewerLink {
  pc: RTCPeerConnection;
  connected: boolean;
  remoteDescriptionSet: boolean;
  pendingIce: RTCIceCandidateInit[];
  offerAwaitingAnswer: boolean;
  restartUnsettled: boolean;
  holdLocalIce: boolean;
  heldLocalIce: RTCIceCandidateInit[];
  requestedQuality: VideoQuality | undefined;
  reconnect: ReconnectionManager;
  connectTimer: unknown;
  debounceTimer: unknown;
  entrant: Admitted | undefined;
  pairing: StationPairing;
  // A remembered viewer's senders carry no track until it has proved the pair.
  held: { sender: RTCRtpSender; kind: string }[] | undefined;
  pairId: string | undefined;
}

// A six-digit room PIN, every digit uniform: bytes of 250 and above are drawn again.
export function newStationPin(randomBytes: (count: number) => Uint8Array = (n) => crypto.getRandomValues(new Uint8Array(n))): string {
  let pin = "";
  while (pin.length < 6) {
    for (const byte of randomBytes(6)) if (byte < 250 && pin.length < 6) pin += String(byte % 10);
  }
  return pin;
}

// The camera station in the browser: one peer connection per viewer, each offered the camera
// and microphone with a receive-only line for talk-back, steered by its viewer's requests.
export class StationController {
  readonly status = signal<MonitorStatus>("idle");
  readonly localStream = signal<MediaStream | undefined>(undefined);
  readonly viewers = signal(0);
  readonly torchOn = signal(false);
  readonly torchAvailable = signal(false);
  readonly displayMode = signal<DisplayMode>("normal");
  readonly frontCamera = signal(false);
  readonly talkBackHeard = signal(false);
  readonly recordedByViewer = signal(false);
  readonly pageState = signal<StationPageState>({ pageHidden: false });
  readonly detection: StationDetection;
  readonly alertActive = computed(() => this.detection.alertActive.value);
  readonly admission: Admission;
  readonly rememberedViewers = signal<RememberedViewer[]>([]);
  readonly viewerNotes = signal<ViewerNote[]>([]);
  // Viewers whose identity check failed, by name, until the station stops.
  readonly identityFailures = signal<string[]>([]);
  pin: string | undefined;
  private readonly pairs: PairStore;

  private readonly links = new Map<string, ViewerLink>();
  private readonly timers: Timers;
  private readonly timings: typeof rules.session & typeof rules.security & PairingTimings;
  private readonly log: Log;
  private recordingOwner: string | undefined;
  private recordingQuality = "medium";
  private recordingStartedAt = 0;
  private torchTimer: unknown;
  private disposed = false;
  private readonly onSignalBound = (message: SignalingMessage) => void this.onSignal(message);
  private readonly unsubscribes: (() => void)[] = [];

  constructor(private readonly deps: StationDeps, readonly displayName?: string) {
    this.timers = deps.timers ?? browserTimers;
    this.timings = { ...rules.session, ...rules.security, ...pairingTimings, ...deps.timings };
    this.log = deps.log ?? categoryLog("nidora.webrtc");
    this.pairs = deps.pairs ?? new MemoryPairStore();
    this.admission = new Admission({
      timers: this.timers,
      helloWaitMs: this.timings.helloWaitMs,
      answerWaitMs: this.timings.admissionAnswerMs,
      open: () => deps.settings.allowAnyViewerWithPin.value,
      lookup: (pairId) => this.pairs.viewer(pairId),
      admit: (admitted) => this.letIn(admitted),
      tell: (peerId, state) => void this.sendSignal("admission", peerId, { state })
        .catch((e) => this.log(`Admission signal failed: ${errorText(e)}`)),
      log: this.log,
    });
    this.detection = new StationDetection({
      timers: this.timers,
      timings: this.timings,
      live: () => this.status.value === "connected" && deps.settings.cryAlertsEnabled.value,
      localStream: () => this.localStream.value,
      statsSource: () => this.firstPeerConnection(),
      tellViewers: (payload) => this.sendSignal("cryAlert", undefined, payload),
      reportToRelay: (reason) => this.pin ? deps.reportMotionAlert(reason, this.pin, displayName) : Promise.resolve(true),
      talkBackLevel: deps.talkBackLevel,
      onTalkBackLevel: (heard) => (this.talkBackHeard.value = heard),
      log: this.log,
    });
    deps.relay.addListener(this.onSignalBound);
    this.unsubscribes.push(deps.settings.videoQuality.subscribe(() => void this.applyEncodingToAll()));
  }

  get peerId(): string { return this.deps.relay.peerId; }

  // Captures first: a refused camera is the caller's error, before any room is opened.
  async startSession(existingPin: string | undefined): Promise<void> {
    this.pin = existingPin && /^\d{6}$/.test(existingPin) ? existingPin : newStationPin();
    await this.ensureLocalStream();
    this.setStatus("waitingPeer");
    await this.deps.relay.connect();
    await this.refreshRemembered();
    await this.deps.relay.joinRoom("baby", this.pin);
    this.detection.start();
  }

  async hangUp(): Promise<void> {
    try {
      await this.deps.relay.send({ type: "hangup", roomId: this.pin ?? "" });
    } catch (error) {
      this.log(`Hangup signal failed: ${errorText(error)}`);
    }
    this.closeAll();
    await this.deps.relay.disconnect();
    this.setStatus("idle");
  }

  dispose(): void {
    this.disposed = true;
    this.admission.dispose();
    this.closeAll();
    this.deps.relay.removeListener(this.onSignalBound);
    for (const unsubscribe of this.unsubscribes) unsubscribe();
    void this.deps.relay.disconnect();
  }

  // ---- the station's own controls ----

  async setDisplayMode(mode: DisplayMode, broadcast = true): Promise<void> {
    this.displayMode.value = mode;
    if (broadcast && this.pin) await this.sendSignal("displayMode", undefined, { mode });
  }

  async setTorch(on: boolean): Promise<void> {
    this.cancelTorchTimer();
    const track = this.localStream.value?.getVideoTracks()[0];
    const trackOk = await setTrackTorch(track, on);
    this.log(`Torch on=${on} track=${trackOk} front=${this.frontCamera.value}`);
    this.torchOn.value = on && trackOk;
    if (this.torchOn.value) this.torchTimer = this.timers.setTimeout(() => void this.setTorch(false), this.timings.torchAutoOffMs);
    if (this.pin) await this.sendSignal("torch", undefined, { active: this.torchOn.value });
  }

  async switchCamera(): Promise<void> {
    const stream = this.localStream.value;
    if (!stream) return;
    if (this.torchOn.value) await this.setTorch(false);
    const front = !this.frontCamera.value;
    const video = captureConstraints(this.deps.settings.videoQuality.value, front).video;
    const fresh = (await this.deps.capture({ audio: false, video })).getVideoTracks()[0];
    if (!fresh) return;
    const old = stream.getVideoTracks()[0];
    for (const link of this.links.values()) {
      for (const sender of link.pc.getSenders()) if (sender.track?.kind === "video") await sender.replaceTrack(fresh);
    }
    if (old) {
      stream.removeTrack(old);
      old.stop();
    }
    stream.addTrack(fresh);
    batch(() => {
      this.frontCamera.value = front;
      this.torchAvailable.value = trackHasTorch(fresh);
      // A new stream object, so previews bind the new track.
      this.localStream.value = new MediaStream(stream.getTracks());
    });
    this.log(`Camera switched: front=${front}`);
    if (this.pin) await this.sendSignal("switchCamera", undefined, { front });
  }

  // A mobile browser may end the capture of a hidden page: back in front, the ended tracks are
  // captured again and put on every viewer's senders, with no new offer.
  async recoverCapture(): Promise<void> {
    const stream = this.localStream.value;
    if (!stream || !stream.getTracks().some((t) => t.readyState === "ended")) return;
    const fresh = await this.deps.capture(captureConstraints(this.deps.settings.videoQuality.value, this.frontCamera.value));
    for (const link of this.links.values()) {
      for (const sender of link.pc.getSenders()) {
        const kind = sender.track?.kind;
        const track = fresh.getTracks().find((t) => t.kind === kind);
        if (track) await sender.replaceTrack(track);
      }
    }
    for (const track of stream.getTracks()) track.stop();
    batch(() => {
      this.localStream.value = fresh;
      this.torchOn.value = false;
      this.torchAvailable.value = trackHasTorch(fresh.getVideoTracks()[0]);
    });
    this.log("Capture recovered after the page was hidden");
  }

  // The page's own state (hidden, battery) for every viewer, now and for each that joins.
  async setPageState(state: StationPageState): Promise<void> {
    this.pageState.value = state;
    if (this.pin && this.links.size > 0) await this.sendSignal(stationStateType, undefined, { ...state });
  }

  // ---- signals ----

  async onSignal(message: SignalingMessage): Promise<void> {
    if (this.disposed || this.pin === undefined) return;
    if (message.roomId !== "" && message.roomId !== this.pin) return;
    if (message.fromPeerId === undefined || message.fromPeerId === this.peerId) return;
    // Only viewers steer a station; another station in the room is nothing to answer.
    if (message.fromRole !== "parent") return;
    const from = message.fromPeerId;
    const payload = message.payload;
    if (controlTypes.includes(message.type) && !this.admission.isAdmitted(from)) {
      this.log(`Ignoring ${message.type} from ${from}: not let in`);
      return;
    }
    try {
      switch (message.type) {
        case "ready": {
          const viewer = typeof payload?.parentPeerId === "string" ? payload.parentPeerId : from;
          if (await this.admission.onReady(viewer)) await this.handleReady(viewer);
          break;
        }
        case "hello":
          await this.admission.onHello(from, helloFrom(payload));
          break;
        case "offer":
          await this.handleOffer(from, payload);
          break;
        case "answer":
          await this.handleAnswer(from, payload);
          break;
        case "ice":
          await this.handleRemoteIce(from, payload);
          break;
        case "videoQuality": {
          const link = this.links.get(from);
          const quality = payload?.quality;
          if (link && videoQualities.includes(quality as VideoQuality)) {
            link.requestedQuality = quality as VideoQuality;
            await this.applyEncodingTo(from);
          }
          break;
        }
        case "torch":
          await this.setTorch(payloadBool(payload?.active));
          break;
        case "displayMode": {
          const mode = payload?.mode;
          await this.setDisplayMode(displayModes.includes(mode as DisplayMode) ? (mode as DisplayMode) : "normal");
          break;
        }
        case "switchCamera":
          await this.switchCamera();
          break;
        case "recording":
        case "recordingParentLocal":
          await this.handleRecording(from, message.type, payload);
          break;
        case "hangup":
          await this.viewerLeft(from);
          break;
        default:
          break;
      }
    } catch (error) {
      this.log(`Signal handling failed: ${errorText(error)} while handling ${message.type} from ${from}`);
    }
  }

  // ---- letting viewers in ----

  allowViewer(peerId: string): Promise<void> { return this.admission.allow(peerId); }
  denyViewer(peerId: string): void { this.admission.deny(peerId); }

  // Forgets a remembered viewer; its live connection ends too.
  async removeViewer(pairId: string): Promise<void> {
    await this.pairs.removeViewer(pairId);
    await this.refreshRemembered();
    for (const [peerId, link] of [...this.links]) {
      if (link.pairId === pairId) await this.shutOut(peerId, "removed");
    }
  }

  private async refreshRemembered(): Promise<void> {
    try {
      const viewers = await this.pairs.viewers();
      this.rememberedViewers.value = viewers.sort((a, b) => b.lastSeenMs - a.lastSeenMs);
    } catch (error) {
      this.log(`Remembered viewers not read: ${errorText(error)}`);
    }
  }

  private async letIn(admitted: Admitted): Promise<void> {
    this.log(`Letting in ${admitted.peerId} (${admitted.by})`);
    const existing = this.links.get(admitted.peerId);
    if (existing && !existing.entrant) this.disposeLink(admitted.peerId);
    this.ensureLink(admitted.peerId, admitted);
    await this.createAndSendOffer(admitted.peerId, false);
    await this.sendRecordingState(admitted.peerId);
    const state = this.pageState.value;
    if (state.pageHidden || state.battery) await this.sendSignal(stationStateType, admitted.peerId, { ...state });
  }

  private connectionIdentity(viewer: string, pc: RTCPeerConnection): ConnectionIdentity | undefined {
    const stationFingerprint = sdpFingerprint(pc.localDescription?.sdp);
    const viewerFingerprint = sdpFingerprint(pc.remoteDescription?.sdp);
    if (!stationFingerprint || !viewerFingerprint) return undefined;
    return { stationPeerId: this.peerId, viewerPeerId: viewer, stationFingerprint, viewerFingerprint };
  }

  private onPairingVerdict(peerId: string, link: ViewerLink, verdict: PairingVerdict): void {
    if (this.links.get(peerId) !== link) return;
    this.log(`Pairing[${peerId}]: ${verdict}`);
    this.updateNotes();
    if (verdict === "failed") {
      const name = link.entrant?.hello.name ?? unknownDeviceName;
      this.identityFailures.value = [...this.identityFailures.value, name];
      this.deps.eventLog?.add("identityCheckFailed", name, this.pin);
      void this.shutOut(peerId, "identity");
    } else if (verdict === "verified") {
      void this.releaseMedia(peerId, link).catch((e) => this.log(`Media release failed: ${errorText(e)}`));
    }
  }

  // The proved viewer gets the current tracks on the senders that waited for them.
  private async releaseMedia(peerId: string, link: ViewerLink): Promise<void> {
    const held = link.held ?? [];
    link.held = undefined;
    const stream = this.localStream.value;
    for (const { sender, kind } of held) {
      const track = stream?.getTracks().find((t) => t.kind === kind);
      if (track) await sender.replaceTrack(track);
    }
    await this.applyEncodingTo(peerId);
    const remembered = link.entrant?.remembered;
    if (remembered) {
      await this.pairs.saveViewer({ ...remembered, lastSeenMs: Date.now() });
      await this.refreshRemembered();
    }
  }

  // Ends one viewer's connection for good: a hang-up addressed to it, nothing answered afterwards.
  private async shutOut(peerId: string, why: string): Promise<void> {
    this.log(`Shutting out ${peerId}: ${why}`);
    if (why === "identity") this.admission.block(peerId);
    else this.admission.forget(peerId);
    try {
      await this.sendSignal("hangup", peerId, undefined);
    } catch (error) {
      this.log(`Hangup signal failed: ${errorText(error)}`);
    }
    await this.viewerLeft(peerId);
  }

  private updateNotes(): void {
    this.viewerNotes.value = [...this.links].filter(([, l]) => l.entrant).map(([peerId, l]) => ({
      peerId, name: l.entrant!.hello.name, verdict: l.pairing.verdict.value, code: l.pairing.code.value,
    }));
  }

  private async handleReady(target: string): Promise<void> {
    const existing = this.links.get(target);
    if (existing && (existing.offerAwaitingAnswer || existing.restartUnsettled)) {
      this.log(`Ready from ${target}: the offer already made answers it`);
    } else {
      // A re-join on a negotiated connection that is down is the viewer's repair: only new ICE
      // credentials can bring it back.
      const repair = !!existing && !existing.connected && existing.pc.remoteDescription !== null;
      await this.createAndSendOffer(target, repair);
    }
    await this.sendRecordingState(target);
    const state = this.pageState.value;
    if (state.pageHidden || state.battery) await this.sendSignal(stationStateType, target, { ...state });
  }

  private async handleOffer(from: string, payload: Payload | undefined): Promise<void> {
    const link = this.ensureLink(from);
    link.remoteDescriptionSet = false;
    await link.pc.setRemoteDescription({ type: requireText(payload, "type") as RTCSdpType, sdp: requireText(payload, "sdp") });
    link.remoteDescriptionSet = true;
    await this.flushPendingIce(link);
    const answer = await link.pc.createAnswer();
    await link.pc.setLocalDescription(answer);
    link.pairing.identityKnown();
    await this.sendSignal("answer", from, { sdp: answer.sdp ?? "", type: answer.type });
  }

  private async handleAnswer(from: string, payload: Payload | undefined): Promise<void> {
    const link = this.links.get(from);
    if (!link || !link.offerAwaitingAnswer) {
      this.log(`Ignoring an answer from ${from}: no offer waits for one`);
      return;
    }
    link.remoteDescriptionSet = false;
    await link.pc.setRemoteDescription({ type: requireText(payload, "type") as RTCSdpType, sdp: requireText(payload, "sdp") });
    link.offerAwaitingAnswer = false;
    link.remoteDescriptionSet = true;
    link.pairing.identityKnown();
    await this.flushPendingIce(link);
  }

  private async handleRemoteIce(from: string, payload: Payload | undefined): Promise<void> {
    const candidate: RTCIceCandidateInit = {
      candidate: typeof payload?.candidate === "string" ? payload.candidate : "",
      sdpMid: typeof payload?.sdpMid === "string" ? payload.sdpMid : null,
      sdpMLineIndex: typeof payload?.sdpMLineIndex === "number" ? payload.sdpMLineIndex : null,
    };
    const link = this.links.get(from);
    if (!link || !link.remoteDescriptionSet) {
      // Candidates that arrive before their description wait for it.
      this.ensureLink(from).pendingIce.push(candidate);
      return;
    }
    try {
      await link.pc.addIceCandidate(candidate);
    } catch (error) {
      this.log(`ICE addCandidate failed: ${errorText(error)}`);
    }
  }

  private async flushPendingIce(link: ViewerLink): Promise<void> {
    for (const candidate of link.pendingIce.splice(0)) {
      try {
        await link.pc.addIceCandidate(candidate);
      } catch (error) {
        this.log(`ICE flush failed: ${errorText(error)}`);
      }
    }
  }

  // A viewer that records the picture on its side: the station shows it and tells every viewer.
  private async handleRecording(from: string, type: PeerSignalType, payload: Payload | undefined): Promise<void> {
    const active = payloadBool(payload?.active);
    const onStation = type === "recording" && payload?.sink !== "parentLocal" && payload?.recordOnBaby !== false;
    if (onStation) {
      // This station cannot record itself (its offer says so): the viewer hears it failed.
      await this.sendSignal("recording", from, { ...this.recordingPayload(), error: "recording_unavailable" });
      return;
    }
    if (active) {
      if (this.recordingOwner !== undefined && this.recordingOwner !== from) {
        await this.sendSignal("recording", from, { ...this.recordingPayload(), error: "recording_busy" });
        return;
      }
      this.recordingOwner = from;
      this.recordingStartedAt = Date.now();
      if (typeof payload?.quality === "string") this.recordingQuality = payload.quality;
    } else {
      if (this.recordingOwner !== from) return;
      this.recordingOwner = undefined;
    }
    this.recordedByViewer.value = this.recordingOwner !== undefined;
    await this.sendRecordingState(undefined);
  }

  private recordingPayload(): Payload {
    const active = this.recordingOwner !== undefined;
    const state: Payload = {
      active, quality: this.recordingQuality, sink: active ? "parentLocal" : "baby",
      elapsedMs: active ? Date.now() - this.recordingStartedAt : 0, segment: 0,
    };
    if (this.recordingOwner !== undefined) state.ownerPeerId = this.recordingOwner;
    return state;
  }

  private async sendRecordingState(to: string | undefined): Promise<void> {
    try {
      await this.sendSignal("recording", to, this.recordingPayload());
    } catch (error) {
      this.log(`Recording state send failed: ${errorText(error)}`);
    }
  }

  private async viewerLeft(peerId: string): Promise<void> {
    this.admission.forget(peerId);
    this.disposeLink(peerId);
    if (this.recordingOwner === peerId) {
      this.recordingOwner = undefined;
      this.recordedByViewer.value = false;
      await this.sendRecordingState(undefined);
    }
    this.updateStatus();
  }

  // ---- the exchange ----

  private async ensureLocalStream(): Promise<MediaStream> {
    if (this.localStream.value) return this.localStream.value;
    const stream = await this.deps.capture(captureConstraints(this.deps.settings.videoQuality.value, this.frontCamera.value));
    batch(() => {
      this.localStream.value = stream;
      this.torchAvailable.value = trackHasTorch(stream.getVideoTracks()[0]);
    });
    return stream;
  }

  private ensureLink(peerId: string, entrant?: Admitted): ViewerLink {
    const existing = this.links.get(peerId);
    if (existing) return existing;
    const pc = this.deps.createPeerConnection({ iceServers: this.deps.iceServers ?? [], iceTransportPolicy: "all", iceCandidatePoolSize: 4 });
    const channel = pc.createDataChannel(pairingChannelLabel, pairingChannelInit);
    const remembered = entrant?.remembered;
    const pairing: StationPairing = new StationPairing({
      channel, identity: () => this.connectionIdentity(peerId, pc), timers: this.timers, proofWaitMs: this.timings.proofWaitMs,
      log: this.log, onVerdict: (verdict) => this.onPairingVerdict(peerId, link, verdict),
    }, {
      remembered,
      offerPair: !!entrant && !remembered && entrant.hello.pairing,
      viewerName: entrant?.hello.name ?? unknownDeviceName,
      keep: async (viewer) => {
        await this.pairs.saveViewer(viewer);
        link.pairId = viewer.pairId;
        await this.refreshRemembered();
      },
    });
    const link: ViewerLink = {
      pc, connected: false, remoteDescriptionSet: false, pendingIce: [], offerAwaitingAnswer: false, restartUnsettled: false,
      holdLocalIce: false, heldLocalIce: [], requestedQuality: undefined, connectTimer: undefined, debounceTimer: undefined,
      reconnect: new ReconnectionManager(() => this.createAndSendOffer(peerId, true), this.timers,
        this.timings.reconnectFirstDelayMs, this.timings.reconnectMaxDelayMs, this.log),
      entrant, pairing, held: remembered ? [] : undefined, pairId: remembered?.pairId,
    };
    this.links.set(peerId, link);
    pairing.code.subscribe(() => this.updateNotes());
    pc.onicecandidate = (event) => {
      const candidate = event.candidate;
      if (!candidate || !candidate.candidate) return;
      const init = { candidate: candidate.candidate, sdpMid: candidate.sdpMid, sdpMLineIndex: candidate.sdpMLineIndex };
      if (link.holdLocalIce) link.heldLocalIce.push(init);
      else this.sendCandidate(peerId, init);
    };
    pc.ontrack = (event) => {
      if (event.track.kind !== "audio") return;
      this.deps.playTalkBack?.(event.streams[0] ?? new MediaStream([event.track]));
    };
    pc.oniceconnectionstatechange = () => this.onIceState(peerId, link, pc.iceConnectionState);
    return link;
  }

  private sendCandidate(peerId: string, candidate: RTCIceCandidateInit): void {
    this.sendSignal("ice", peerId, { ...candidate }).catch((error) => this.log(`ICE send failed: ${errorText(error)}`));
  }

  private async createAndSendOffer(peerId: string, iceRestart: boolean): Promise<void> {
    const stream = await this.ensureLocalStream();
    const link = this.ensureLink(peerId);
    if (iceRestart) link.restartUnsettled = true;
    if (!link.connected) {
      if (this.viewers.value === 0) this.setStatus(iceRestart ? "reconnecting" : "negotiating");
      this.armConnectTimeout(peerId, link);
    }
    const pc = link.pc;
    if (pc.getSenders().length === 0) {
      // The picture only goes out. The station's own sound line stays open both ways: our media
      // engine as a viewer puts its microphone on the first audio line it may send on.
      for (const track of stream.getTracks()) {
        const init: RTCRtpTransceiverInit = { direction: track.kind === "video" ? "sendonly" : "sendrecv", streams: [stream] };
        if (link.held) link.held.push({ sender: pc.addTransceiver(track.kind, init).sender, kind: track.kind });
        else pc.addTransceiver(track, init);
      }
      // The talk-back line: the viewer's microphone answers on it.
      pc.addTransceiver("audio", { direction: "recvonly" });
    }
    await this.applyEncodingTo(peerId);
    link.holdLocalIce = true;
    try {
      const offer = await pc.createOffer({ iceRestart });
      await pc.setLocalDescription(offer);
      if (this.links.get(peerId) !== link) return;
      link.offerAwaitingAnswer = true;
      if (iceRestart) link.remoteDescriptionSet = false;
      await this.sendSignal("offer", peerId, {
        sdp: offer.sdp ?? "", type: offer.type, controls: { torch: this.torchAvailable.value, recording: false },
      });
    } finally {
      link.holdLocalIce = false;
      for (const candidate of link.heldLocalIce.splice(0)) this.sendCandidate(peerId, candidate);
    }
  }

  private onIceState(peerId: string, link: ViewerLink, state: RTCIceConnectionState): void {
    if (this.links.get(peerId) !== link) return;
    this.log(`ICE[${peerId}]: ${state}`);
    switch (state) {
      case "connected":
      case "completed":
        this.cancel(link, "connectTimer");
        this.cancel(link, "debounceTimer");
        link.connected = true;
        link.pairing.iceConnected();
        link.restartUnsettled = false;
        link.reconnect.disarm();
        void this.applyEncodingTo(peerId);
        break;
      case "disconnected":
        link.connected = false;
        this.cancel(link, "debounceTimer");
        link.debounceTimer = this.timers.setTimeout(() => {
          link.debounceTimer = undefined;
          if (!link.connected && this.links.get(peerId) === link) link.reconnect.arm("disconnected");
        }, this.timings.disconnectDebounceMs);
        break;
      case "failed":
        link.connected = false;
        link.reconnect.arm("failed");
        break;
      default:
        break;
    }
    this.updateStatus();
  }

  private armConnectTimeout(peerId: string, link: ViewerLink): void {
    this.cancel(link, "connectTimer");
    link.connectTimer = this.timers.setTimeout(() => {
      link.connectTimer = undefined;
      if (this.links.get(peerId) !== link || link.connected) return;
      this.log(`ICE[${peerId}]: connect timeout - restarting`);
      link.reconnect.arm("ice-connect-timeout");
    }, this.timings.iceConnectTimeoutMs);
  }

  private cancel(link: ViewerLink, timer: "connectTimer" | "debounceTimer"): void {
    if (link[timer] !== undefined) this.timers.clearTimeout(link[timer]);
    link[timer] = undefined;
  }

  private async applyEncodingTo(peerId: string): Promise<void> {
    const link = this.links.get(peerId);
    if (!link) return;
    const setting = this.deps.settings.videoQuality.value;
    const quality = effectiveQuality(link.requestedQuality, setting);
    const encoding = encodingFor(quality, setting);
    try {
      for (const sender of link.pc.getSenders()) {
        if (sender.track?.kind === "video") await applyEncoding(sender, encoding);
      }
      this.log(`Video quality[${peerId}]: ${quality} (scale ${encoding.scaleResolutionDownBy})`);
    } catch (error) {
      this.log(`Failed to apply video quality: ${errorText(error)}`);
    }
  }

  private async applyEncodingToAll(): Promise<void> {
    for (const id of [...this.links.keys()]) await this.applyEncodingTo(id);
  }

  private disposeLink(peerId: string): void {
    const link = this.links.get(peerId);
    if (!link) return;
    this.links.delete(peerId);
    link.reconnect.disarm();
    this.cancel(link, "connectTimer");
    this.cancel(link, "debounceTimer");
    link.pc.onicecandidate = null;
    link.pc.ontrack = null;
    link.pc.oniceconnectionstatechange = null;
    link.pairing.dispose();
    link.pc.close();
    this.updateNotes();
    if (this.links.size === 0) this.deps.playTalkBack?.(undefined);
  }

  private closeAll(): void {
    for (const id of [...this.links.keys()]) this.disposeLink(id);
    this.detection.stop();
    this.cancelTorchTimer();
    for (const track of this.localStream.value?.getTracks() ?? []) track.stop();
    batch(() => {
      this.localStream.value = undefined;
      this.viewers.value = 0;
      this.recordedByViewer.value = false;
      this.talkBackHeard.value = false;
    });
    this.recordingOwner = undefined;
  }

  private firstPeerConnection(): RTCPeerConnection | undefined {
    for (const link of this.links.values()) if (link.connected) return link.pc;
    return undefined;
  }

  // Connected while any viewer is; otherwise repairing or negotiating while any link exists.
  private updateStatus(): void {
    const links = [...this.links.values()];
    const connected = links.filter((l) => l.connected).length;
    this.viewers.value = connected;
    if (connected > 0) this.setStatus("connected");
    else if (links.some((l) => l.reconnect.isArmed || l.restartUnsettled)) this.setStatus("reconnecting");
    else if (links.length > 0) this.setStatus("negotiating");
    else if (this.status.value !== "idle") this.setStatus("waitingPeer");
  }

  private setStatus(status: MonitorStatus): void {
    this.status.value = status;
  }

  private cancelTorchTimer(): void {
    if (this.torchTimer !== undefined) this.timers.clearTimeout(this.torchTimer);
    this.torchTimer = undefined;
  }

  // What the station tells "every viewer" goes to each viewer it let in, never to the room, where
  // a peer that only knows the PIN would hear it.
  private async sendSignal(type: PeerSignalType | typeof stationStateType, to: string | undefined, payload: Payload | undefined): Promise<void> {
    if (to === undefined) {
      for (const peerId of this.admission.admittedPeers()) await this.sendSignal(type, peerId, payload);
      return;
    }
    const message: SignalingMessage = { type: type as PeerSignalType, roomId: this.pin ?? "", fromRole: "baby" };
    if (to !== undefined) message.toPeerId = to;
    if (payload !== undefined) message.payload = payload;
    await this.deps.relay.send(message);
  }
}

function requireText(payload: Payload | undefined, key: string): string {
  const value = payload?.[key];
  if (typeof value !== "string") throw new Error(`payload "${key}" is not a string`);
  return value;
}
