#pragma once

#include "services/security/arm_state.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace nidora {

class AppLocalizations;

// The armed-mode chip: label, colour, icon and tooltip of the viewer's armed state.
class ArmedChipModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString state READ state WRITE setState NOTIFY changed)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QColor color READ color NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)
public:
    explicit ArmedChipModel(QObject* parent = nullptr);

    QString state() const { return name(m_state); }
    void setState(const QString& state);
    QString language() const;
    void setLanguage(const QString& language);

    QString label() const;
    QColor color() const;
    QString icon() const;
    // What a tap does: arm while disarmed, disarm otherwise.
    QString tooltip() const;

Q_SIGNALS:
    void changed();

private:
    ArmState m_state = ArmState::disarmed;
    const AppLocalizations* m_texts;
};

} // namespace nidora
