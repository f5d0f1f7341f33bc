/*
 * Builds the objects of a live command-line session and takes them down in a fixed order. create()
 * awaits the settings and the event log before it constructs. The constructor makes the push
 * service, security mode and engine first, then a provider whose factory hands raw pointers to
 * them to each controller. Those pointers own nothing, so the controllers must go before the
 * objects behind them.
 */
#include "live_session.h"

#include "media_options.h"
#include "relay_options.h"
#include "platform/default_preference_store.h"
#include "services/security/event_log_service.h"
#include "services/settings/settings_service.h"
#include "services/webrtc/webrtc_controller.h"

#include <QCoreApplication>

namespace nidora::cli {

namespace {

PushNotificationService::Options pushOptions(const QCommandLineParser& parser)
{
    auto options = PushNotificationService::defaultOptions();
    options.endpoint = relayEndpointSource(parser);
    return options;
}

} // namespace

LiveSession::LiveSession(const QCommandLineParser& parser, bool desktopViewer, SecuritySettings security,
                         RecordingControlOptions recording)
    : m_push(std::make_unique<PushNotificationService>(pushOptions(parser)))
    , m_securityMode(std::make_unique<SecurityModeService>(defaultPreferenceStoreSource(), &EventLogService::instance(),
                                                           security.armingPeriod))
    , m_engine(std::make_unique<media::GstMediaEngine>(mediaEngineOptions(parser)))
{
    auto dependencies = SessionProvider::defaultDependencies(*m_engine);
    const auto endpoint = relayEndpointSource(parser);
    media::GstMediaEngine* engine = m_engine.get();
    PushNotificationService* push = m_push.get();
    SecurityModeService* securityMode = m_securityMode.get();
    const bool plainProtocol = parser.isSet(QStringLiteral("plain-protocol"));
    // The provider keeps this factory beyond the constructor, so it captures copies and pointers;
    // the parser is read now and not captured.
    dependencies.createController = [engine, endpoint, desktopViewer, push, securityMode, timings = security.timings,
                                     recording, plainProtocol](DeviceRole role, std::optional<QString> displayName) {
        auto controllerDependencies = WebRtcController::defaultDependencies(*engine);
        controllerDependencies.recording = recording;
        controllerDependencies.signaling.endpoint = endpoint;
        controllerDependencies.isDesktopViewer = [desktopViewer] { return desktopViewer; };
        controllerDependencies.push = push;
        controllerDependencies.securityMode = securityMode;
        controllerDependencies.timings.security = timings;
        // Giving --plain-protocol makes this false, which turns pairing off for each controller
        // built here.
        controllerDependencies.pairing.enabled = !plainProtocol;
        return new WebRtcController(role, std::move(displayName), controllerDependencies);
    };
    dependencies.isDesktopViewer = [desktopViewer] { return desktopViewer; };
    dependencies.registerForRoom = [push](const QString& pin) { push->registerForRooms(QStringList{pin}); };
    m_provider = std::make_unique<SessionProvider>(dependencies);
    SessionProvider* provider = m_provider.get();
    // Comes last because its callback asks the provider for the cameras through a plain pointer.
    m_armedSync = std::make_unique<ArmedStateSync>(*m_securityMode, *m_push, [provider] { return provider->parentCams(); });
}

LiveSession::~LiveSession()
{
    // Members are destroyed in reverse order of declaration, which would remove the provider while
    // this still held a callback into it, so it goes first by hand.
    m_armedSync.reset();
    m_provider->dispose();
    // Released controllers go with deleteLater; they hold connections of the engine, so they
    // must be gone before it is.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_provider.reset();
    m_engine.reset();
}

QCoro::Task<std::unique_ptr<LiveSession>> LiveSession::create(const QCommandLineParser& parser, bool desktopViewer,
                                                               SecuritySettings security, RecordingControlOptions recording)
{
    // The parser is a reference held across both awaits: the caller must keep it alive until the
    // task is done.
    co_await SettingsService::instance().init();
    co_await EventLogService::instance().init();
    co_return std::make_unique<LiveSession>(parser, desktopViewer, security, recording);
}

} // namespace nidora::cli
