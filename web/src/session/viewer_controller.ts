import { batch, signal } from "@preact/signals";
import { rules } from "../shared";
import { categoryLog, errorText, type Log } from "../log";
import { type Payload, type PeerSignalType, type SignalingMessage } from "../signaling/message";
import type { RelayClient } from "../signaling/relay_client";
import type { EventLog } from "../security/event_log";
import { browserTimers, type SecurityMode, type Timers } from "../security/security_mode";
import type { Settings } from "../settings/settings";
import { pathLabel, type StatsReport } from "./connection_path";
import { ConnectionLostAlarm } from "./connection_lost_alarm";
import { stationControlsFrom, type StationControls } from "./station_controls";
import { ReconnectionManager } from "./reconnection_manager";
import { TalkBack, type Microphone } from "./talk_back";
import { sdpFingerprint, type ConnectionIdentity } from "../pairing/pairing_crypto";
import { pairingChannelInit, pairingChannelLabel, ViewerPairing, type PairingVerdict } from "../pairing/pairing_side";
import { MemoryPairStore, type PairStore, type RoomPair } from "../pairing/pair_store";
import { pairingTimings, type PairingTimings } from "../pairing/pairing_rules";

export { MicrophoneRefused, type Microphone } from "./talk_back";

export type MonitorStatus = "idle" | "waitingPeer" | "negotiating" | "connected" | "reconnecting" | "error";
export type DisplayMode = "normal" | "black" | "nightLight";
// Why an attempt ended for good: nothing retries it, a person starts again.
export type AttemptEnd = "cameraDeclined" | "cameraAnswerExpired" | "identityCheckFailed";
const displayModes = rules.enums.displayMode as DisplayMode[];

export interface ViewerDeps {
  relay: RelayClient;
  createPeerConnection: (configuration: RTCConfiguration) => RTCPeerConnection;
  microphone: Microphone;
  settings: Settings;
  securityMode: SecurityMode;
  eventLog: EventLog;
  iceServers?: RTCIceServer[];
  timers?: Timers;
  timings?: Partial<typeof rules.session & typeof rules.security & PairingTimings>;
  log?: Log;
  pairs?: PairStore;
  // The name a station shows when it asks whether to let this viewer in.
  deviceName?: string;
}

interface PeerLink {
  pc: RTCPeerConnection;
  connected: boolean;
  remoteDescriptionSet: boolean;
  pendingIce: RTCIceCandidateInit[];
  pairing: ViewerPairing;
  // The station's picture, held back until the pairing allows it.
  stream: MediaStream | undefined;
}

// One live session with one camera station: the viewer's side of the exchange, its controls,
// talk-back, the path label, recovery and alerts. A station sees exactly what the app's viewer sends.
export class ViewerController {
  readonly status = signal<MonitorStatus>("idle");
  readonly remoteStream = signal<MediaStream | undefined>(undefined);
  readonly torchOn = signal(false);
  readonly displayMode = signal<DisplayMode>("normal");
  readonly frontCamera = signal(false);
  readonly talking = signal(false);
  readonly connectionPath = signal("");
  readonly securityAlertActive = signal(false);
  readonly securityAlertReason = signal<string | undefined>(undefined);
  readonly babyPeerId = signal<string | undefined>(undefined);
  readonly stationControls = signal<StationControls>(stationControlsFrom(undefined));
  // What a web station says of its page: hidden (no live picture), its battery where known.
  readonly stationPageHidden = signal(false);
  readonly stationBattery = signal<{ level: number; charging: boolean } | undefined>(undefined);
  // The station is asking a person whether to let this viewer in.
  readonly awaitingApproval = signal(false);
  readonly attemptEnded = signal<AttemptEnd | undefined>(undefined);
  readonly pairingVerdict = signal<PairingVerdict>("pending");
  readonly pairingCode = signal<string | undefined>(undefined);
  pin: string | undefined;
  private roomPair: RoomPair | undefined;
  private readonly pairs: PairStore;

