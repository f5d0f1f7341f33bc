#pragma once

#include <QCoroTask>
#include <QList>
#include <QMap>

namespace nidora {

// The platform's runtime permission prompt. Only `granted` lets a role go on.
class RuntimePermissions
{
public:
    enum class Permission { microphone, camera, notification };
    enum class Status { granted, denied, permanentlyDenied, restricted };

    virtual ~RuntimePermissions() = default;
    // One request for all of them, answered per permission.
    virtual QCoro::Task<QMap<Permission, Status>> request(QList<Permission> permissions) = 0;
};

} // namespace nidora
