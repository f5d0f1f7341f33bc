/*
 * Maps roles to fixed names and back by exact match; unknown text yields no value, leaving the
 * fallback to the caller.
 */
#include "models/device_role.h"

namespace nidora {

QString name(DeviceRole role)
{
    return role == DeviceRole::baby ? QStringLiteral("baby") : QStringLiteral("parent");
}

std::optional<DeviceRole> deviceRoleFromName(const QString& text)
{
    if (text == QLatin1String("baby"))
        return DeviceRole::baby;
    if (text == QLatin1String("parent"))
        return DeviceRole::parent;
    return std::nullopt;
}

} // namespace nidora