  private readonly peers = new Map<string, PeerLink>();
  private readonly relay: RelayClient;
  private readonly timers: Timers;
  private readonly timings: typeof rules.session & typeof rules.security & PairingTimings;
  private readonly log: Log;
  private readonly reconnect: ReconnectionManager;
  private readonly talkBack: TalkBack;
  private connectTimer: unknown;
  private debounceTimer: unknown;
  private readonly alarm: ConnectionLostAlarm;
  private disposed = false;
  private readonly onSignalBound = (message: SignalingMessage) => void this.onSignal(message);
  private readonly unsubscribes: (() => void)[] = [];

  constructor(private readonly deps: ViewerDeps, readonly displayName?: string) {
    this.relay = deps.relay;
    this.timers = deps.timers ?? browserTimers;
    this.timings = { ...rules.session, ...rules.security, ...pairingTimings, ...deps.timings };
    this.log = deps.log ?? categoryLog("nidora.webrtc");
    this.pairs = deps.pairs ?? new MemoryPairStore();
    this.reconnect = new ReconnectionManager(() => this.performIceRestart(), this.timers,
      this.timings.reconnectFirstDelayMs, this.timings.reconnectMaxDelayMs, this.log);
    this.alarm = new ConnectionLostAlarm({
      timers: this.timers,
      afterMs: this.timings.connectionLostAfterMs,
      ringMs: this.timings.connectionLostRingMs,
      wanted: () => deps.securityMode.state.value === "armed" && deps.settings.connectionLostAlarmEnabled.value,
      onRaised: () => {
        this.log(`Connection lost alarm: ${this.pin ?? ""}`);
        deps.eventLog.add("connectionLost", this.displayName, this.pin);
      },
    });
    this.talkBack = new TalkBack(deps.microphone, this.log);
    this.relay.addListener(this.onSignalBound);
    this.unsubscribes.push(deps.settings.revision.subscribe(() => {
      if (this.pin !== undefined) void this.sendQualityPreference();
    }));
    this.unsubscribes.push(deps.securityMode.state.subscribe((state) => {
      if (state !== "armed") {
        this.clearSecurityAlert();
        this.dismissConnectionLostAlarm();
      }
    }));
  }

  get peerId(): string { return this.relay.peerId; }
  get connectionLostAlarm() { return this.alarm.active; }
  get alarmRings() { return this.alarm.rings; }

  async startSession(pin: string): Promise<void> {
    this.pin = pin;
    this.setStatus("waitingPeer");
    try {
      this.roomPair = await this.pairs.roomPair(pin);
    } catch (error) {
      this.log(`Pair lookup failed: ${errorText(error)}`);
    }
    await this.relay.connect();
    await this.relay.joinRoom("parent", pin);
    this.deps.eventLog.add("connected", this.displayName, pin);
  }

  async hangUp(): Promise<void> {
    await this.leaveRoom();
    this.deps.eventLog.add("disconnected", this.displayName, this.pin);
    batch(() => {
      this.setStatus("idle");
      this.pin = undefined;
      this.securityAlertActive.value = false;
      this.securityAlertReason.value = undefined;
      this.displayMode.value = "normal";
      this.torchOn.value = false;
    });
  }

  dispose(): void {
    this.disposed = true;
    for (const timer of [this.connectTimer, this.debounceTimer]) {
      if (timer !== undefined) this.timers.clearTimeout(timer);
    }
    this.alarm.dispose();
    this.reconnect.disarm();
    this.relay.removeListener(this.onSignalBound);
    for (const unsubscribe of this.unsubscribes) unsubscribe();
    this.closeAllPeers();
    void this.relay.disconnect();
  }

  // ---- controls ----

  async sendQualityPreference(): Promise<void> {
    if (this.pin === undefined) return;
    await this.sendControl("videoQuality", { quality: this.deps.settings.videoQuality.value });
  }

