#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

namespace nidora {

class SessionHolder;

// The role selection screen's action: ask for the role's permissions, set the role, and tell
// the screen to open pairing (or that the permissions were refused).
class RoleSelectionModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(nidora::SessionHolder* session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The product's web address, for the footer.
    Q_PROPERTY(QString siteAddress READ siteAddress CONSTANT)
public:
    explicit RoleSelectionModel(QObject* parent = nullptr);

    SessionHolder* session() const { return m_session; }
    void setSession(SessionHolder* session);
    bool busy() const { return m_busy; }
    QString siteAddress() const;

    // role: "baby" or "parent".
    Q_INVOKABLE void choose(const QString& role);

Q_SIGNALS:
    void sessionChanged();
    void busyChanged();
    void roleChosen();
    void permissionsRefused();

private:
    QCoro::Task<> go(QString role);
    void setBusy(bool busy);

    QPointer<SessionHolder> m_session;
    bool m_busy = false;
};

} // namespace nidora
