#pragma once

#include "services/security/security_event.h"

#include <QColor>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace nidora {

class AppLocalizations;
class EventLogService;

// The events sheet: the event log, newest first, as rows {kind, title, subtitle, time, icon,
// color}; follows the log as it changes and clears it.
class EventsSheetModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
public:
    explicit EventsSheetModel(QObject* parent = nullptr);
    EventsSheetModel(EventLogService& log, QObject* parent = nullptr);

    QString language() const;
    void setLanguage(const QString& language);
    QVariantList rows() const;
    bool empty() const;

    Q_INVOKABLE void clear();

    QString title(EventKind kind) const;
    // The camera's name; the room's PIN when the event has no name at all (a blank one counts).
    static QString subtitle(const SecurityEvent& event);
    // Hours and minutes, 24-hour: "07:05".
    static QString timeOfDay(const QDateTime& at);

Q_SIGNALS:
    void changed();

private:
    EventLogService& m_log;
    const AppLocalizations* m_texts;
};

} // namespace nidora
