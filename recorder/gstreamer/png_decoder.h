#pragma once

#include "core/picture.h"

#include <optional>

namespace nidora::recorder {

// libpng's simplified reader straight to BGRA; the size is checked before any pixel is read.
std::optional<BgraPicture> decodePng(const std::uint8_t* bytes, std::size_t length);

} // namespace nidora::recorder
