#pragma once

#include "cli_command.h"

namespace nidora::cli {

// Joins a room and bridges it to the terminal: every received message is printed as one JSON
// line; every JSON line read from standard input is sent. End of input leaves the room.
CliCommand signalCommand();

} // namespace nidora::cli
