#include "providers/session_provider.h"

#include "platform/desktop_runtime_permissions.h"
#include "platform/desktop_wake_lock.h"
#include "platform/app_platform.h"
#include "services/push/push_notification_service.h"
#include "services/settings/settings_service.h"
#include "services/webrtc/webrtc_controller.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcSession, "nidora.session")

namespace nidora {

// The factory lambda holds the engine by reference, so the engine must outlive each provider built
// from these dependencies. Permissions and wake lock are function statics: created on the first
// call, shared by later providers, and alive until the process exits.
SessionProvider::Dependencies SessionProvider::defaultDependencies(media::MediaEngine& engine)
{
    static DesktopRuntimePermissions permissions;
    static DesktopWakeLock wakeLock;
    Dependencies dependencies;
    dependencies.createController = [&engine](DeviceRole role, std::optional<QString> displayName) {
        return new WebRtcController(role, std::move(displayName), WebRtcController::defaultDependencies(engine));
    };
    dependencies.permissions = &permissions;
    dependencies.wakeLock = &wakeLock;
    dependencies.settings = &SettingsService::instance();
    dependencies.isDesktopViewer = &AppPlatform::isDesktopViewer;
    dependencies.registerForRoom = [](const QString& pin) {
        PushNotificationService::instance().registerForRooms(QStringList{pin});
    };
    return dependencies;
}

// `wakeLock` and `settings` are dereferenced here and must not be null. m_keepAlive reads m_deps,
// which works because m_deps is declared first in the class and so is initialised first.
SessionProvider::SessionProvider(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_keepAlive(*m_deps.wakeLock, *m_deps.settings)
{
}

SessionProvider::~SessionProvider()
{
    if (!m_disposed)
        dispose();
}

// Returns a copy of the pointers, so a caller's loop survives changes to the list; ownership stays
// with the provider.
QList<WebRtcController*> SessionProvider::parentCams() const
{
    return QList<WebRtcController*>(m_parentCams.begin(), m_parentCams.end());
}

// An unset function counts as "not a desktop viewer".
bool SessionProvider::isDesktopViewer() const
{
    return m_deps.isDesktopViewer && m_deps.isDesktopViewer();
}

void SessionProvider::listenTo(WebRtcController* controller)
{
    QObject::connect(controller, &WebRtcController::changed, this, &SessionProvider::changed);
}

// Cuts every connection from the controller to this provider, so changes it reports while closing
// no longer reach the screens through `changed`.
void SessionProvider::stopListening(WebRtcController* controller)
{
    QObject::disconnect(controller, nullptr, this, nullptr);
}

void SessionProvider::release(WebRtcController* controller)
{
    controller->dispose();
    // Its coroutines check a QPointer at every resumption; deleting later keeps this call's
    // own stack (which may hold a reference) valid.
    controller->deleteLater();
}

// A desktop viewer that asks for baby gets parent. `changed` comes last, when the new role and any
// new controller are both ready, so screens rebuild once for the switch.
QCoro::Task<> SessionProvider::selectRole(DeviceRole role)
{
    if (isDesktopViewer() && role != DeviceRole::parent) {
        qCDebug(lcSession) << "Desktop viewer supports parent role only";
        role = DeviceRole::parent;
    }
    QPointer<SessionProvider> self(this);
    co_await endSession();
    if (!self)
        co_return;
    m_role = role;
    if (role == DeviceRole::baby) {
        WebRtcController* controller = m_deps.createController(DeviceRole::baby, std::nullopt);
        // Stored before the wait, so that endSession() or dispose() running meanwhile finds the
        // controller and releases it; the guard then tells this coroutine to stop.
        m_babyController = controller;
        QPointer<WebRtcController> guard(controller);
        co_await controller->initRenderers();
        if (!self || !guard)
            co_return;
        listenTo(controller);
    }
    Q_EMIT changed();
}

// The notification permission is asked for but does not affect the result. A parent with
// microphone granted and notifications denied gets true; a baby with microphone granted and camera
// denied gets false.
QCoro::Task<bool> SessionProvider::requestPermissions(DeviceRole role)
{
    if (isDesktopViewer())
        co_return true;
    using P = RuntimePermissions::Permission;
    QList<P> wanted{P::microphone};
    if (role == DeviceRole::baby)
        wanted << P::camera;
    wanted << P::notification;
    const auto answers = co_await m_deps.permissions->request(wanted);
    const auto granted = [&](P permission) {
        // A permission absent from the answers counts as denied.
        return answers.value(permission, RuntimePermissions::Status::denied) == RuntimePermissions::Status::granted;
    };
    co_return granted(P::microphone) && (role != DeviceRole::baby || granted(P::camera));
}

// Keep-alive starts only after the session has started: if startSession() throws, the exception
// leaves here first. Without a station controller only keep-alive is started.
QCoro::Task<> SessionProvider::startAsBaby(std::optional<QString> existingPin)
{
    QPointer<SessionProvider> self(this);
    if (m_babyController) {
        co_await m_babyController->startSession(existingPin);
        if (!self)
            co_return;
    }
    co_await m_keepAlive.start();
}

QCoro::Task<WebRtcController*> SessionProvider::addParentCam(QString pin, std::optional<QString> label)
{
    if (int(m_parentCams.size()) >= maxCameras)
        throw SessionError("max_cameras");
    if (hasParentCamWithPin(pin))
        throw SessionError("camera_already_connected");
    m_role = DeviceRole::parent;
    std::optional<QString> displayName;
    if (label && !label->trimmed().isEmpty())
        displayName = label->trimmed();

    QPointer<SessionProvider> self(this);
    WebRtcController* controller = m_deps.createController(DeviceRole::parent, displayName);
    // Owned from here on: a provider disposed during the waits below releases it.
    m_addingCams.push_back(controller);
    const auto stillAdding = [&] {
        return self && std::find(m_addingCams.begin(), m_addingCams.end(), controller) != m_addingCams.end();
    };
    std::exception_ptr prepareFailure;
    try {
        co_await controller->initRenderers();
        if (stillAdding() && isDesktopViewer())
            co_await controller->warmDesktopParentMic();
    } catch (...) {
        prepareFailure = std::current_exception();
    }
    if (!stillAdding())
        throw SessionError("Session ended");
    std::erase(m_addingCams, controller);
    if (prepareFailure) {
        release(controller);
        std::rethrow_exception(prepareFailure);
    }
    QPointer<WebRtcController> guard(controller);
    listenTo(controller);
    m_parentCams.push_back(controller);
    Q_EMIT changed();

    const std::optional<QString> existingPin = pin;
    std::exception_ptr startFailure;
    try {
        co_await controller->startSession(existingPin);
    } catch (...) {
        startFailure = std::current_exception();
    }
    if (!self || !guard || m_disposed)
        throw SessionError("Session ended");
    if (startFailure) {
        // A camera that never joined its room does not stay: it would count towards the four
        // and block the next try with the same PIN as "already connected".
        const auto it = std::find(m_parentCams.begin(), m_parentCams.end(), controller);
        if (it != m_parentCams.end()) {
            stopListening(controller);
            m_parentCams.erase(it);
            release(controller);
            Q_EMIT changed();
        }
        std::rethrow_exception(startFailure);
    }
    if (controller->pin() && controller->pin()->size() == 6 && m_deps.registerForRoom)
        m_deps.registerForRoom(*controller->pin());
    co_return controller;
}

// A pointer that is not in the list is ignored without being dereferenced. Listening stops before
// the hang-up, so the screens get one `changed` from here, after the camera has left the list.
QCoro::Task<> SessionProvider::removeParentCam(WebRtcController* controller)
{
    const auto it = std::find(m_parentCams.begin(), m_parentCams.end(), controller);
    if (it == m_parentCams.end())
        co_return;
    QPointer<SessionProvider> self(this);
    stopListening(controller);
    co_await controller->hangUp();
    if (!self)
        co_return;
    // Removed only after the hang-up, so the camera still counts while it is being closed.
    m_parentCams.erase(std::find(m_parentCams.begin(), m_parentCams.end(), controller));
    release(controller);
    Q_EMIT changed();
}

bool SessionProvider::hasParentCamWithPin(const QString& pin) const
{
    // A controller whose PIN is still unset matches no PIN, not even an empty one.
    return std::any_of(m_parentCams.begin(), m_parentCams.end(),
                       [&](const WebRtcController* controller) { return controller->pin() == pin; });
}

// Hangs up the controllers one after another, waiting for each. It leaves m_role alone and emits
// no `changed`; selectRole() does both afterwards.
QCoro::Task<> SessionProvider::endSession()
{
    QPointer<SessionProvider> self(this);
    co_await m_keepAlive.stop();
    if (!self)
        co_return;
    // The member is cleared before the wait, so nothing else can pick up, or release again, a
    // controller that is being closed.
    if (WebRtcController* controller = std::exchange(m_babyController, nullptr)) {
        stopListening(controller);
        co_await controller->hangUp();
        release(controller);
        if (!self)
            co_return;
    }
    // The loop works on its own list, as m_parentCams may change during the waits.
    const auto cameras = std::exchange(m_parentCams, {});
    for (WebRtcController* controller : cameras) {
        stopListening(controller);
        co_await controller->hangUp();
        release(controller);
        if (!self)
            co_return;
    }
}

void SessionProvider::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_keepAlive.stop();
    if (WebRtcController* controller = std::exchange(m_babyController, nullptr)) {
        stopListening(controller);
        release(controller);
    }
    for (WebRtcController* controller : std::exchange(m_parentCams, {})) {
        stopListening(controller);
        release(controller);
    }
    for (WebRtcController* controller : std::exchange(m_addingCams, {}))
        release(controller);
    QObject::disconnect(this, &SessionProvider::changed, nullptr, nullptr);
}

} // namespace nidora
