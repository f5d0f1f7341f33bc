/*
 * Names each arm state by position, so kNames must follow the enum's order.
 */
#include "services/security/arm_state.h"

namespace nidora {

namespace {
constexpr std::array<std::string_view, 3> kNames{"disarmed", "arming", "armed"};
}

QString name(ArmState state)
{
    return nameIn(kNames, state);
}

} // namespace nidora
