/*
 * Declares the recording qualities and their conversions to and from text.
 */
#pragma once

#include "models/enum_names.h"

namespace nidora {

// The order must match the name table.
enum class RecordingQuality { low, medium, high };

QString name(RecordingQuality value);
template <>
RecordingQuality fromName<RecordingQuality>(const std::optional<QString>& text);

} // namespace nidora