  async setTorch(on: boolean): Promise<void> {
    this.torchOn.value = on;
    await this.sendControl("torch", { active: on });
  }

  async setDisplayMode(mode: DisplayMode): Promise<void> {
    this.displayMode.value = mode;
    await this.sendControl("displayMode", { mode });
  }

  async switchCamera(): Promise<void> {
    await this.sendControl("switchCamera", undefined);
  }

  // Push-to-talk: the first press asks for the microphone; pressing only unmutes after that.
  async setPushToTalk(push: boolean): Promise<void> {
    const baby = this.resolveBabyPeerId();
    const link = baby !== undefined ? this.peers.get(baby) : undefined;
    if (!link || this.pin === undefined) {
      this.talking.value = false;
      return;
    }
    try {
      if (push) {
        await this.talkBack.press();
        this.talking.value = true;
        this.log("PTT on (mic unmuted)");
      } else {
        this.talkBack.release();
        this.talking.value = false;
        this.log("PTT off (mic muted)");
      }
    } catch (error) {
      this.log(`PTT failed: ${errorText(error)}`);
      this.talking.value = false;
      throw error;
    }
  }

  clearSecurityAlert(): void {
    if (!this.securityAlertActive.value && this.securityAlertReason.value === undefined) return;
    batch(() => {
      this.securityAlertActive.value = false;
      this.securityAlertReason.value = undefined;
    });
  }

  async broadcastArmedState(armed: boolean): Promise<void> {
    if (!this.pin) return;
    try {
      await this.relay.send({
        type: "securityArmed", roomId: this.pin, fromRole: "parent",
        payload: { armed, state: armed ? "armed" : "disarmed" },
      });
    } catch (error) {
      this.log(`broadcastArmedState failed: ${errorText(error)}`);
    }
  }

  dismissConnectionLostAlarm(): void {
    this.alarm.dismiss();
  }

  // ---- signal dispatch ----

  private isSignalFromBaby(message: SignalingMessage): boolean {
    if (message.fromRole === "parent") return false;
    if (message.fromRole === "baby") return true;
    const baby = this.babyPeerId.value;
    return baby !== undefined ? message.fromPeerId === baby : message.fromPeerId !== undefined;
  }

  resolveBabyPeerId(): string | undefined {
    if (this.babyPeerId.value !== undefined) return this.babyPeerId.value;
    for (const [id, link] of this.peers) {
      if (link.connected) return (this.babyPeerId.value = id);
    }
    const first = this.peers.keys().next();
    return first.done ? undefined : (this.babyPeerId.value = first.value);
  }

