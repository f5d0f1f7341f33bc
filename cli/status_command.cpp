/*
 * Prints a plain-text report of the settings, last room and event log after the start-up sequence
 * has run without a screen. statusCommand hands runStatus to the command table entry; runStatus
 * refuses arguments, gathers the services and passes appMain a callback that calls printStatus.
 * The report thus reads the services from inside the start-up sequence rather than before it.
 */
#include "status_command.h"

#include "config/app_config.h"
#include "l10n/app_localizations.h"
#include "main/app_startup.h"
#include "models/video_quality.h"
#include "platform/app_platform.h"
#include "platform/desktop_system_ui.h"
#include "services/security/event_log_service.h"
#include "services/settings/last_room_service.h"
#include "services/settings/settings_service.h"

#include <QTextStream>

namespace nidora::cli {

namespace {

QString yesNo(bool value)
{
    return value ? QStringLiteral("on") : QStringLiteral("off");
}

void printStatus(const AppServices& services)
{
    QTextStream out(stdout);
    // The system locale affects just the room title below; the headings and labels are fixed
    // English text.
    const AppLocalizations& texts = lookupAppLocalizations(resolveAppLocale(QLocale::system()));
    out << "Nidora start-up complete (" << (AppPlatform::isDesktopViewer() ? "desktop viewer" : "mobile mode")
        << ", client kind " << AppPlatform::clientKind() << ")\n";
    out << "Settings:\n";
    out << "  video quality:   " << name(services.settings.videoQuality()) << "\n";
    out << "  security alerts: " << yesNo(services.settings.cryAlertsEnabled()) << "\n";
    out << "  keep screen on:  " << yesNo(services.settings.keepScreenOn()) << "\n";
    out << "  relay endpoint:  " << AppConfig::current().redactedRelayEndpoint() << "\n";
    out << "  ICE servers:     " << services.settings.iceServers().size() << " configured\n";
    const LastRoomService& lastRoom = services.lastRoom;
    out << "Last room:\n";
    // A stored PIN decides whether there is a last room at all; the saved time is a separate
    // optional and is left out when absent.
    if (lastRoom.pin()) {
        out << "  " << lastRoom.displayTitle(texts) << " (PIN " << *lastRoom.pin() << ")";
        if (lastRoom.savedAt())
            out << ", saved " << lastRoom.savedAt()->toString(Qt::ISODate);
        out << "\n";
    } else {
        out << "  none\n";
    }
    // The order is taken over from the log as it stands, with no sorting here.
    const auto events = services.eventLog.events();
    out << "Event log: " << events.size() << " event(s), newest first\n";
    for (const SecurityEvent& event : events) {
        out << "  " << EventLogService::formatTimestamp(event.at) << "  " << name(event.kind);
        if (event.label)
            out << "  " << *event.label;
        if (event.roomPin)
            out << "  (PIN " << *event.roomPin << ")";
        out << "\n";
    }
}

QCoro::Task<int> runStatus(QStringList arguments)
{
    if (!arguments.isEmpty())
        throw UsageError(QStringLiteral("unexpected argument \"%1\"").arg(arguments.first()).toStdString());
    // Static, so the object outlives this coroutine's frame and stays valid for whatever start-up
    // keeps a reference to it.
    static DesktopSystemUi systemUi;
    const AppServices services = AppServices::instances();
    // The callback holds its own copy of the services, so it does not depend on this frame's local
    // variable.
    co_await appMain(services, systemUi, [services] { printStatus(services); });
    co_return 0;
}

} // namespace

CliCommand statusCommand()
{
    return CliCommand{QStringLiteral("status"),
                      {QStringLiteral("status")},
                      QStringLiteral("start up headless and print settings, last room and event log"),
                      QStringLiteral("Runs the app's start-up sequence without a screen, against this user's stored\n"
                                     "preferences, and prints on stdout what it loaded: the settings (the relay endpoint\n"
                                     "with its token masked), the last room and the event log, newest first.\n"
                                     "It reads no input and sends nothing to the relay.\n"
                                     "\n"
                                     "Exit status: 0 done, 2 wrong usage.\n"),
                      &runStatus};
}

} // namespace nidora::cli
