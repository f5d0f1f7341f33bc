#pragma once

#include "providers/session_provider.h"
#include "services/recording/recording_control_options.h"

#include <media/media_engine.h>

#include <QCommandLineParser>

#include <memory>

namespace nidora::cli {

// The media engine and session provider of a command that runs a live session, set up from its
// command line (relay, media options) the way the app sets them up from its configuration.
class LiveSession
{
public:
    // Initializes the app's services first (settings, event log) as the app's start-up does.
    static QCoro::Task<std::unique_ptr<LiveSession>> create(const QCommandLineParser& parser, bool desktopViewer,
                                                            RecordingControlOptions recording);
    // Not a coroutine itself: its default recording options reach the coroutine as a named value.
    static QCoro::Task<std::unique_ptr<LiveSession>> create(const QCommandLineParser& parser, bool desktopViewer)
    {
        const RecordingControlOptions defaults;
        return create(parser, desktopViewer, defaults);
    }

    LiveSession(const QCommandLineParser& parser, bool desktopViewer, RecordingControlOptions recording = {});
    ~LiveSession();

    SessionProvider& provider() { return *m_provider; }
    media::MediaEngine& engine() { return *m_engine; }

private:
    std::unique_ptr<media::MediaEngine> m_engine;
    std::unique_ptr<SessionProvider> m_provider;
};

} // namespace nidora::cli
