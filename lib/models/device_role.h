#pragma once

#include <QString>

#include <optional>

namespace nidora {

// baby: the camera station; parent: the viewer.
enum class DeviceRole { baby, parent };

QString name(DeviceRole role);
std::optional<DeviceRole> deviceRoleFromName(const QString& text);

} // namespace nidora
