import { t } from "../l10n";
import type { AppState } from "../app_state";
import { Icon } from "../widgets/icon";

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
      <button class="role-card" data-role="parent" onClick={() => app.chooseViewer()}>
        <span class="badge"><Icon name="phone" /></span>
        <span class="grow">
          <div class="label">{t("viewerRoleLabel")}</div>
          <div class="subtitle">{t("webViewerRoleSubtitle")}</div>
        </span>
        <Icon name="chevronRight" />
      </button>
      <div class="grow" />
      <div class="footer">{location.host}</div>
    </div>
  );
}
