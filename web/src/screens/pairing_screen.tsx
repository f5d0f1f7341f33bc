import { useState } from "preact/hooks";
import { shortDateTime, language, t } from "../l10n";
import type { AppState } from "../app_state";
import { Icon } from "../widgets/icon";

export function PairingScreen({ app, adding }: { app: AppState; adding: boolean }) {
  const [pin, setPin] = useState("");
  const [name, setName] = useState("");
  const busy = app.pairingBusy.value;
  const room = adding ? undefined : app.lastRoom.rejoinable;
  const title = room ? (room.label ?? t("defaultCameraName", { n: 1 })) : "";
  return (
    <div class="page" data-screen={adding ? "addCamera" : "pairing"}>
      <div class="bar">
        <button class="icon-button" aria-label={t("cancel")} onClick={() => app.go(adding ? "viewer" : "role")}>
          <Icon name="back" />
        </button>
        <h1>{adding ? t("addAnotherCamera") : t("connectWithPin")}</h1>
      </div>
      <p class="caption">{t("viewerPairingExplanation")}</p>
      {room && (
        <div class="rejoin">
          <button class="outlined" disabled={busy} data-action="rejoin"
            onClick={() => void app.connectPin(room.pin, room.label ?? "", true)}>
            <b>{t("rejoin", { title })}</b>
            {room.savedAtMs !== undefined && (
              <small>{t("rejoinDetails", { lastDigits: room.pin.slice(-2), savedAt: shortDateTime(language.value, new Date(room.savedAtMs)) })}</small>
            )}
          </button>
          <div class="center">
            <button class="text-button" disabled={busy} onClick={() => app.forgetSavedRoom()}>{t("forgetSavedRoom")}</button>
          </div>
          <p class="caption center">{t("orEnterNewPin")}</p>
        </div>
      )}
      <input class="field pin" name="pin" inputMode="numeric" autocomplete="off" maxLength={6} autoFocus
        placeholder={t("pinHint")} value={pin}
        onInput={(e) => {
          const digits = (e.currentTarget.value ?? "").replace(/\D/g, "").slice(0, 6);
          e.currentTarget.value = digits;
          setPin(digits);
        }} />
      <label class="field-label" for="camera-name">{t("cameraNameLabel")}</label>
      <input id="camera-name" class="field" name="cameraName" placeholder={t("cameraNameHint")} value={name}
        onInput={(e) => setName(e.currentTarget.value)} />
      {app.pairingError.value && <div class="error" role="alert">{app.pairingError.value}</div>}
      <div class="grow" />
      <button class="primary" data-action="connect" disabled={busy} onClick={() => void app.connectPin(pin, name, false)}>
        {busy ? <span class="spinner" /> : adding ? t("addCamera") : t("connectButton")}
      </button>
    </div>
  );
}
