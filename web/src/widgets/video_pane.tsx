import { useEffect, useRef, useState } from "preact/hooks";
import { t } from "../l10n";
import type { ViewerController } from "../session/viewer_controller";
import { StatusChip } from "./chips";
import { Icon } from "./icon";

// A web station's battery; a warning when it runs low off the charger.
export const lowBatteryPercent = 20;
function BatteryChip({ battery }: { battery: { level: number; charging: boolean } | undefined }) {
  if (!battery) return null;
  const low = !battery.charging && battery.level < lowBatteryPercent;
  const key = low ? "webBatteryLow" : battery.charging ? "webBatteryCharging" : "webBattery";
  return <span class={`battery${low ? " low" : ""}`} data-battery={battery.level} data-low={low}>{t(key, { percent: battery.level })}</span>;
}

// One camera's live picture and sound with its name, status and alert banners.
export function VideoPane({ camera, title, onOpen, onDismissAlert, onDismissAlarm }: {
  camera: ViewerController;
  title: string;
  onOpen?: () => void;
  onDismissAlert: () => void;
  onDismissAlarm: () => void;
}) {
  const video = useRef<HTMLVideoElement>(null);
  const stream = camera.remoteStream.value;
  const [needsTap, setNeedsTap] = useState(false);
  useEffect(() => {
    const el = video.current;
    if (!el) return;
    el.srcObject = stream ?? null;
    if (!stream) return;
    // Browsers refuse sound before the user has touched the page: then offer a tap for it.
    el.muted = false;
    el.play().then(() => setNeedsTap(false)).catch(() => {
      el.muted = true;
      setNeedsTap(true);
      void el.play().catch(() => {});
    });
  }, [stream]);
  const unmute = (event: Event) => {
    event.stopPropagation();
    const el = video.current;
    if (!el) return;
    el.muted = false;
    void el.play().then(() => setNeedsTap(false)).catch(() => {});
  };
  const reason = camera.securityAlertReason.value;
  const ended = camera.attemptEnded.value;
  const code = camera.pairingCode.value;
  const alertKey = reason === "motion" ? "alertMotion" : reason === "sound" ? "alertSound" : "alertMotionOrSound";
  return (
    <div class={`pane mode-${camera.displayMode.value}${camera.stationPageHidden.value ? " station-hidden" : ""}`} data-pin={camera.pin} onClick={onOpen}>
      <video ref={video} autoplay playsInline data-pin={camera.pin} />
      {!stream && !ended && (
        <div class="waiting" data-admission={camera.awaitingApproval.value ? "asking" : "none"}>
          {camera.awaitingApproval.value ? t("waitingForCameraOk") : t("waitingForViewer", { pin: camera.pin ?? "" })}
        </div>
      )}
      <div class="chips">
        <StatusChip status={camera.status.value} path={camera.connectionPath.value} />
        {camera.pairingVerdict.value === "notVerified" && <span class="chip unverified" data-verified="no">{t("notVerified")}</span>}
        {code && <span class="chip pairing-code" data-pairing-code={code}>{t("pairingCodeLabel", { code })}</span>}
      </div>
      {ended && (
        <div class="banner alert" role="alert" data-ended={ended}><Icon name="linkOff" /><span class="grow">{t(ended)}</span></div>
      )}
      {camera.securityAlertActive.value && (
        <div class="banner alert" role="alert" data-reason={reason}>
          <Icon name="shieldFilled" />
          <span class="grow">{t(alertKey)}</span>
          <button onClick={(e) => { e.stopPropagation(); onDismissAlert(); }}>{t("close")}</button>
        </div>
      )}
      {camera.connectionLostAlarm.value && (
        <div class="banner lost" role="alert">
          <Icon name="linkOff" />
          <span class="grow"><b>{t("connectionLostAlarmTitle")}</b><br />{t("connectionLostAlarmMessage", { camera: title })}</span>
          <button onClick={(e) => { e.stopPropagation(); onDismissAlarm(); }}>{t("webAlarmDismiss")}</button>
        </div>
      )}
      {camera.stationPageHidden.value && (
        <div class="banner lost" role="status" data-station="hidden"><Icon name="eyeOff" /><span class="grow">{t("webStationPageHidden")}</span></div>
      )}
      <BatteryChip battery={camera.stationBattery.value} />
      <span class="name">{title}</span>
      {needsTap && stream && (
        <button class="tap-sound" onClick={unmute}><Icon name="speaker" size={18} />{t("webTapToHear")}</button>
      )}
    </div>
  );
}
