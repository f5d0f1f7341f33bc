import { useEffect, useRef, useState } from "preact/hooks";
import { language, shortDateTime, t } from "../l10n";
import type { AppState } from "../app_state";
import type { StationSession } from "../session/station_session";
import type { DisplayMode } from "../session/viewer_controller";
import { StatusChip } from "../widgets/chips";
import { Icon } from "../widgets/icon";
import { Option, Sheet, Switch } from "../widgets/sheet";
import type { StationController } from "../session/station_controller";
import "../theme/station.css";

export type StationLayout = "portrait" | "tabletLandscape" | "immersive";

// A tablet keeps its bar and PIN card in landscape; a phone turned sideways, or any device in
// fullscreen, lets the preview fill the page with the controls over it.
export function stationLayout(width: number, height: number, fullscreen: boolean): StationLayout {
  const tablet = Math.min(width, height) >= 600;
  const landscape = width > height;
  if (tablet ? fullscreen : fullscreen || landscape) return "immersive";
  return tablet && landscape ? "tabletLandscape" : "portrait";
}

const modes: { mode: DisplayMode; key: string }[] = [
  { mode: "normal", key: "showCamera" }, { mode: "black", key: "darkScreen" }, { mode: "nightLight", key: "nightLight" },
];

export function detectionText(active: boolean, reason: string | undefined): string {
  if (!active) return t("monitoringSoundAndMotion");
  if (reason === "motion") return t("motionDetected");
  if (reason === "sound") return t("loudSoundDetected");
  return t("motionOrSoundDetected");
}

function useWindowLayout(): StationLayout {
  const read = () => stationLayout(window.innerWidth, window.innerHeight, document.fullscreenElement !== null);
  const [layout, setLayout] = useState(read);
  useEffect(() => {
    const update = () => setLayout(read());
    window.addEventListener("resize", update);
    document.addEventListener("fullscreenchange", update);
    return () => {
      window.removeEventListener("resize", update);
      document.removeEventListener("fullscreenchange", update);
    };
  }, []);
  return layout;
}

function Preview({ stream }: { stream: MediaStream | undefined }) {
  const ref = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const video = ref.current;
    if (video && video.srcObject !== (stream ?? null)) video.srcObject = stream ?? null;
  }, [stream]);
  return <video ref={ref} class="station-preview" data-station-preview autoplay playsInline muted />;
}

function Warnings({ session }: { session: StationSession }) {
  const lock = session.alive.wakeLock.value;
  return (
    <div class="station-warnings">
      {lock !== "held" && (
        <button class="station-warning" data-warning={`wakeLock-${lock}`} onClick={() => void session.alive.keepScreenOn()}>
          {t(lock === "missing" ? "webWakeLockMissing" : "webWakeLockLost")}
        </button>
      )}
      {(lock !== "held" || session.alive.pageHidden.value) && (
        <div class="station-warning" data-warning="keepInFront">{t("webKeepPageInFront")}</div>
      )}
    </div>
  );
}

// Who wants in, who watches (and how sure the station is of them), and failed identity checks.
function Door({ station }: { station: StationController }) {
  return (
    <div class="station-door">
      {station.admission.questions.value.map((q) => (
        <div class="station-question" data-question={q.peerId}>
          <span class="grow">{t("viewerWantsToWatch", { name: q.name })}</span>
          <button data-action="allow" onClick={() => void station.allowViewer(q.peerId)}>{t("allowViewer")}</button>
          <button data-action="deny" onClick={() => station.denyViewer(q.peerId)}>{t("denyViewer")}</button>
        </div>
      ))}
      {station.viewerNotes.value.filter((n) => n.verdict === "notVerified" || n.code).map((n) => (
        <div class="station-viewer-note" data-viewer-note={n.peerId} data-verified={n.verdict === "notVerified" ? "no" : "pending"}>
          {n.name} · {n.verdict === "notVerified" ? t("notVerified") : t("pairingCodeLabel", { code: n.code ?? "" })}
        </div>
      ))}
      {station.identityFailures.value.map((name) => (
        <div class="station-warning identity" data-warning="identity">{t("identityCheckFailed")} · {name}</div>
      ))}
    </div>
  );
}

function RememberedViewers({ app, station, onClose }: { app: AppState; station: StationController; onClose: () => void }) {
  const open = app.settings.allowAnyViewerWithPin.value;
  return (
    <Sheet title={t("rememberedViewers")} onClose={onClose}>
      <div class="row" data-setting="allowAnyViewerWithPin">
        <div class="grow">{t("allowAnyViewerSetting")}</div>
        <Switch on={open} label={t("allowAnyViewerSetting")} onToggle={(v) => app.settings.setAllowAnyViewerWithPin(v)} />
      </div>
      {station.rememberedViewers.value.map((v) => (
        <div class="remembered-viewer" data-remembered={v.pairId}>
          <div class="grow">{v.name}<small>{t("lastSeenLabel", { when: shortDateTime(language.value, new Date(v.lastSeenMs)) })}</small></div>
          <button data-action="removeViewer" onClick={() => app.act(station.removeViewer(v.pairId))}>{t("removeViewer")}</button>
        </div>
      ))}
    </Sheet>
  );
}

