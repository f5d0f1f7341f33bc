#pragma once

#include "cli_command.h"

namespace nidora::cli {

// Joins a room and bridges it to the terminal: every received message is printed as one JSON
// line; every line read from standard input that is a message a client may send is sent, any
// other is refused with the reason. End of input, Ctrl-C or SIGTERM leave the room.
CliCommand signalCommand();

} // namespace nidora::cli
