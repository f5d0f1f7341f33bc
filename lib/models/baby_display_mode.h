/*
 * Declares the display modes and their conversions to and from text.
 */
#pragma once

#include "models/enum_names.h"

namespace nidora {

// The order must match the name table.
enum class BabyDisplayMode { normal, black, nightLight };

QString name(BabyDisplayMode value);
template <>
BabyDisplayMode fromName<BabyDisplayMode>(const std::optional<QString>& text);

} // namespace nidora
