#pragma once

#include "core/picture.h"

#include <optional>

namespace nidora::recorder {

// Windows Imaging Component: PNG bytes in memory to 32-bit BGRA.
std::optional<BgraPicture> decodePngWithWic(const std::uint8_t* bytes, std::size_t length);

} // namespace nidora::recorder
