/*
 * Turns logged security events into rows of finished text, icon names and colours for a list view.
 * It keeps no copy of the events: rows() rebuilds the list from the log on each call, and the
 * log's changed signal is passed on as the model's own to tell readers to ask again. Switching the
 * language emits the same signal, because titles come from the selected text table. The log is
 * held by reference and must outlive the model.
 */
#include "widgets/events_sheet_model.h"

#include "l10n/app_localizations.h"
#include "screens/detached_call.h"
#include "services/security/event_log_service.h"
#include "theme/app_theme.h"

namespace nidora {

namespace {

struct KindLook
{
    const char* icon;
    QRgb color;
};

// Kinds can share an icon and differ by colour: a plain disconnect is a blue "linkOff", a lost
// connection a red one.
KindLook lookOf(EventKind kind)
{
    switch (kind) {
    case EventKind::connected:
        return {"link", AppTheme::primaryBlue};
    case EventKind::disconnected:
        return {"linkOff", AppTheme::primaryBlue};
    case EventKind::armed:
        return {"shieldFilled", AppTheme::alertRed};
    case EventKind::disarmed:
        return {"shield", AppTheme::mutedBlueGrey};
    case EventKind::arming:
        return {"timer", AppTheme::alertRed};
    case EventKind::motion:
        return {"running", AppTheme::alertRed};
    case EventKind::sound:
        return {"speaker", AppTheme::alertRed};
    case EventKind::connectionLost:
        return {"linkOff", AppTheme::alertRed};
    case EventKind::recordingStopped:
        return {"memoryCard", AppTheme::alertRed};
    case EventKind::identityCheckFailed:
        return {"shield", AppTheme::alertRed};
    }
    // The switch has no default, so compilers that warn about unhandled enumerators can point out
    // a new kind. Such a kind would get this neutral look, but an empty title from title().
    return {"link", AppTheme::primaryBlue};
}

} // namespace

EventsSheetModel::EventsSheetModel(QObject* parent)
    : EventsSheetModel(EventLogService::instance(), parent)
{
}

EventsSheetModel::EventsSheetModel(EventLogService& log, QObject* parent)
    : QObject(parent)
    , m_log(log)
    , m_texts(&textsFor({}))
{
    // Signal to signal, so no slot is needed; Qt drops the link when either object is destroyed.
    connect(&log, &EventLogService::changed, this, &EventsSheetModel::changed);
}

QString EventsSheetModel::language() const
{
    return m_texts->localeName();
}

void EventsSheetModel::setLanguage(const QString& language)
{
    const AppLocalizations* texts = &textsFor(language);
    // Compares table addresses, not language codes, so two codes that lead to the same table cause
    // no signal.
    if (texts == m_texts)
        return;
    m_texts = texts;
    Q_EMIT changed();
}

QString EventsSheetModel::title(EventKind kind) const
{
    switch (kind) {
    case EventKind::connected:
        return m_texts->eventConnected();
    case EventKind::disconnected:
        return m_texts->eventDisconnected();
    case EventKind::armed:
        return m_texts->armedChipArmed();
    case EventKind::disarmed:
        return m_texts->armedChipDisarmed();
    case EventKind::arming:
        return m_texts->eventArmingStarted();
    case EventKind::motion:
        return m_texts->motionDetected();
    case EventKind::sound:
        return m_texts->loudSoundDetected();
    case EventKind::connectionLost:
        return m_texts->connectionLostEvent();
    case EventKind::recordingStopped:
        return m_texts->recordingStoppedEvent();
    case EventKind::identityCheckFailed:
        return m_texts->identityCheckFailed();
    }
    return {};
}

QString EventsSheetModel::subtitle(const SecurityEvent& event)
{
    // A label that is set wins over the room PIN, even a blank one: " Nursery " gives "Nursery",
    // and the PIN is used only when there is no label. With neither, the result is empty.
    return (event.label ? *event.label : event.roomPin.value_or(QString())).trimmed();
}

QString EventsSheetModel::timeOfDay(const QDateTime& at)
{
    // 24-hour time without the date, so five past nine in the evening reads "21:05" whatever the
    // language.
    return at.toString(QStringLiteral("HH:mm"));
}

QVariantList EventsSheetModel::rows() const
{
    QVariantList result;
    // Rows keep the log's own order.
    for (const SecurityEvent& event : m_log.events()) {
        const KindLook look = lookOf(event.kind);
        result << QVariantMap{{QStringLiteral("kind"), name(event.kind)},
                              {QStringLiteral("title"), title(event.kind)},
                              {QStringLiteral("subtitle"), subtitle(event)},
                              {QStringLiteral("time"), timeOfDay(event.at)},
                              {QStringLiteral("icon"), QString::fromLatin1(look.icon)},
                              {QStringLiteral("color"), AppTheme::color(look.color)}};
    }
    return result;
}

bool EventsSheetModel::empty() const
{
    return m_log.events().isEmpty();
}

void EventsSheetModel::clear()
{
    auto task = m_log.clear();
    // The task is moved away and runs on its own, so clear() does not wait for the log to finish.
    runDetached(std::move(task), QStringLiteral("Clear events"));
}

} // namespace nidora
