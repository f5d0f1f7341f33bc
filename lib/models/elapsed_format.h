#pragma once

#include <QString>

#include <chrono>

namespace nidora {

// A recording's running time: "01:15" under an hour, "1:02:05" from one hour on.
QString formatElapsed(std::chrono::milliseconds elapsed);

} // namespace nidora
