/*
 * Owns the media engine and the session provider, builds both on the first call of provider(), and
 * can drive a session from the command line. Controllers come from a factory given to the provider
 * and use the same engine, so the destructor takes things down in the order provider, then engine.
 * launch() asks for permissions, selects the role, then starts a station, pairs viewers or waits
 * for pairing, reporting progress through the launch state. It suspends many times, and the holder
 * may be destroyed during any of those waits.
 */
#include "providers/session_holder.h"

#include "l10n/app_localizations.h"
#include "l10n/failure_words.h"
#include "main/launch_options.h"
#include "platform/next_signal.h"
#include "services/settings/settings_service.h"
#include "services/webrtc/webrtc_controller.h"

#include <media/gst_media_engine.h>

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcLaunch, "nidora.launch")

namespace nidora {

namespace {

// --record waits this long for the station before it tries (and says why it could not).
constexpr std::chrono::seconds launchRecordingWait{30};

// A function-local static is built on first use, so an override can be set without depending on
// the initialisation order of other globals.
SessionHolder::DependencyOverride& dependencyOverride()
{
    static SessionHolder::DependencyOverride override;
    return override;
}

SessionHolder::ControllerOverride& controllerOverride()
{
    static SessionHolder::ControllerOverride override;
    return override;
}

} // namespace

// Read once, while provider() builds the session, so it must be set before that first call.
void SessionHolder::setDependencyOverride(DependencyOverride override)
{
    dependencyOverride() = std::move(override);
}

// Read each time a controller is created, so a change also affects later controllers of a running
// session.
void SessionHolder::setControllerOverride(ControllerOverride override)
{
    controllerOverride() = std::move(override);
}

SessionHolder::SessionHolder(QObject* parent)
    : QObject(parent)
{
}

SessionHolder::~SessionHolder()
{
    // No provider() call has completed, so there is no session to dispose of.
    if (!m_provider)
        return;
    m_provider->dispose();
    // Released controllers leave with deleteLater and hold connections of the engine: the
    // engine leaves after them, the same way.
    m_provider.reset();
    m_engine.release()->deleteLater();
}

bool SessionHolder::desktopViewer() const
{
    return LaunchOptions::current().desktopViewer();
}

QString SessionHolder::role() const
{
    // Answers from what exists already: asking for the role or the camera count does not build the
    // engine and provider.
    if (!m_provider || !m_provider->role())
        return QString();
    return name(*m_provider->role());
}

int SessionHolder::cameraCount() const
{
    return m_provider ? int(m_provider->parentCams().size()) : 0;
}

// Accepts a holder or a provider directly. A holder builds its session here if it has none; any
// other object gives null.
SessionProvider* SessionHolder::providerOf(QObject* session)
{
    if (auto* holder = qobject_cast<SessionHolder*>(session))
        return &holder->provider();
    return qobject_cast<SessionProvider*>(session);
}

SessionProvider& SessionHolder::provider()
{
    if (m_provider)
        return *m_provider;
    const LaunchOptions& launch = LaunchOptions::current();
    m_engine = std::make_unique<media::GstMediaEngine>(launch.media);
    // The factory below keeps this raw pointer, so the engine must outlive the provider and its
    // controllers.
    media::GstMediaEngine* engine = m_engine.get();
    const bool desktopViewer = launch.desktopViewer();
    // The armed state and alert reports go where signaling goes, not to the configured relay.
    SettingsService::instance().setRelayEndpointOverride(launch.relayEndpoint);

    auto dependencies = SessionProvider::defaultDependencies(*engine);
    dependencies.isDesktopViewer = [desktopViewer] { return desktopViewer; };
    dependencies.createController = [engine, desktopViewer](DeviceRole role, std::optional<QString> displayName) {
        auto controllerDependencies = WebRtcController::defaultDependencies(*engine);
        controllerDependencies.isDesktopViewer = [desktopViewer] { return desktopViewer; };
        if (controllerOverride())
            controllerOverride()(controllerDependencies);
        return new WebRtcController(role, std::move(displayName), controllerDependencies);
    };
    // Applied after the defaults are filled in, so it can replace any of them. If it replaces
    // createController, the controller override above is no longer consulted.
    if (dependencyOverride())
        dependencyOverride()(dependencies);
    m_provider = std::make_unique<SessionProvider>(dependencies);
    QObject::connect(m_provider.get(), &SessionProvider::changed, this, &SessionHolder::changed);
    return *m_provider;
}

void SessionHolder::setLaunchState(LaunchState state)
{
    if (m_launchState == state)
        return;
    m_launchState = state;
    Q_EMIT launchStateChanged();
}

void SessionHolder::startFromLaunchOptions()
{
    // Only the None state lets a launch begin, so repeated calls start one launch at most, and a
    // failed one is not retried here. launch() relies on the role checked here.
    if (m_launchState != LaunchState::None || !LaunchOptions::current().role)
        return;
    // The returned task is dropped on purpose: a QCoro coroutine starts at once and keeps running
    // without it.
    launch();
}

QCoro::Task<> SessionHolder::launch()
{
    // A copy, so the options stay the same across every suspension below.
    const LaunchOptions launchOptions = LaunchOptions::current();
    const DeviceRole role = *launchOptions.role;
    const AppLocalizations& texts = AppLocalizations::current();
    // Checked after each co_await before any member or the session is used, since the holder owns
    // both and may be gone by then.
    QPointer<SessionHolder> self(this);
    setLaunchState(LaunchState::Running);
    try {
        SessionProvider& session = provider();
        const bool granted = co_await session.requestPermissions(role);
        if (!self)
            co_return;
        // Thrown so that a refusal takes the same failure path as other errors; the handler
        // recognises this text.
        if (!granted)
            throw std::runtime_error(texts.permissionsRequired().toStdString());
        co_await session.selectRole(role);
        if (!self)
            co_return;
        if (role == DeviceRole::baby) {
            // Stored before the station starts, so the setting is already in place when it opens.
            if (launchOptions.letEveryViewerIn)
                co_await SettingsService::instance().setAllowAnyViewerWithPin(true);
            if (!self)
                co_return;
            co_await session.startAsBaby(launchOptions.pin);
            if (!self)
                co_return;
            qCInfo(lcLaunch).noquote() << "Camera station in room" << session.babyController()->pin().value_or(QString());
            setLaunchState(LaunchState::Station);
        } else if (launchOptions.pin) {
            // With pin 1111 and other pins 2222 and 3333, three cameras are added in that order
            // and 1111 is the one recorded. If one throws, the remaining pins are skipped and the
            // launch fails.
            const QStringList pins = QStringList{*launchOptions.pin} + launchOptions.otherPins;
            WebRtcController* first = nullptr;
            for (const QString& pin : pins) {
                WebRtcController* controller = co_await session.addParentCam(pin);
                if (!self)
                    co_return;
                first = first ? first : controller;
                qCInfo(lcLaunch).noquote() << "Viewer paired with room" << pin;
            }
            setLaunchState(LaunchState::Viewer);
            // Not awaited: the viewer is ready already, and a recording that fails is logged
            // without changing the launch state.
            if (!launchOptions.recordFolder.isEmpty() && first)
                recordFromLaunch(first, launchOptions.recordFolder);
        } else {
            setLaunchState(LaunchState::Pairing);
        }
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        qCWarning(lcLaunch).noquote() << "Start from the command line failed:" << error.what();
        setLaunchState(LaunchState::Failed);
        const QString what = QString::fromUtf8(error.what());
        // The permission text is already a finished sentence for the user and goes out unchanged;
        // other errors are put into words first.
        Q_EMIT launchFailed(what == texts.permissionsRequired() ? what : texts.connectionFailed(failureWords(texts, what)));
    }
}

// Fire-and-forget: once the picture is there, as a user would press record. (A station that
// has only offered has no video to record yet: starting then fails on a busy machine.)
QCoro::Task<> SessionHolder::recordFromLaunch(QPointer<WebRtcController> camera, QString folder)
{
    const auto deadline = std::chrono::steady_clock::now() + launchRecordingWait;
    // The one-second limit on each wait lets the deadline be noticed even if the controller never
    // signals. When time runs out the recording is still tried, so its own error reaches the log.
    while (camera && camera->status() != MonitorStatus::connected && std::chrono::steady_clock::now() < deadline)
        co_await nextSignal(camera.get(), &WebRtcController::changed, std::chrono::seconds(1));
    if (!camera)
        co_return;
    const std::optional<QString> target = folder;
    try {
        const bool started = co_await camera->setRecording(true, std::nullopt, RecordingSink::parentLocal, target);
        // The camera may have gone during the wait, so it is checked again before its error text
        // is read.
        if (camera && !started)
            qCWarning(lcLaunch).noquote() << "Recording from the command line failed:" << camera->recordingErrorText();
    } catch (const std::exception& error) {
        qCWarning(lcLaunch).noquote() << "Recording from the command line failed:" << error.what();
    }
}

} // namespace nidora
