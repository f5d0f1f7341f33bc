/*
 * Formats a duration in whole seconds, dropping fractions and treating negative input as zero.
 */
#include "models/elapsed_format.h"

namespace nidora {

QString formatElapsed(std::chrono::milliseconds elapsed)
{
    const qint64 totalSeconds = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    const qint64 hours = totalSeconds / 3600;
    // For 3725 seconds: 62 - 60 leaves 2 minutes, then 3725 - 3720 leaves 5 seconds.
    const qint64 minutes = totalSeconds / 60 - 60 * hours;
    const qint64 seconds = totalSeconds - 60 * (totalSeconds / 60);
    const QString minutesAndSeconds = QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds, 2, 10, QLatin1Char('0'));
    return hours == 0 ? minutesAndSeconds : QString::number(hours) + QLatin1Char(':') + minutesAndSeconds;
}

} // namespace nidora
