#include "live_session.h"

#include "media_options.h"
#include "relay_options.h"
#include "services/security/event_log_service.h"
#include "services/settings/settings_service.h"
#include "services/webrtc/webrtc_controller.h"

#include <QCoreApplication>

namespace nidora::cli {

LiveSession::LiveSession(const QCommandLineParser& parser, bool desktopViewer, RecordingControlOptions recording)
    : m_engine(std::make_unique<media::MediaEngine>(mediaEngineOptions(parser)))
{
    auto dependencies = SessionProvider::defaultDependencies(*m_engine);
    const auto endpoint = relayEndpointSource(parser);
    media::MediaEngine* engine = m_engine.get();
    dependencies.createController = [engine, endpoint, desktopViewer, recording](DeviceRole role,
                                                                                 std::optional<QString> displayName) {
        auto controllerDependencies = WebRtcController::defaultDependencies(*engine);
        controllerDependencies.recording = recording;
        controllerDependencies.signaling.endpoint = endpoint;
        controllerDependencies.isDesktopViewer = [desktopViewer] { return desktopViewer; };
        return new WebRtcController(role, std::move(displayName), controllerDependencies);
    };
    dependencies.isDesktopViewer = [desktopViewer] { return desktopViewer; };
    m_provider = std::make_unique<SessionProvider>(dependencies);
}

LiveSession::~LiveSession()
{
    m_provider->dispose();
    // Released controllers go with deleteLater; they hold connections of the engine, so they
    // must be gone before it is.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_provider.reset();
    m_engine.reset();
}

QCoro::Task<std::unique_ptr<LiveSession>> LiveSession::create(const QCommandLineParser& parser, bool desktopViewer,
                                                               RecordingControlOptions recording)
{
    co_await SettingsService::instance().init();
    co_await EventLogService::instance().init();
    co_return std::make_unique<LiveSession>(parser, desktopViewer, recording);
}

} // namespace nidora::cli
