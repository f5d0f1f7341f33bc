/*
 * Maps a session status, a network path and a language to a chip's text and colour. The setters
 * store their input and emit one shared signal if it differs. The mapping itself sits in two
 * static functions that depend only on their arguments, so other code can use them without a
 * model; orange is also shared with the armed chip.
 */
#include "widgets/status_chip_model.h"

#include "l10n/app_localizations.h"
#include "theme/app_theme.h"

namespace nidora {

StatusChipModel::StatusChipModel(QObject* parent)
    : QObject(parent)
    , m_texts(&textsFor({}))
{
}

void StatusChipModel::setStatus(const QString& status)
{
    const MonitorStatus value = fromName<MonitorStatus>(status);
    if (value == m_status)
        return;
    m_status = value;
    Q_EMIT changed();
}

void StatusChipModel::setConnectionPath(const QString& path)
{
    // The path is compared and stored as given, so "LAN" and " LAN" count as different even though
    // textFor() trims both to the same text.
    if (path == m_connectionPath)
        return;
    m_connectionPath = path;
    Q_EMIT changed();
}

QString StatusChipModel::language() const
{
    return m_texts->localeName();
}

void StatusChipModel::setLanguage(const QString& language)
{
    const AppLocalizations* texts = &textsFor(language);
    if (texts == m_texts)
        return;
    m_texts = texts;
    Q_EMIT changed();
}

QString StatusChipModel::textFor(MonitorStatus status, const QString& connectionPath, const AppLocalizations& texts)
{
    switch (status) {
    case MonitorStatus::idle:
        return texts.statusReady();
    case MonitorStatus::waitingPeer:
        return texts.statusWaitingForViewer();
    case MonitorStatus::negotiating:
        return texts.statusConnecting();
    // Only this state shows the path. In the others it stays stored and appears once the status
    // becomes connected.
    case MonitorStatus::connected: {
        const QString path = connectionPath.trimmed();
        if (path.isEmpty() || path == QLatin1String("-"))
            return texts.statusConnected();
        return texts.statusConnected() + QStringLiteral(" · ") + path;
    }
    case MonitorStatus::reconnecting:
        return texts.statusReconnecting();
    case MonitorStatus::error:
        return texts.statusError();
    }
    // A value outside the listed states reads as ready, and colorFor() likewise falls back to the
    // idle colour, so text and colour agree.
    return texts.statusReady();
}

QColor StatusChipModel::colorFor(MonitorStatus status)
{
    switch (status) {
    case MonitorStatus::idle:
        return AppTheme::color(AppTheme::mutedBlueGrey);
    case MonitorStatus::waitingPeer:
        return AppTheme::color(orange);
    case MonitorStatus::negotiating:
        return AppTheme::color(AppTheme::inkBlue);
    case MonitorStatus::connected:
        return AppTheme::color(AppTheme::successGreen);
    case MonitorStatus::reconnecting:
        return AppTheme::color(deepOrange);
    case MonitorStatus::error:
        return AppTheme::color(AppTheme::alertRed);
    }
    return AppTheme::color(AppTheme::mutedBlueGrey);
}

} // namespace nidora
