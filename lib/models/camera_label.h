#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace nidora {

// A name the app made up ("Camera 2", "Kamera 2"), shown in the current language rather than as stored.
bool isAutoCameraName(const QString& name);

// How a viewer shows its camera at a zero-based position: the stored name, or, for a missing or
// made-up one, the catalogue's default name renumbered by position.
QString parentCameraLabel(const std::function<QString(int)>& defaultCameraName, const std::optional<QString>& storedName,
                          int position);

} // namespace nidora
