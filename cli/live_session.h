#pragma once

#include "providers/session_provider.h"
#include "security_options.h"
#include "services/push/push_notification_service.h"
#include "services/recording/recording_control_options.h"
#include "services/security/armed_state_sync.h"
#include "services/security/security_mode_service.h"

#include <media/gst_media_engine.h>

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
                                                            SecuritySettings security, RecordingControlOptions recording);
    // Not coroutines themselves: default options reach the coroutine as named values.
    static QCoro::Task<std::unique_ptr<LiveSession>> create(const QCommandLineParser& parser, bool desktopViewer,
                                                            SecuritySettings security)
    {
        const RecordingControlOptions defaults;
        return create(parser, desktopViewer, security, defaults);
    }
    static QCoro::Task<std::unique_ptr<LiveSession>> create(const QCommandLineParser& parser, bool desktopViewer)
    {
        const SecuritySettings defaults;
        return create(parser, desktopViewer, defaults);
    }

    LiveSession(const QCommandLineParser& parser, bool desktopViewer, SecuritySettings security = {},
                RecordingControlOptions recording = {});
    ~LiveSession();

    SessionProvider& provider() { return *m_provider; }
    media::GstMediaEngine& engine() { return *m_engine; }
    // The viewer's armed mode, its relay client and the link between them and the cameras.
    SecurityModeService& securityMode() { return *m_securityMode; }
    PushNotificationService& push() { return *m_push; }
    ArmedStateSync& armedSync() { return *m_armedSync; }

private:
    std::unique_ptr<PushNotificationService> m_push;
    std::unique_ptr<SecurityModeService> m_securityMode;
    std::unique_ptr<media::GstMediaEngine> m_engine;
    std::unique_ptr<ArmedStateSync> m_armedSync;
    std::unique_ptr<SessionProvider> m_provider;
};

} // namespace nidora::cli