export function StationScreen({ app, session }: { app: AppState; session: StationSession }) {
  const station = session.controller;
  const layout = useWindowLayout();
  const [sheetOpen, setSheetOpen] = useState(false);
  const [viewersOpen, setViewersOpen] = useState(false);
  const mode = station.displayMode.value;
  const alert = station.detection.alertActive.value;
  const pin = station.pin ?? "------";

  const copyPin = () => {
    void navigator.clipboard?.writeText(pin).catch(() => undefined);
    app.notice.value = t("pinCopied");
  };
  const toggleFullscreen = () => {
    if (document.fullscreenElement) void document.exitFullscreen().catch(() => undefined);
    else void document.documentElement.requestFullscreen?.().catch(() => undefined);
  };

  const actions = (
    <div class="station-actions">
      <button class="icon-button" data-action="screenMode" title={t("cameraScreen")} aria-label={t("cameraScreen")} onClick={() => setSheetOpen(true)}>
        <Icon name="eyeOff" />
      </button>
      <button class="icon-button" data-action="viewers" title={t("rememberedViewers")} aria-label={t("rememberedViewers")} onClick={() => setViewersOpen(true)}>
        <Icon name="shield" />
      </button>
      <button class="icon-button" data-action="switch" title={t("switchCamera")} aria-label={t("switchCamera")} onClick={() => app.act(station.switchCamera())}>
        <Icon name="cameraSwitch" />
      </button>
      <button class="icon-button" data-action="fullscreen" title={t(layout === "immersive" ? "exitFullscreen" : "fullscreen")} onClick={toggleFullscreen}>
        <Icon name={layout === "immersive" ? "fullscreenExit" : "fullscreen"} />
      </button>
      <button class="icon-button danger" data-action="hangup" title={t("webRemoveCamera")} aria-label={t("webRemoveCamera")} onClick={() => app.act(app.stopStation())}>
        <Icon name="callEnd" />
      </button>
    </div>
  );
  const status = (
    <div class="station-status">
      <StatusChip status={station.status.value} path="" onDark={layout === "immersive"} />
      <span class="station-viewers" data-viewers={station.viewers.value}>{t("viewersCount", { count: station.viewers.value })}</span>
      {station.recordedByViewer.value && <span class="station-rec" data-recording="viewer">REC</span>}
    </div>
  );
  const pinCard = (
    <button class="station-pin-card" onClick={copyPin} title={t("pinCopied")}>
      <span class="caption">{t("pinForViewers")}</span>
      <span class="station-pin" data-pin={station.pin ?? ""}>{pin}</span>
    </button>
  );
  const detection = (
    <div class={`station-detection${alert ? " alert" : ""}`} data-detection={alert ? station.detection.alertReason.value ?? "" : "none"}>
      {detectionText(alert, station.detection.alertReason.value)}
    </div>
  );

  return (
    <div class={`station ${layout}`} data-screen="station" data-layout={layout} data-mode={mode}
      data-talkback={station.talkBackHeard.value ? "heard" : "quiet"} data-facing={station.frontCamera.value ? "front" : "rear"}>
      {layout === "immersive" ? (
        <>
          <Preview stream={station.localStream.value} />
          <div class="station-float top">{status}{actions}</div>
          <div class="station-float bottom">{pinCard}{detection}<Door station={station} /><Warnings session={session} /></div>
        </>
      ) : (
        <>
          <div class="bar"><h1>{t("stationTitle")}</h1>{layout === "tabletLandscape" && status}{actions}</div>
          {layout === "portrait" && status}
          <div class="station-body">
            <div class="station-frame"><Preview stream={station.localStream.value} /></div>
            <div class="station-side">{pinCard}{detection}<Door station={station} /><Warnings session={session} /></div>
          </div>
        </>
      )}
      {mode !== "normal" && (
        <div class={`station-overlay ${mode}`} data-overlay={mode}>
          <button class="station-show" data-action="showCamera" onClick={() => app.act(station.setDisplayMode("normal"))}>{t("showCamera")}</button>
        </div>
      )}
      {viewersOpen && <RememberedViewers app={app} station={station} onClose={() => setViewersOpen(false)} />}
      {sheetOpen && (
        <Sheet title={t("screenModeDescription")} onClose={() => setSheetOpen(false)}>
          {modes.map(({ mode: m, key }) => (
            <Option label={t(key)} selected={mode === m} onPick={() => { setSheetOpen(false); app.act(station.setDisplayMode(m)); }} />
          ))}
        </Sheet>
      )}
    </div>
  );
}
