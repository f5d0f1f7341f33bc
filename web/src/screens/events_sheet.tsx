import { language, t } from "../l10n";
import type { AppState } from "../app_state";
import type { EventKind } from "../security/event_log";
import { Sheet } from "../widgets/sheet";

const eventTitle: Record<EventKind, string> = {
  connected: "eventConnected", disconnected: "eventDisconnected", armed: "armedChipArmed", disarmed: "armedChipDisarmed",
  arming: "eventArmingStarted", motion: "motionDetected", sound: "loudSoundDetected", connectionLost: "connectionLostEvent",
  identityCheckFailed: "identityCheckFailed",
};

export function EventsSheet({ app }: { app: AppState }) {
  const events = app.eventLog.events.value;
  const close = () => (app.eventsOpen.value = false);
  return (
    <Sheet title={t("eventsTitle")} onClose={close}>
      {events.length === 0 && <p class="caption">{t("noEventsYet")}</p>}
      {events.map((e) => (
        <div class="event" data-kind={e.kind}>
          <div class="grow">
            <div>{t(eventTitle[e.kind])}{e.label ? ` · ${e.label}` : ""}</div>
            <div class="when">{e.at.toLocaleString(language.value)}{e.roomPin ? ` · PIN ${e.roomPin}` : ""}</div>
          </div>
        </div>
      ))}
      <div class="segmented">
        <button onClick={() => app.eventLog.clear()} disabled={events.length === 0}>{t("clearEvents")}</button>
        <button onClick={close}>{t("close")}</button>
      </div>
    </Sheet>
  );
}