  async onSignal(message: SignalingMessage): Promise<void> {
    if (this.disposed) return;
    if (this.pin !== undefined && message.roomId !== "" && message.roomId !== this.pin) return;
    if (message.fromPeerId !== undefined && message.fromPeerId === this.relay.peerId) return;
    if (message.type === "join" || message.type === "unknown") return;
    const from = message.fromPeerId;
    const payload = message.payload;
    try {
      switch (message.type) {
        case "ready": {
          const baby = typeof payload?.babyPeerId === "string" ? payload.babyPeerId : from;
          if (baby !== undefined) this.babyPeerId.value = baby;
          if (baby !== undefined && message.fromRole !== "parent") await this.sendHello(baby);
          void this.sendQualityPreference().catch((e) => this.log(`Quality preference failed: ${errorText(e)}`));
          break;
        }
        case "offer":
          if (!this.isSignalFromBaby(message)) {
            this.log(`Ignoring offer from non-baby peer ${from} (role=${message.fromRole})`);
            return;
          }
          if (from !== undefined && this.babyPeerId.value === undefined) this.babyPeerId.value = from;
          await this.handleOffer(from, requirePayload(payload));
          break;
        case "answer":
          if (!this.isSignalFromBaby(message)) {
            this.log(`Ignoring answer from non-baby peer ${from}`);
            return;
          }
          await this.handleAnswer(from, requirePayload(payload));
          break;
        case "ice":
          if (!this.isSignalFromBaby(message)) return;
          await this.handleRemoteIce(from, requirePayload(payload));
          break;
        case "cryAlert":
          this.onCryAlert(payload?.active === true,
            typeof payload?.reason === "string" ? payload.reason : "sound");
          break;
        case "torch":
          if (message.fromRole === "baby") this.torchOn.value = payload?.active === true;
          break;
        case "displayMode":
          if (message.fromRole === "baby") {
            const mode = payload?.mode;
            this.displayMode.value = displayModes.includes(mode as DisplayMode) ? (mode as DisplayMode) : "normal";
          }
          break;
        case "switchCamera":
          if (message.fromRole === "baby" && typeof payload?.front === "boolean") this.frontCamera.value = payload.front;
          break;
        case "hangup":
          if (from !== undefined) this.disposePeer(from);
          if (this.peers.size === 0) this.setStatus("waitingPeer");
          break;
        case "error":
          this.setStatus("error");
          break;
        case "admission":
          if (this.isSignalFromBaby(message)) this.onAdmission(payload?.state);
          break;
        case "stationState":
          if (message.fromRole === "baby" && this.isSignalFromBaby(message)) this.applyStationPage(payload);
          break;
        default:
          break; // signals of a station's own concern (recording, armed state) need nothing here
      }
    } catch (error) {
      this.log(`Signal handling failed: ${errorText(error)}\n${error instanceof Error ? error.stack ?? "" : ""}`);
      this.setStatus("error");
    }
  }

  private applyStationPage(payload: Payload | undefined): void {
    const battery = payload?.battery;
    const level = typeof battery === "object" && battery !== null ? (battery as Payload).level : undefined;
    batch(() => {
      this.stationPageHidden.value = payload?.pageHidden === true;
      this.stationBattery.value = typeof level === "number" && Number.isFinite(level)
        ? { level: Math.max(0, Math.min(100, Math.round(level))), charging: (battery as Payload).charging === true }
        : undefined;
    });
  }

  private onCryAlert(active: boolean, reason: string): void {
    if (!active) {
      this.clearSecurityAlert();
      return;
    }
    if (this.status.value !== "connected" || this.deps.securityMode.state.value !== "armed" ||
        !this.deps.settings.cryAlertsEnabled.value) return;
    batch(() => {
      this.securityAlertActive.value = true;
      this.securityAlertReason.value = reason;
    });
    this.deps.eventLog.add(reason === "motion" ? "motion" : "sound", this.displayName, this.pin);
    navigator.vibrate?.(200);
  }

  // ---- the exchange ----

  private ensurePeer(peerId: string): PeerLink {
    const existing = this.peers.get(peerId);
    if (existing) return existing;
    const pc = this.deps.createPeerConnection({
      iceServers: this.deps.iceServers ?? [],
      iceTransportPolicy: "all",
      iceCandidatePoolSize: 4,
    });
    const channel = pc.createDataChannel(pairingChannelLabel, pairingChannelInit);
    const pin = this.pin ?? "";
    const pairing = new ViewerPairing({
      channel, identity: () => this.connectionIdentity(peerId, pc), timers: this.timers, proofWaitMs: this.timings.proofWaitMs, log: this.log,
      onVerdict: (verdict) => this.onPairingVerdict(peerId, link, verdict),
    }, this.roomPair, async (pair) => {
      await this.pairs.saveRoomPair(pin, pair);
      this.roomPair = pair;
    });
    const link: PeerLink = { pc, connected: false, remoteDescriptionSet: false, pendingIce: [], pairing, stream: undefined };
    this.peers.set(peerId, link);
    pairing.code.subscribe((code) => { if (this.peers.get(peerId) === link) this.pairingCode.value = code; });
    pc.onicecandidate = (event) => {
      const candidate = event.candidate;
      if (!candidate || !candidate.candidate) return;
      this.log(`ICE local[${peerId}]: ${candidate.candidate}`);
      this.relay.send({
        type: "ice", roomId: this.pin ?? "", fromRole: "parent", toPeerId: peerId,
        payload: { candidate: candidate.candidate, sdpMid: candidate.sdpMid, sdpMLineIndex: candidate.sdpMLineIndex },
      }).catch((error) => this.log(`ICE send failed: ${errorText(error)}`));
    };
    pc.ontrack = (event) => {
      const stream = event.streams[0];
      if (!stream || stream.getVideoTracks().length === 0) return;
      link.stream = stream;
      if (link.pairing.pictureAllowed) this.remoteStream.value = stream;
    };
    pc.oniceconnectionstatechange = () => this.onIceState(peerId, link, pc.iceConnectionState);
    return link;
  }

