/*
 * Carries out the choice of a role: it asks for the permissions the role needs, then sets the role
 * on the session's provider. choose() keeps a second tap out while busy is set, and go() does the
 * work as a coroutine that ends in roleChosen, permissionsRefused or a logged failure.
 */
#include "screens/role_selection_model.h"

#include "models/device_role.h"
#include "providers/session_holder.h"
#include "providers/session_provider.h"
#include "screens/screens_log.h"
#include "screens/settings_model.h"

namespace nidora {

RoleSelectionModel::RoleSelectionModel(QObject* parent)
    : QObject(parent)
{
}

void RoleSelectionModel::setSession(SessionHolder* session)
{
    if (m_session == session)
        return;
    m_session = session;
    Q_EMIT sessionChanged();
}

QString RoleSelectionModel::siteAddress() const
{
    return SettingsModel::siteUrl().host();
}

void RoleSelectionModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void RoleSelectionModel::choose(const QString& role)
{
    if (m_busy || !m_session)
        return;
    go(role);
}

QCoro::Task<> RoleSelectionModel::go(QString roleName)
{
    const std::optional<DeviceRole> role = deviceRoleFromName(roleName);
    // An unknown role name ends here, before busy is set.
    if (!role)
        co_return;
    // The camera card is not offered on a desktop viewer.
    if (m_session->desktopViewer() && *role == DeviceRole::baby)
        co_return;
    QPointer<RoleSelectionModel> self(this);
    QPointer<SessionHolder> session(m_session);
    setBusy(true);
    try {
        SessionProvider& provider = session->provider();
        const bool granted = co_await provider.requestPermissions(*role);
        // The screen or the session may go away while the permission request is pending.
        if (!self || !session)
            co_return;
        if (!granted) {
            setBusy(false);
            Q_EMIT permissionsRefused();
            co_return;
        }
        co_await provider.selectRole(*role);
        if (!self)
            co_return;
        // Busy is cleared before the signal, since a handler may close this screen; nothing here
        // touches the model afterwards.
        setBusy(false);
        Q_EMIT roleChosen();
    } catch (const std::exception& error) {
        // Nobody awaits this task: a failure is logged, and the screen stays.
        qCWarning(lcScreens) << "Role selection:" << error.what();
        if (self)
            setBusy(false);
    }
}

} // namespace nidora
