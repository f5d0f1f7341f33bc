/*
 * Declares the delay options of the live-session commands and reads them back into
 * SecuritySettings. Both readers start from the default settings and replace just the fields their
 * command has options for, so the camera keeps the default arming period and the viewer the
 * default motion timings. The matching add function has to run on the parser before it parses.
 */
#include "security_options.h"

#include "cli_command.h"

namespace nidora::cli {

namespace {

using Millis = std::chrono::milliseconds;

// The option gets no default value here; the default lives in the settings and reaches seconds()
// as its fallback.
void addSeconds(QCommandLineParser& parser, const char* name, const char* description)
{
    parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(description), QStringLiteral("seconds")));
}

// The option's value when given, else `fallback`.
Millis seconds(const QCommandLineParser& parser, const char* name, Millis fallback)
{
    const QString option = QString::fromLatin1(name);
    if (!parser.isSet(option))
        return fallback;
    bool ok = false;
    const double value = parser.value(option).toDouble(&ok);
    // Zero passes; the most accepted is one day, 86400 seconds.
    if (!ok || value < 0 || value > 24 * 3600)
        throw UsageError(QStringLiteral("--%1 takes a number of seconds, 0 or more: \"%2\"").arg(option, parser.value(option)).toStdString());
    // Fractions survive down to the millisecond: 0.25 becomes 250, and anything finer is cut off.
    return Millis(qint64(value * 1000));
}

} // namespace

void addCameraSecurityOptions(QCommandLineParser& parser)
{
    addSeconds(parser, "motion-warm-up", "Seconds after a reset before motion counts.");
    addSeconds(parser, "motion-cooldown", "Least seconds between two motion reports.");
    addSeconds(parser, "motion-hold", "Seconds a motion report lasts.");
}

void addViewerSecurityOptions(QCommandLineParser& parser)
{
    addSeconds(parser, "arming-seconds", "Seconds from arm to armed.");
    addSeconds(parser, "connection-lost-after", "Seconds a lost camera waits before the alarm.");
}

SecuritySettings cameraSecuritySettings(const QCommandLineParser& parser)
{
    SecuritySettings settings;
    MotionTimings& motion = settings.timings.motion;
    // The current value goes in as the fallback, so a missing option leaves the field unchanged.
    motion.warmUp = seconds(parser, "motion-warm-up", motion.warmUp);
    motion.cooldown = seconds(parser, "motion-cooldown", motion.cooldown);
    motion.hold = seconds(parser, "motion-hold", motion.hold);
    return settings;
}

SecuritySettings viewerSecuritySettings(const QCommandLineParser& parser)
{
    SecuritySettings settings;
    settings.armingPeriod = seconds(parser, "arming-seconds", settings.armingPeriod);
    settings.timings.connectionLostAfter = seconds(parser, "connection-lost-after", settings.timings.connectionLostAfter);
    return settings;
}

} // namespace nidora::cli
