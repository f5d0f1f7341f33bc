/*
 * Converts recording qualities to and from text, with medium for absent or unrecognised names.
 */
#include "models/recording_quality.h"

namespace nidora {

namespace {
// Indexed by enum value, so the order must match.
constexpr std::array<std::string_view, 3> kNames{"low", "medium", "high"};
}

QString name(RecordingQuality value)
{
    return nameIn(kNames, value);
}

template <>
RecordingQuality fromName<RecordingQuality>(const std::optional<QString>& text)
{
    return exactNameIn<RecordingQuality>(kNames, text).value_or(RecordingQuality::medium);
}

} // namespace nidora
