#pragma once

#include "cli_command.h"

namespace nidora::cli {

// Reads or sets a room's armed state on the relay: "armed get PIN", "armed set PIN on|off".
CliCommand armedCommand();

} // namespace nidora::cli
