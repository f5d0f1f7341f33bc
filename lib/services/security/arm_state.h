#pragma once

#include "models/enum_names.h"

namespace nidora {

// The viewer's security mode; `arming` is the grace period before `armed`.
enum class ArmState { disarmed, arming, armed };

QString name(ArmState state);

} // namespace nidora