  private onIceState(peerId: string, link: PeerLink, state: RTCIceConnectionState): void {
    if (this.peers.get(peerId) !== link) return;
    this.log(`ICE[${peerId}]: ${state}`);
    switch (state) {
      case "connected":
      case "completed":
        this.cancelTimer("debounceTimer");
        this.cancelTimer("connectTimer");
        link.connected = true;
        link.pairing.iceConnected();
        this.setStatus("connected");
        this.reconnect.disarm();
        void this.refreshConnectionPath(link.pc, 0);
        this.timers.setTimeout(() => {
          if (this.status.value === "connected" && this.connectionPath.value === "") void this.refreshConnectionPath(link.pc, 0);
        }, this.timings.pathRecheckMs);
        void this.sendQualityPreference().catch((e) => this.log(`Quality preference failed: ${errorText(e)}`));
        break;
      case "failed":
        this.cancelTimer("debounceTimer");
        link.connected = false;
        this.setStatus("reconnecting");
        this.reconnect.arm(state);
        break;
      case "disconnected":
        link.connected = false;
        this.alarm.onStationQuiet();
        this.scheduleDisconnectReconnect(state);
        break;
      case "checking":
        this.armIceConnectTimeout(peerId);
        break;
      default:
        break;
    }
  }

  private async handleOffer(from: string | undefined, payload: Payload): Promise<void> {
    if (from === undefined || this.attemptEnded.value) return;
    this.awaitingApproval.value = false;
    this.stationControls.value = stationControlsFrom(payload);
    const wasConnected = this.peers.get(from)?.connected === true;
    if (!wasConnected) this.setStatus("negotiating");
    const link = this.ensurePeer(from);
    if (!wasConnected) this.armIceConnectTimeout(from);
    const sdp = requireText(payload, "sdp");
    await link.pc.setRemoteDescription({ type: requireText(payload, "type") as RTCSdpType, sdp });
    link.remoteDescriptionSet = true;
    await this.flushPendingIce(link);
    await this.talkBack.attach(link.pc, sdp);
    const answer = await link.pc.createAnswer();
    await link.pc.setLocalDescription(answer);
    link.pairing.identityKnown();
    await this.relay.send({
      type: "answer", roomId: this.pin ?? "", fromRole: "parent", toPeerId: from,
      payload: { sdp: answer.sdp ?? "", type: answer.type },
    });
  }

  private async handleAnswer(from: string | undefined, payload: Payload): Promise<void> {
    if (from === undefined) return;
    const link = this.ensurePeer(from);
    await link.pc.setRemoteDescription({ type: requireText(payload, "type") as RTCSdpType, sdp: requireText(payload, "sdp") });
    link.remoteDescriptionSet = true;
    await this.flushPendingIce(link);
  }

