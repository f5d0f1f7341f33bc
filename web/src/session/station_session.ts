import { categoryLog } from "../log";
import type { PreferenceStore } from "../settings/preference_store";
import type { Settings } from "../settings/settings";
import { reportMotionAlert } from "../security/motion_alert";
import { RelayClient } from "../signaling/relay_client";
import { StationAlive } from "./station_alive";
import { StationController } from "./station_controller";
import type { rules } from "../shared";
import type { EventLog } from "../security/event_log";
import type { PairStore } from "../pairing/pair_store";
import type { PairingTimings } from "../pairing/pairing_rules";

// The station's room, kept so a reloaded page opens the same room and its viewers find it again.
export const stationPinKey = "station_pin";

// Talk-back through one audio element: the page plays what a viewer says, and measures it (the
// receiver's own level is only counted where the browser plays out to a sound device).
export class TalkBackPlayer {
  private readonly audio = new Audio();
  private context: AudioContext | undefined;
  private analyser: AnalyserNode | undefined;
  private source: MediaStreamAudioSourceNode | undefined;

  play(stream: MediaStream | undefined): void {
    this.source?.disconnect();
    this.source = undefined;
    this.audio.srcObject = stream ?? null;
    if (!stream) return;
    void this.audio.play().catch((error) => categoryLog("nidora.webrtc")(`Talk-back playback: ${String(error)}`));
    this.context ??= new AudioContext();
    this.analyser ??= this.context.createAnalyser();
    this.source = this.context.createMediaStreamSource(stream);
    this.source.connect(this.analyser);
  }

  // The root mean square of the newest samples, 0..1.
  level(): number {
    if (!this.analyser || !this.source) return 0;
    const samples = new Float32Array(this.analyser.fftSize);
    this.analyser.getFloatTimeDomainData(samples);
    let sum = 0;
    for (const v of samples) sum += v * v;
    return Math.sqrt(sum / samples.length);
  }
}

// A running camera station in this page: its controller and what keeps it alive.
export class StationSession {
  readonly controller: StationController;
  readonly alive: StationAlive;
  private readonly talkBack = new TalkBackPlayer();

  constructor(private readonly endpoint: () => string, settings: Settings, private readonly store: PreferenceStore,
    timings: Partial<typeof rules.session & typeof rules.security & PairingTimings>, pairs: PairStore, eventLog: EventLog) {
    this.controller = new StationController({
      relay: new RelayClient({ endpoint }),
      createPeerConnection: (configuration) => new RTCPeerConnection(configuration),
      capture: (constraints) => navigator.mediaDevices.getUserMedia(constraints),
      settings,
      reportMotionAlert: (reason, pin, label) => reportMotionAlert(endpoint(), reason, pin, label),
      playTalkBack: (stream) => this.talkBack.play(stream),
      talkBackLevel: () => this.talkBack.level(),
      timings,
      pairs,
      eventLog,
    });
    this.alive = new StationAlive((state) => {
      void this.controller.setPageState(state).catch(() => undefined);
      if (!state.pageHidden) void this.controller.recoverCapture().catch((error) => categoryLog("nidora.station")(`Capture not recovered: ${String(error)}`));
    });
  }

  // A closed or reloaded page leaves at once, so viewers see the hang-up rather than a silence.
  // A page kept in the back-forward cache is frozen all the same (no capture, no polls): it leaves
  // too, and starts afresh if it is ever shown again.
  private readonly onPageHide = () => {
    if (!this.controller.pin) return;
    const body = { action: "hangup", roomId: this.controller.pin, fromRole: "baby", fromPeerId: this.controller.peerId };
    navigator.sendBeacon?.(this.endpoint(), new Blob([JSON.stringify(body)], { type: "application/json" }));
  };

  private readonly onPageShow = (event: PageTransitionEvent) => {
    if (event.persisted) window.location.reload();
  };

  async start(): Promise<void> {
    const remembered = this.store.get(stationPinKey);
    await this.controller.startSession(typeof remembered === "string" ? remembered : undefined);
    if (this.controller.pin) this.store.set(stationPinKey, this.controller.pin);
    await this.alive.start();
    window.addEventListener("pagehide", this.onPageHide);
    window.addEventListener("pageshow", this.onPageShow);
  }

  async stop(): Promise<void> {
    window.removeEventListener("pagehide", this.onPageHide);
    window.removeEventListener("pageshow", this.onPageShow);
    this.alive.stop();
    try {
      await this.controller.hangUp();
    } finally {
      this.controller.dispose();
    }
  }
}
