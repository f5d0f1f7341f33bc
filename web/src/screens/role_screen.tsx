import { t } from "../l10n";
import type { AppState } from "../app_state";
import { Icon } from "../widgets/icon";

function RoleCard({ role, icon, label, subtitle, disabled = false, onPick }: {
  role: string; icon: string; label: string; subtitle: string; disabled?: boolean; onPick: () => void;
}) {
  return (
    <button class="role-card" data-role={role} disabled={disabled} onClick={onPick}>
      <span class="badge"><Icon name={icon} /></span>
      <span class="grow">
        <div class="label">{label}</div>
        <div class="subtitle">{subtitle}</div>
      </span>
      <Icon name="chevronRight" />
    </button>
  );
}

export function RoleScreen({ app }: { app: AppState }) {
  return (
    <div class="page role" data-screen="role">
      <div class="bar">
        <span class="grow" />
        <button class="icon-button" title={t("settings")} aria-label={t("settings")} onClick={() => app.go("settings")}>
          <Icon name="settings" />
        </button>
      </div>
      <img class="app-icon" src="/icons/app-192.png" alt="" />
      <h2 class="display">{t("appTitle")}</h2>
      <div class="caption">{t("chooseRole")}</div>
      <div class="grow" />
      <RoleCard role="baby" icon="videoCamera" label={t("cameraRoleLabel")} subtitle={t("cameraRoleSubtitle")}
        disabled={app.stationBusy.value} onPick={() => void app.chooseStation()} />
      <RoleCard role="parent" icon="phone" label={t("viewerRoleLabel")} subtitle={t("webViewerRoleSubtitle")} onPick={() => app.chooseViewer()} />
      <div class="grow" />
      <div class="footer">{location.host}</div>
    </div>
  );
}
