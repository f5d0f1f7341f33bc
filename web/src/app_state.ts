import { signal } from "@preact/signals";
import { rules } from "./shared";
import { errorText } from "./log";
import { ArmedRelay } from "./security/armed_relay";
import { ArmedStateSync } from "./security/armed_state_sync";
import { EventLog } from "./security/event_log";
import { SecurityMode } from "./security/security_mode";
import { PairingError, SessionProvider } from "./session/session_provider";
import { StationSession } from "./session/station_session";
import { MicrophoneRefused, ViewerController } from "./session/viewer_controller";
import { RelayClient } from "./signaling/relay_client";
import { LastRoomMemory } from "./settings/last_room";
import { browserStore, type PreferenceStore } from "./settings/preference_store";
import { Settings } from "./settings/settings";
import { language, t } from "./l10n";
import { failureWords } from "./l10n/failure_words";
import { browserPairStore, type PairStore } from "./pairing/pair_store";
import { browserDeviceName, type PairingTimings } from "./pairing/pairing_rules";

type Timings = Partial<typeof rules.session & typeof rules.security & PairingTimings>;

// Delays a test page may shorten before the app starts (the defaults are the library's).
function timingOverrides(): Timings {
  const given = (globalThis as { nidoraTimings?: unknown }).nidoraTimings;
  return typeof given === "object" && given !== null ? (given as Timings) : {};
}

class InsecurePage extends Error {}

export type Screen = "role" | "pairing" | "addCamera" | "viewer" | "settings" | "station";

