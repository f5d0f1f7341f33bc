/*
 * Validates a typed room PIN by its length and its characters.
 */
#include "room_pin.h"

#include "cli_command.h"

#include <algorithm>

namespace nidora::cli {

namespace {
constexpr qsizetype pinLength = 6;
}

QString roomPin(const QString& text)
{
    const QString pin = text.trimmed();
    // Compares with the ASCII digits because QChar::isDigit also accepts digits of other scripts.
    // Empty text passes this test and is refused by its length.
    const bool digits = std::all_of(pin.begin(), pin.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (pin.size() != pinLength || !digits)
        throw UsageError(QStringLiteral("not a room PIN: \"%1\"; a PIN is exactly six digits 0-9").arg(text).toStdString());
    return pin;
}

} // namespace nidora::cli
