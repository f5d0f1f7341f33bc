#pragma once

#include <QString>

namespace nidora {

// A name the app made up ("Camera 2", "Kamera 2"), shown in the current language rather than as stored.
bool isAutoCameraName(const QString& name);

} // namespace nidora
