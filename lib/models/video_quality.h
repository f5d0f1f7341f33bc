/*
 * Declares the three quality levels and their conversions to and from text.
 */
#pragma once

#include "models/enum_names.h"

namespace nidora {

enum class VideoQuality { low, medium, high };

QString name(VideoQuality value);
template <>
VideoQuality fromName<VideoQuality>(const std::optional<QString>& text);

} // namespace nidora
