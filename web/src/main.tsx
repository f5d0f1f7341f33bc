import { effect } from "@preact/signals";
import { render } from "preact";
import { App } from "./app";
import { AppState } from "./app_state";
import { language } from "./l10n";
import { applyTheme } from "./theme/theme";
import { watchAlarms } from "./widgets/alarm";
import { preloadIcons } from "./widgets/icon";
import "./theme/app.css";

applyTheme(document.documentElement);
const app = new AppState();
effect(() => { document.documentElement.lang = language.value; });
window.addEventListener("languagechange", () => location.reload());
window.addEventListener("online", () => (app.online.value = true));
window.addEventListener("offline", () => (app.online.value = false));
document.addEventListener("visibilitychange", () => {
  if (document.visibilityState === "visible" && app.screen.value === "viewer") void app.syncArmedFromRelay();
});
watchAlarms(app.provider);
preloadIcons();

// Keep the screen on while watching, where the browser offers a wake lock.
let wakeLock: WakeLockSentinel | undefined;
effect(() => {
  const wanted = app.screen.value === "viewer" && app.settings.keepScreenOn.value;
  if (wanted && !wakeLock && "wakeLock" in navigator) {
    navigator.wakeLock.request("screen").then((lock) => { wakeLock = lock; lock.onrelease = () => (wakeLock = undefined); }).catch(() => {});
  } else if (!wanted && wakeLock) {
    void wakeLock.release();
  }
});

if ("serviceWorker" in navigator && window.isSecureContext) {
  void navigator.serviceWorker.register("/sw.js").catch(() => {});
}

// End-to-end tests and diagnostics read the app's state from here; it holds no secret in readable form
// (pair keys cannot be exported).
(window as unknown as { nidora: AppState }).nidora = app;

render(<App app={app} />, document.getElementById("app")!);
