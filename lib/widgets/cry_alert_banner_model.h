#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace nidora {

// The alert banner's latch: a dismissed banner stays hidden while its condition stays true,
// whatever the reason becomes, and comes back with the next alert after the condition was false.
class CryAlertBannerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
public:
    explicit CryAlertBannerModel(QObject* parent = nullptr);

    bool active() const { return m_active; }
    void setActive(bool active);
    bool shown() const { return m_active && !m_dismissed; }

    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void changed();

private:
    bool m_active = false;
    bool m_dismissed = false;
};

} // namespace nidora
