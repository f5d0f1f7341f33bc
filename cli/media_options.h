#pragma once

#include <media/media_engine_options.h>

#include <QCommandLineParser>

namespace nidora::cli {

// Capture source, ICE addresses and sound output of the commands that run a live session.
void addMediaOptions(QCommandLineParser& parser, bool withSource);
// Throws UsageError naming a value it cannot use.
media::MediaEngineOptions mediaEngineOptions(const QCommandLineParser& parser);

} // namespace nidora::cli
