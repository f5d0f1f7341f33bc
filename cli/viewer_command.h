#pragma once

#include "cli_command.h"

namespace nidora::cli {

// Watches up to four camera stations headless, steered by commands on standard input.
CliCommand viewerCommand();

} // namespace nidora::cli
