#pragma once

#include "cli_command.h"

namespace nidora::cli {

// Runs the app's start-up sequence headless and prints what it loaded.
CliCommand statusCommand();

} // namespace nidora::cli
