#pragma once

#include "models/enum_names.h"

namespace nidora {

// Where a recording is written: on the camera station itself, or on the viewer that asked for it.
enum class RecordingSink { baby, parentLocal };

QString name(RecordingSink value);
// Lenient: accepts the older spellings of the viewer-side sink; anything unknown is the station.
template <>
RecordingSink fromName<RecordingSink>(const std::optional<QString>& text);

} // namespace nidora
