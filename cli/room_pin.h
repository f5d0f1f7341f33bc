#pragma once

#include <QString>

namespace nidora::cli {

// A room PIN as given on the command line: exactly six digits 0-9 once the spaces around it are
// trimmed; returns it trimmed. Throws UsageError saying so otherwise, before anything is sent.
QString roomPin(const QString& text);

} // namespace nidora::cli