  private async handleRemoteIce(from: string | undefined, payload: Payload): Promise<void> {
    if (from === undefined) return;
    const link = this.ensurePeer(from);
    const candidate: RTCIceCandidateInit = {
      candidate: typeof payload.candidate === "string" ? payload.candidate : "",
      sdpMid: typeof payload.sdpMid === "string" ? payload.sdpMid : null,
      sdpMLineIndex: typeof payload.sdpMLineIndex === "number" ? Math.trunc(payload.sdpMLineIndex) : null,
    };
    if (!link.remoteDescriptionSet) {
      link.pendingIce.push(candidate);
      this.log(`ICE remote[${from}]: buffered (${link.pendingIce.length})`);
      return;
    }
    try {
      await link.pc.addIceCandidate(candidate);
      this.log(`ICE remote[${from}]: ${candidate.candidate}`);
    } catch (error) {
      this.log(`ICE addCandidate failed: ${errorText(error)}`);
    }
  }

  private async flushPendingIce(link: PeerLink): Promise<void> {
    if (!link.remoteDescriptionSet) return;
    const pending = link.pendingIce;
    link.pendingIce = [];
    for (const candidate of pending) {
      try {
        await link.pc.addIceCandidate(candidate);
      } catch (error) {
        this.log(`ICE flush failed: ${errorText(error)}`);
      }
    }
  }

  private disposePeer(peerId: string): void {
    const link = this.peers.get(peerId);
    if (!link) return;
    this.peers.delete(peerId);
    link.pendingIce = [];
    link.remoteDescriptionSet = false;
    link.pc.onicecandidate = null;
    link.pc.ontrack = null;
    link.pc.oniceconnectionstatechange = null;
    link.pairing.dispose();
    link.pc.close();
    if (this.babyPeerId.value === peerId) {
      this.babyPeerId.value = undefined;
      this.stationPageHidden.value = false;
      this.stationBattery.value = undefined;
    }
    this.pairingVerdict.value = "pending";
    this.pairingCode.value = undefined;
    this.talkBack.detach();
    this.remoteStream.value = undefined;
  }

  private closeAllPeers(): void {
    for (const id of [...this.peers.keys()]) this.disposePeer(id);
    this.talkBack.close();
    batch(() => {
      this.talking.value = false;
      this.connectionPath.value = "";
      this.remoteStream.value = undefined;
    });
  }

  // ---- pairing ----

  // Sent on every station "ready": a station lets in only the viewers it knows or a person allows.
  private async sendHello(station: string): Promise<void> {
    if (this.attemptEnded.value) return;
    const payload: Payload = { name: this.deps.deviceName ?? "Browser", pairing: 1 };
    if (this.roomPair) payload.pairId = this.roomPair.pairId;
    await this.relay.send({ type: "hello", roomId: this.pin ?? "", fromRole: "parent", toPeerId: station, payload });
  }

  private onAdmission(state: unknown): void {
    if (state === "asking") this.awaitingApproval.value = true;
    else if (state === "denied") void this.endAttempt("cameraDeclined");
    else if (state === "expired") void this.endAttempt("cameraAnswerExpired");
  }

  private connectionIdentity(station: string, pc: RTCPeerConnection): ConnectionIdentity | undefined {
    const stationFingerprint = sdpFingerprint(pc.remoteDescription?.sdp);
    const viewerFingerprint = sdpFingerprint(pc.localDescription?.sdp);
    if (!stationFingerprint || !viewerFingerprint) return undefined;
    return { stationPeerId: station, viewerPeerId: this.relay.peerId, stationFingerprint, viewerFingerprint };
  }

  private onPairingVerdict(peerId: string, link: PeerLink, verdict: PairingVerdict): void {
    if (this.peers.get(peerId) !== link) return;
    this.log(`Pairing[${peerId}]: ${verdict}`);
    this.pairingVerdict.value = verdict;
    if (verdict === "failed") {
      this.deps.eventLog.add("identityCheckFailed", this.displayName, this.pin);
      void this.endAttempt("identityCheckFailed");
    } else if (link.stream && link.pairing.pictureAllowed) {
      this.remoteStream.value = link.stream;
    }
  }

