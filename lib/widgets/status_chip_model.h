#pragma once

#include "models/monitor_status.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace nidora {

class AppLocalizations;

// The connection status chip: the text and colour of a session's status and network path.
class StatusChipModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY changed)
    Q_PROPERTY(QString connectionPath READ connectionPath WRITE setConnectionPath NOTIFY changed)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QColor color READ color NOTIFY changed)
public:
    static constexpr QRgb orange = 0xFFEF6C00;
    static constexpr QRgb deepOrange = 0xFFFF5722;

    explicit StatusChipModel(QObject* parent = nullptr);

    QString status() const { return name(m_status); }
    void setStatus(const QString& status);
    const QString& connectionPath() const { return m_connectionPath; }
    void setConnectionPath(const QString& path);
    QString language() const;
    void setLanguage(const QString& language);

    QString text() const { return textFor(m_status, m_connectionPath, *m_texts); }
    QColor color() const { return colorFor(m_status); }

    // "Connected · LAN" when connected over a known path; a path of blanks or "-" is no path.
    static QString textFor(MonitorStatus status, const QString& connectionPath, const AppLocalizations& texts);
    static QColor colorFor(MonitorStatus status);

Q_SIGNALS:
    void changed();

private:
    MonitorStatus m_status = MonitorStatus::idle;
    QString m_connectionPath;
    const AppLocalizations* m_texts;
};

} // namespace nidora
