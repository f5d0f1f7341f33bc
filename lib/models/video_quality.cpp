/*
 * Maps the quality levels to their text names and back, using one name table for both directions.
 */
#include "models/video_quality.h"

namespace nidora {

namespace {
constexpr std::array<std::string_view, 3> kNames{"low", "medium", "high"};
}

QString name(VideoQuality value)
{
    return nameIn(kNames, value);
}

template <>
VideoQuality fromName<VideoQuality>(const std::optional<QString>& text)
{
    // Text that yields no match falls back to high.
    return exactNameIn<VideoQuality>(kNames, text).value_or(VideoQuality::high);
}

} // namespace nidora