  // Leaves the room for good: no restart, no re-join, until a person starts again.
  private async endAttempt(reason: AttemptEnd): Promise<void> {
    if (this.attemptEnded.value) return;
    batch(() => {
      this.attemptEnded.value = reason;
      this.awaitingApproval.value = false;
      this.setStatus("error");
    });
    this.log(`Attempt ended: ${reason}`);
    this.cancelTimer("connectTimer");
    this.cancelTimer("debounceTimer");
    await this.leaveRoom();
  }

  // The station hears the hang-up; repairs stop and the poll loop ends with the room.
  private async leaveRoom(): Promise<void> {
    this.reconnect.disarm();
    try {
      await this.relay.send({ type: "hangup", roomId: this.pin ?? "" });
    } catch (error) {
      this.log(`Hangup signal failed: ${errorText(error)}`);
    }
    this.closeAllPeers();
    await this.relay.disconnect();
  }

  // ---- path label ----

  private async refreshConnectionPath(pc: RTCPeerConnection, attempt: number): Promise<void> {
    let reports: StatsReport[];
    try {
      const stats = await pc.getStats();
      reports = [];
      stats.forEach((report: StatsReport) => reports.push(report));
    } catch (error) {
      this.log(`ICE path refresh failed: ${errorText(error)}`);
      if (attempt < 5) this.timers.setTimeout(() => void this.refreshConnectionPath(pc, attempt + 1), this.timings.pathFailureRetryMs);
      return;
    }
    const label = pathLabel(reports, this.connectionPath.value);
    if (label !== "" && label !== this.connectionPath.value) {
      this.connectionPath.value = label;
      this.log(`ICE path: ${label}`);
    } else if (this.connectionPath.value === "" && attempt <= 11) {
      this.timers.setTimeout(() => void this.refreshConnectionPath(pc, attempt + 1), (attempt + 1) * this.timings.pathRetryStepMs);
    }
  }

  // ---- recovery ----

  private armIceConnectTimeout(peerId: string): void {
    this.cancelTimer("connectTimer");
    this.connectTimer = this.timers.setTimeout(() => {
      this.connectTimer = undefined;
      const link = this.peers.get(peerId);
      if (!link || link.connected || this.status.value === "connected") return;
      this.log(`ICE[${peerId}]: connect timeout - restarting`);
      this.setStatus("reconnecting");
      this.reconnect.arm("ice-connect-timeout");
    }, this.timings.iceConnectTimeoutMs);
  }

  private scheduleDisconnectReconnect(reason: string): void {
    this.cancelTimer("debounceTimer");
    this.debounceTimer = this.timers.setTimeout(() => {
      this.debounceTimer = undefined;
      if (this.status.value === "connected") return;
      this.setStatus("reconnecting");
      this.reconnect.arm(reason);
    }, this.timings.disconnectDebounceMs);
  }

  // A viewer repairs by announcing itself again: the station answers the relay's "ready" with a new offer.
  private async performIceRestart(): Promise<void> {
    if (this.pin !== undefined && !this.attemptEnded.value) await this.relay.joinRoom("parent", this.pin);
  }

  private cancelTimer(name: "connectTimer" | "debounceTimer"): void {
    if (this[name] !== undefined) this.timers.clearTimeout(this[name]);
    this[name] = undefined;
  }

  // ---- status ----

  private setStatus(status: MonitorStatus): void {
    this.status.value = status;
    this.alarm.onStatus(status);
  }

  private async sendControl(type: PeerSignalType, payload: Payload | undefined): Promise<void> {
    const message: SignalingMessage = { type, roomId: this.pin ?? "", fromRole: "parent" };
    const baby = this.resolveBabyPeerId();
    if (baby !== undefined) message.toPeerId = baby;
    if (payload !== undefined) message.payload = payload;
    await this.relay.send(message);
  }
}

function requirePayload(payload: Payload | undefined): Payload {
  if (payload === undefined) throw new Error("missing payload");
  return payload;
}

function requireText(payload: Payload, key: string): string {
  const value = payload[key];
  if (typeof value !== "string") throw new Error(`payload "${key}" is not a string`);
  return value;
}
