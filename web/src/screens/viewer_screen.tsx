import { useState } from "preact/hooks";
import { t } from "../l10n";
import type { AppState } from "../app_state";
import type { DisplayMode, ViewerController } from "../session/viewer_controller";
import { videoQualities } from "../settings/settings";
import { ArmedChip } from "../widgets/chips";
import { Icon } from "../widgets/icon";
import { PttButton } from "../widgets/ptt_button";
import { Option, Sheet } from "../widgets/sheet";
import { VideoPane } from "../widgets/video_pane";
import { EventsSheet } from "./events_sheet";
import { qualityKey } from "./settings_screen";

type SheetKind = "mode" | "quality" | undefined;
const modes: { mode: DisplayMode; key: string }[] = [
  { mode: "normal", key: "showCamera" }, { mode: "black", key: "darkScreen" }, { mode: "nightLight", key: "nightLight" },
];

function toggleFullscreen(): void {
  if (document.fullscreenElement) void document.exitFullscreen().catch(() => {});
  else void document.documentElement.requestFullscreen?.().catch(() => {});
}

function Controls({ app, camera, several }: { app: AppState; camera: ViewerController; several: boolean }) {
  const [sheet, setSheet] = useState<SheetKind>(undefined);
  const able = camera.status.value === "connected";
  const torch = camera.stationControls.value.torch;
  const hint = able && !torch ? t("torchUnavailable") : camera.torchOn.value ? t("torchTurnsOffAutomatically") : t("holdToTalk");
  return (
    <>
      <div class="controls" data-controls={camera.pin}>
        <button class={`round${camera.torchOn.value ? " on" : ""}`} disabled={!able || !torch} data-action="torch"
          title={torch ? t("flashlight") : t("torchUnavailable")} aria-pressed={camera.torchOn.value} onClick={() => app.act(camera.setTorch(!camera.torchOn.value))}>
          <Icon name={camera.torchOn.value ? "torchOn" : "torchOff"} />
        </button>
        <button class="round" disabled={!able} data-action="mode" title={t("screenModeDescription")} onClick={() => setSheet("mode")}>
          <Icon name="moon" />
        </button>
        <PttButton talking={camera.talking.value} onChanged={(push) => void app.pushToTalk(camera, push)} />
        <button class="round" disabled={!able} data-action="switch" title={t("switchCamera")} onClick={() => app.act(camera.switchCamera())}>
          <Icon name="cameraSwitch" />
        </button>
        <button class="round" data-action="quality" title={t("videoQuality")} onClick={() => setSheet("quality")}>
          <Icon name="eye" />
        </button>
        <button class="round" data-action="fullscreen" title={t("fullscreen")} onClick={toggleFullscreen}>
          <Icon name="fullscreen" />
        </button>
        <button class="round danger" data-action="hangup" title={t("webRemoveCamera")} onClick={() => app.act(app.removeCamera(camera))}>
          <Icon name="callEnd" />
        </button>
        <div class="hint">{several ? `${t("controlsFor", { camera: app.cameraTitle(camera) })} · ${hint}` : hint}</div>
      </div>
      {sheet === "mode" && (
        <Sheet title={t("screenModeDescription")} onClose={() => setSheet(undefined)}>
          {modes.map(({ mode, key }) => (
            <Option label={t(key)} selected={camera.displayMode.value === mode}
              onPick={() => { setSheet(undefined); app.act(camera.setDisplayMode(mode)); }} />
          ))}
        </Sheet>
      )}
      {sheet === "quality" && (
        <Sheet title={t("videoQuality")} onClose={() => setSheet(undefined)}>
          {videoQualities.map((q) => (
            <Option label={t(qualityKey[q])} selected={app.settings.videoQuality.value === q}
              onPick={() => { setSheet(undefined); app.settings.setVideoQuality(q); }} />
          ))}
        </Sheet>
      )}
    </>
  );
}

export function ViewerScreen({ app }: { app: AppState }) {
  const cameras = app.provider.cameras.value;
  const focused = app.focused.value && cameras.includes(app.focused.value) ? app.focused.value : undefined;
  const shown = focused ? [focused] : cameras;
  const controlled = focused ?? (cameras.length === 1 ? cameras[0] : undefined);
  return (
    <div class={`viewer${focused ? " focus" : ""}`} data-screen="viewer" data-cameras={cameras.length}>
      <div class="viewer-bar">
        {focused && (
          <button class="icon-button" title={t("backToAllCameras")} aria-label={t("backToAllCameras")} onClick={() => (app.focused.value = undefined)}>
            <Icon name="grid" />
          </button>
        )}
        <span class="title">{t("viewerTitle")}</span>
        <ArmedChip state={app.security.state.value} onTap={() => app.toggleArmed()} />
        <span class="grow" />
        <button class="icon-button" data-action="events" title={t("eventHistory")} onClick={() => (app.eventsOpen.value = true)}>
          <Icon name="history" />
        </button>
        <button class="icon-button" data-action="add-camera" title={t("addAnotherCamera")} disabled={cameras.length >= 4}
          onClick={() => { app.pairingError.value = undefined; app.go("addCamera"); }}>
          <Icon name="addCamera" />
        </button>
        <button class="icon-button" title={t("settings")} onClick={() => app.go("settings")}>
          <Icon name="settings" />
        </button>
      </div>
      {!app.online.value && <div class="offline" role="status">{t("webNetworkLost")}</div>}
      {app.armedSync.unsaved.value && <div class="offline armed-unsaved" role="status">{t("armedStateNotSavedYet")}</div>}
      <div class={`grid n${shown.length}`}>
        {shown.map((camera) => (
          <VideoPane key={camera.peerId} camera={camera} title={app.cameraTitle(camera)}
            onOpen={cameras.length > 1 && !focused ? () => (app.focused.value = camera) : undefined}
            onDismissAlert={() => camera.clearSecurityAlert()}
            onDismissAlarm={() => camera.dismissConnectionLostAlarm()} />
        ))}
      </div>
      {controlled && <Controls app={app} camera={controlled} several={cameras.length > 1} />}
      {app.eventsOpen.value && <EventsSheet app={app} />}
    </div>
  );
}
