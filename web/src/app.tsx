import type { AppState } from "./app_state";
import { t } from "./l10n";
import { PairingScreen } from "./screens/pairing_screen";
import { RoleScreen } from "./screens/role_screen";
import { SettingsScreen } from "./screens/settings_screen";
import { StationScreen } from "./screens/station_screen";
import { ViewerScreen } from "./screens/viewer_screen";

export function App({ app }: { app: AppState }) {
  const screen = app.screen.value;
  return (
    <>
      {screen === "role" && <RoleScreen app={app} />}
      {screen === "pairing" && <PairingScreen app={app} adding={false} />}
      {screen === "addCamera" && <PairingScreen app={app} adding={true} />}
      {screen === "viewer" && <ViewerScreen app={app} />}
      {screen === "settings" && <SettingsScreen app={app} />}
      {screen === "station" && app.station.value && <StationScreen app={app} session={app.station.value} />}
      {app.notice.value && (
        <div class="notice" role="status">
          <span>{app.notice.value}</span>
          <button onClick={() => (app.notice.value = undefined)}>{t("close")}</button>
        </div>
      )}
    </>
  );
}
