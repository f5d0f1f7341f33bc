/*
 * Answers a permission request at once, without suspending, by marking each permission asked for
 * as granted; an empty list gives an empty map.
 */
#include "platform/desktop_runtime_permissions.h"

namespace nidora {

QCoro::Task<QMap<RuntimePermissions::Permission, RuntimePermissions::Status>>
DesktopRuntimePermissions::request(QList<Permission> permissions)
{
    QMap<Permission, Status> answers;
    for (const Permission permission : permissions)
        answers.insert(permission, Status::granted);
    co_return answers;
}

} // namespace nidora
