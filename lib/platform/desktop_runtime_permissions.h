#pragma once

#include "platform/runtime_permissions.h"

namespace nidora {

// Desktop systems grant camera and microphone to every program: nothing to ask.
class DesktopRuntimePermissions : public RuntimePermissions
{
public:
    QCoro::Task<QMap<Permission, Status>> request(QList<Permission> permissions) override;
};

} // namespace nidora