// The relay's access token travels in the page's fragment (never sent to a server, never in a
// Referer); without one the build's default applies.
export function relayEndpoint(location: Location): string {
  const fromFragment = new URLSearchParams(location.hash.replace(/^#/, "")).get("token");
  const token = fromFragment && fromFragment !== "" ? fromFragment : rules.relay.defaultToken;
  return `${location.origin}${rules.relay.path}?token=${encodeURIComponent(token)}`;
}

// Watching needs peer connections only; the microphone (talk-back) needs a secure page too.
export function webRtcAvailable(): boolean {
  return typeof RTCPeerConnection !== "undefined";
}

function microphoneAvailable(): boolean {
  return typeof navigator !== "undefined" && typeof navigator.mediaDevices?.getUserMedia === "function";
}

export const micConstraints: MediaStreamConstraints = {
  audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true },
  video: false,
};

// Everything the screens read and the actions they call; the screens hold no logic of their own.
export class AppState {
  readonly screen = signal<Screen>("role");
  readonly previousScreen = signal<Screen>("role");
  readonly pairingBusy = signal(false);
  readonly pairingError = signal<string | undefined>(undefined);
  readonly notice = signal<string | undefined>(undefined);
  // Follows the browser's online/offline events only: its first reading says offline in a
  // network with loopback alone, where the relay on this machine still answers.
  readonly online = signal(true);
  readonly focused = signal<ViewerController | undefined>(undefined);
  readonly eventsOpen = signal(false);
  readonly settings: Settings;
  readonly eventLog: EventLog;
  readonly lastRoom: LastRoomMemory;
  readonly security: SecurityMode;
  readonly armedRelay: ArmedRelay;
  readonly armedSync: ArmedStateSync;
  readonly provider: SessionProvider;
  readonly station = signal<StationSession | undefined>(undefined);
  readonly stationBusy = signal(false);
  private readonly store: PreferenceStore;
  readonly pairs: PairStore;

  private readonly timings = timingOverrides();

  constructor(store: PreferenceStore = browserStore(), readonly endpoint: () => string = () => relayEndpoint(window.location),
    pairs: PairStore = browserPairStore()) {
    this.store = store;
    this.pairs = pairs;
    this.settings = new Settings(store);
    this.eventLog = new EventLog(store);
    this.eventLog.load();
    this.lastRoom = new LastRoomMemory(store);
    this.security = new SecurityMode(this.eventLog, undefined, this.timings.armingPeriodMs);
    this.armedRelay = new ArmedRelay(endpoint);
    this.armedSync = new ArmedStateSync(this.armedRelay, undefined, this.timings.armedSaveRetryMs);
    this.armedSync.failures.subscribe((n) => { if (n > 0) this.notice.value = t("armedStateNotSaved"); });
    this.provider = new SessionProvider((label) => this.newController(label), this.timings.stationWaitMs);
    this.security.state.subscribe((state) => void this.announceArmed(state));
  }

  private newController(label: string | undefined): ViewerController {
    return new ViewerController({
      relay: new RelayClient({ endpoint: this.endpoint }),
      createPeerConnection: (configuration) => new RTCPeerConnection(configuration),
      microphone: {
        granted: async () => {
          try {
            return (await navigator.permissions.query({ name: "microphone" as PermissionName })).state === "granted";
          } catch {
            return false;
          }
        },
        capture: () => {
          if (!microphoneAvailable()) return Promise.reject(new InsecurePage());
          return navigator.mediaDevices.getUserMedia(micConstraints);
        },
      },
      settings: this.settings,
      securityMode: this.security,
      eventLog: this.eventLog,
      timings: this.timings,
      pairs: this.pairs,
      deviceName: browserDeviceName(typeof navigator === "undefined" ? "" : navigator.userAgent ?? ""),
    }, label);
  }

  // A control the user tapped: its failure (the relay out of reach, say) is one log line; the
  // station's next state message sets the screen right.
  act(action: Promise<unknown>): void {
    action.catch((error) => console.debug(`nidora.screens: control failed: ${errorText(error)}`));
  }

  go(screen: Screen): void {
    this.previousScreen.value = this.screen.value;
    this.screen.value = screen;
  }

  // This page as the camera station: the camera first, then the room.
  async chooseStation(): Promise<void> {
    if (this.stationBusy.value || this.station.value) return;
    // Browsers give the camera only to secure pages: elsewhere the capture API is missing.
    if (!webRtcAvailable() || !microphoneAvailable()) {
      this.notice.value = webRtcAvailable() ? t("webInsecurePage") : t("webNoWebRtc");
      return;
    }
    this.stationBusy.value = true;
    const session = new StationSession(this.endpoint, this.settings, this.store, this.timings, this.pairs, this.eventLog);
    try {
      await session.start();
      this.station.value = session;
      this.go("station");
    } catch (error) {
      session.controller.dispose();
      const what = errorText(error);
      this.notice.value = /NotAllowed|Permission|NotFound|NotReadable|Overconstrained/i.test(`${(error as Error)?.name ?? ""} ${what}`)
        ? t("webCameraRefused") : this.online.value ? t("connectionFailed", { detail: failureWords(language.value, what) }) : t("webNetworkLost");
    } finally {
      this.stationBusy.value = false;
    }
  }

  async stopStation(): Promise<void> {
    const session = this.station.value;
    this.station.value = undefined;
    this.go("role");
    await session?.stop();
  }

  chooseViewer(): void {
    this.pairingError.value = webRtcAvailable() ? undefined : t("webNoWebRtc");
    this.go("pairing");
  }

  // The camera's name as the screens show it: its own, or the n-th default name.
  cameraTitle(controller: ViewerController): string {
    const label = controller.displayName?.trim();
    if (label && !/^(camera|kamera)\s+\d+$/i.test(label)) return label;
    const n = this.provider.cameras.value.indexOf(controller) + 1;
    return t("defaultCameraName", { n: n > 0 ? n : 1 });
  }

  async connectPin(pinText: string, labelText: string, fromRejoin: boolean): Promise<void> {
    const pin = pinText.trim();
    const label = labelText.trim() === "" ? undefined : labelText.trim();
    const adding = this.screen.value === "addCamera";
    this.pairingBusy.value = true;
    this.pairingError.value = undefined;
    try {
      if (!webRtcAvailable()) throw new PairingError("no_webrtc");
      if (pin.length !== 6) {
        this.pairingError.value = t("pinMustBeSixDigits");
        return;
      }
      if (this.provider.hasCameraWithPin(pin)) {
        this.pairingError.value = t("cameraAlreadyConnected");
        return;
      }
      if (this.provider.cameras.value.length >= rules.session.maxCameras) {
        this.pairingError.value = t("maxCamerasReached");
        return;
      }
      await this.provider.addCamera(pin, label);
      this.lastRoom.save(label, pin);
      this.go("viewer");
      void this.syncArmedFromRelay(adding);
    } catch (error) {
      this.pairingError.value = this.pairingFailureText(error, fromRejoin, pin);
    } finally {
      this.pairingBusy.value = false;
    }
  }

  private pairingFailureText(error: unknown, fromRejoin: boolean, pin: string): string {
    const what = errorText(error);
    if (what === "no_webrtc") return t("webNoWebRtc");
    if (fromRejoin) return t("couldNotRejoin");
    if (what === "no_station") return t("noCameraOnPin", { pin });
    if (what === "camera_already_connected") return t("cameraAlreadyConnected");
    if (what === "max_cameras") return t("maxCamerasReached");
    if (!this.online.value) return t("webNetworkLost");
    return t("connectionFailed", { detail: failureWords(language.value, what) });
  }

  // The saved room goes with the pair this browser keeps with its station.
  forgetSavedRoom(): void {
    const pin = this.lastRoom.rejoinable?.pin;
    this.lastRoom.clear();
    if (pin) this.act(this.pairs.forgetRoomPair(pin));
  }

  async removeCamera(controller: ViewerController): Promise<void> {
    if (this.focused.value === controller) this.focused.value = undefined;
    await this.provider.removeCamera(controller);
    if (this.provider.cameras.value.length === 0) this.go("role");
  }

  async pushToTalk(controller: ViewerController, push: boolean): Promise<void> {
    try {
      await controller.setPushToTalk(push);
    } catch (error) {
      if (!(error instanceof MicrophoneRefused)) this.notice.value = errorText(error);
      else this.notice.value = microphoneAvailable() ? t("webMicrophoneRefused") : t("webInsecurePage");
    }
  }

  // Every camera hears the armed state; the relay counts the room armed already while arming.
  private async announceArmed(state: string): Promise<void> {
    for (const camera of this.provider.cameras.value) {
      await camera.broadcastArmedState(state === "armed");
      if (camera.pin) await this.armedSync.save(camera.pin, state !== "disarmed");
    }
  }

  async syncArmedFromRelay(announceAfter = false): Promise<void> {
    const pins = this.provider.cameras.value.map((c) => c.pin).filter((p): p is string => p?.length === 6);
    // What the relay would answer is older than a state it has not taken yet.
    if (pins.length === 0 || this.armedSync.unsaved.value) return;
    const asked = this.security.state.value;
    const armed = await this.armedRelay.anyRoomArmed(pins);
    // A tap on the chip while the relay was asked is newer than its answer.
    if (this.security.state.value === asked) this.security.applyServerArmed(armed);
    if (announceAfter) await this.announceArmed(this.security.state.value);
  }

  toggleArmed(): void {
    this.security.toggle();
    if (this.security.state.value !== "armed") for (const c of this.provider.cameras.value) c.clearSecurityAlert();
  }
}
