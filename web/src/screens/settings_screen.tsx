import { t } from "../l10n";
import type { AppState } from "../app_state";
import { videoQualities, type VideoQuality } from "../settings/settings";
import { Icon } from "../widgets/icon";
import { Switch } from "../widgets/sheet";

export const qualityKey: Record<VideoQuality, string> = { low: "qualityLow", medium: "qualityMedium", high: "qualityHigh" };

export function SettingsScreen({ app }: { app: AppState }) {
  const s = app.settings;
  const toggle = (label: string, subtitle: string, on: boolean, set: (v: boolean) => void, id: string) => (
    <div class="row" data-setting={id}>
      <div class="grow">{label}<small>{subtitle}</small></div>
      <Switch on={on} label={label} onToggle={set} />
    </div>
  );
  return (
    <div class="page" data-screen="settings">
      <div class="bar">
        <button class="icon-button" aria-label={t("close")} onClick={() => app.go(app.previousScreen.value === "settings" ? "role" : app.previousScreen.value)}>
          <Icon name="back" />
        </button>
        <h1>{t("settings")}</h1>
      </div>
      <div class="section">{t("monitoringSection")}</div>
      {toggle(t("keepScreenOn"), t("keepScreenOnSubtitle"), s.keepScreenOn.value, (v) => s.setKeepScreenOn(v), "keepScreenOn")}
      {toggle(t("securityAlerts"), t("securityAlertsSubtitle"), s.cryAlertsEnabled.value, (v) => s.setCryAlertsEnabled(v), "cryAlerts")}
      {toggle(t("connectionLostSetting"), t("connectionLostSettingSubtitle"), s.connectionLostAlarmEnabled.value,
        (v) => s.setConnectionLostAlarmEnabled(v), "connectionLost")}
      <div class="row" data-setting="videoQuality">
        <div class="grow">{t("videoQuality")}<small>{t("videoQualitySubtitle")}</small></div>
      </div>
      <div class="segmented">
        {videoQualities.map((q) => (
          <button class={s.videoQuality.value === q ? "selected" : ""} data-quality={q} onClick={() => s.setVideoQuality(q)}>
            {t(qualityKey[q])}
          </button>
        ))}
      </div>
      <div class="section">{t("aboutSection")}</div>
      <div class="row"><div class="grow">{t("version", { version: __APP_VERSION__ })}</div></div>
    </div>
  );
}
