#pragma once

#include "cli_command.h"

namespace nidora::cli {

// Runs a camera station headless, as a phone runs one: prints its PIN, then its state.
CliCommand cameraCommand();

} // namespace nidora::cli
