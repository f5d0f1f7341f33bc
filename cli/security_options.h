#pragma once

#include "services/security/security_timings.h"

#include <QCommandLineParser>

#include <chrono>

namespace nidora::cli {

// How a live-session command's security monitoring runs: its delays, which tests shorten.
struct SecuritySettings
{
    SecurityTimings timings;
    std::chrono::milliseconds armingPeriod{30000};
};

// The camera's --motion-warm-up, --motion-cooldown and --motion-hold (seconds).
void addCameraSecurityOptions(QCommandLineParser& parser);
// The viewer's --arming-seconds and --connection-lost-after (seconds).
void addViewerSecurityOptions(QCommandLineParser& parser);
// Throws UsageError naming a value that is not a number of seconds, 0 or more.
SecuritySettings cameraSecuritySettings(const QCommandLineParser& parser);
SecuritySettings viewerSecuritySettings(const QCommandLineParser& parser);

} // namespace nidora::cli
