import { categoryLog } from "../log";
import type { PreferenceStore } from "../settings/preference_store";
import type { Settings } from "../settings/settings";
import { reportMotionAlert } from "../security/motion_alert";
import { RelayClient } from "../signaling/relay_client";
import { StationAlive } from "./station_alive";
import { StationController } from "./station_controller";
import type { rules } from "../shared";

// The station's room, kept so a reloaded page opens the same room and its viewers find it again.
export const stationPinKey = "station_pin";

// Talk-back through one audio element: the page plays what a viewer says.
function talkBackPlayer(): (stream: MediaStream | undefined) => void {
  const audio = new Audio();
  audio.autoplay = true;
  return (stream) => {
    audio.srcObject = stream ?? null;
    if (stream) void audio.play().catch((error) => categoryLog("nidora.webrtc")(`Talk-back playback: ${String(error)}`));
  };
}

// A running camera station in this page: its controller and what keeps it alive.
export class StationSession {
  readonly controller: StationController;
  readonly alive: StationAlive;

  constructor(endpoint: () => string, settings: Settings, private readonly store: PreferenceStore,
    timings: Partial<typeof rules.session & typeof rules.security>) {
    this.controller = new StationController({
      relay: new RelayClient({ endpoint }),
      createPeerConnection: (configuration) => new RTCPeerConnection(configuration),
      capture: (constraints) => navigator.mediaDevices.getUserMedia(constraints),
      settings,
      reportMotionAlert: (reason, pin, label) => reportMotionAlert(endpoint(), reason, pin, label),
      playTalkBack: talkBackPlayer(),
      timings,
    });
    this.alive = new StationAlive((state) => void this.controller.setPageState(state).catch(() => undefined));
  }

  async start(): Promise<void> {
    const remembered = this.store.get(stationPinKey);
    await this.controller.startSession(typeof remembered === "string" ? remembered : undefined);
    if (this.controller.pin) this.store.set(stationPinKey, this.controller.pin);
    await this.alive.start();
  }

  async stop(): Promise<void> {
    this.alive.stop();
    try {
      await this.controller.hangUp();
    } finally {
      this.controller.dispose();
    }
  }
}
