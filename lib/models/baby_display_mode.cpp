/*
 * Converts display modes to and from text, reading absent or unrecognised text as normal.
 */
#include "models/baby_display_mode.h"

namespace nidora {

namespace {
// Same order as the enum, whose values index this table.
constexpr std::array<std::string_view, 3> kNames{"normal", "black", "nightLight"};
}

QString name(BabyDisplayMode value)
{
    return nameIn(kNames, value);
}

template <>
BabyDisplayMode fromName<BabyDisplayMode>(const std::optional<QString>& text)
{
    return exactNameIn<BabyDisplayMode>(kNames, text).value_or(BabyDisplayMode::normal);
}

} // namespace nidora
