/*
 * Keeps one CameraModel per camera of the session and derives layout, panes, strip and alert from
 * that list, the selected index, the fullscreen flag and the window size. A session change runs
 * rebuildCameras(), which matches models to controllers. Changes in a camera, the security mode or
 * the unsaved armed state are passed on as this model's own `changed`. That signal also runs
 * updateArrangement(), so a method that alters state only has to emit it to refresh strip and
 * panes. Longer work runs in detached coroutines with guarded pointers, because the screen can go
 * away while they wait.
 */
#include "screens/viewer_screen_model.h"

#include "l10n/app_localizations.h"
#include "platform/app_platform.h"
#include "providers/session_provider.h"
#include "services/push/push_notification_service.h"
#include "services/security/armed_state_sync.h"
#include "services/security/security_mode_service.h"
#include "services/webrtc/webrtc_controller.h"
#include "screens/detached_call.h"
#include "screens/screens_log.h"

#include <QGuiApplication>

namespace nidora {

ViewerScreenModel::ViewerScreenModel(QObject* parent)
    : MonitorScreenModel(QSizeF(1280, 720), parent)
    , m_securityMode(SecurityModeService::instance())
    , m_desktop(AppPlatform::isDesktopViewer())
    , m_panes(new PaneListModel(this))
{
    // Kept opposite to m_desktop here and in setDesktop(); runHangUp() reads it back to decide
    // whether there is a system UI to restore.
    setManagesSystemUi(!m_desktop);
    // The list of cameras is passed as a function, since cameras join and leave after this
    // constructor; without a provider it gives an empty list.
    m_armedSync = new ArmedStateSync(m_securityMode, PushNotificationService::instance(),
                                      [this] { return provider() ? provider()->parentCams() : QList<WebRtcController*>{}; },
                                      this);
    connect(m_armedSync, &ArmedStateSync::relaySaveFailed, this,
            [this] { Q_EMIT message(texts().armedStateNotSaved()); });
    connect(m_armedSync, &ArmedStateSync::unsavedChanged, this, &ViewerScreenModel::changed);
    connect(&m_securityMode, &SecurityModeService::changed, this, &ViewerScreenModel::changed);
    // Connected before anyone outside can connect. Qt calls slots in order of connection, so strip
    // and panes are up to date when outside listeners run.
    connect(this, &ViewerScreenModel::changed, this, &ViewerScreenModel::updateArrangement);
    // A plain QCoreApplication has no application state to watch, so the cast fails and the
    // connection is left out.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &ViewerScreenModel::onApplicationStateChanged);
    // Nothing has emitted `changed` through the connection above yet, so the first arrangement is
    // made by hand.
    updateArrangement();
}

ViewerScreenModel::~ViewerScreenModel() = default;

void ViewerScreenModel::textsChanged(const AppLocalizations& texts)
{
    for (CameraModel* camera : std::as_const(m_cameras))
        camera->setTexts(texts);
}

void ViewerScreenModel::rebuildCameras()
{
    const QList<WebRtcController*> controllers = provider() ? provider()->parentCams() : QList<WebRtcController*>{};
    QList<CameraModel*> kept;
    bool joined = false;
    for (int i = 0; i < controllers.size(); ++i) {
        CameraModel* model = nullptr;
        // Models are matched by controller, not by position, so a camera keeps its model when
        // others leave. If A, B, C becomes A, C, then C's model moves from position 2 to 1 and
        // only B's is dropped.
        for (CameraModel* existing : std::as_const(m_cameras)) {
            if (existing->controller() == controllers[i])
                model = existing;
        }
        if (model) {
            model->setPosition(i);
        } else {
            model = new CameraModel(controllers[i], i, texts(), m_securityMode, this);
            joined = true;
            connect(model, &CameraModel::changed, this, &ViewerScreenModel::changed);
        }
        kept << model;
    }
    for (CameraModel* old : std::as_const(m_cameras)) {
        if (!kept.contains(old)) {
            // The old model lives on until the event loop deletes it; without this its `changed`
            // would still be passed on as ours.
            disconnect(old, nullptr, this, nullptr);
            old->deleteLater(); // QML may still hold it until it rebuilds
        }
    }
    // Replaced before the signal, because updateArrangement() and the getters read m_cameras in
    // answer to it.
    m_cameras = kept;
    Q_EMIT changed();
    // Only a newly made model starts a sync; a removal or a change of order does not.
    if (joined) {
        auto task = syncArmedState();
        runDetached(std::move(task), QStringLiteral("Armed state sync"));
    }
}

QCoro::Task<> ViewerScreenModel::syncArmedState()
{
    // Stands in for m_armedSync after the wait, when `this` may be gone. Announcing comes second,
    // so the cameras hear the state as it is after the server call.
    QPointer<ArmedStateSync> sync(m_armedSync);
    co_await sync->syncFromServer();
    if (sync)
        sync->announce();
}

void ViewerScreenModel::onApplicationStateChanged(Qt::ApplicationState state)
{
    // With no cameras nothing is fetched now; rebuildCameras() starts the sync when one joins.
    if (state == Qt::ApplicationActive && !m_cameras.isEmpty()) {
        auto task = m_armedSync->syncFromServer();
        runDetached(std::move(task), QStringLiteral("Armed state sync"));
    }
    // Not on Inactive: a desktop window that merely loses focus keeps recording.
    if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended)
        finalizeLocalRecordings();
}

QString ViewerScreenModel::armState() const
{
    return name(m_securityMode.state());
}

QString ViewerScreenModel::armedUnsavedLine() const
{
    return m_armedSync->unsaved() ? texts().armedStateNotSavedYet() : QString();
}

int ViewerScreenModel::alertCamera() const
{
    // Goes by list order, not by time: with alerts at positions 1 and 3 the answer is 1, even if 3
    // was first to raise one.
    for (int i = 0; i < count(); ++i) {
        if (m_cameras[i]->alertShown())
            return i;
    }
    return -1;
}

void ViewerScreenModel::toggleArmed()
{
    auto task = m_armedSync->toggle();
    runDetached(std::move(task), QStringLiteral("Armed toggle"));
}

void ViewerScreenModel::setDesktop(bool desktop)
{
    if (desktop == m_desktop)
        return;
    m_desktop = desktop;
    setManagesSystemUi(!desktop);
    Q_EMIT changed();
}

QList<QObject*> ViewerScreenModel::cameras() const
{
    return QList<QObject*>(m_cameras.begin(), m_cameras.end());
}

int ViewerScreenModel::selectedIndex() const
{
    if (m_selectedIndex < 0)
        return -1;
    // The stored index is not corrected when cameras leave, only bounded here on each read: a
    // stored 3 gives 0 with two cameras and -1 with none. Code that needs the focused position
    // must call this, not read m_selectedIndex.
    if (m_selectedIndex >= count())
        return count() > 0 ? 0 : -1;
    return m_selectedIndex;
}

CameraModel* ViewerScreenModel::selected() const
{
    if (m_cameras.isEmpty())
        return nullptr;
    const int index = selectedIndex();
    // -1 stands for the grid, where the first camera is used; the empty check above makes position
    // 0 valid.
    return m_cameras.at(index >= 0 ? index : 0);
}

bool ViewerScreenModel::phone() const
{
    return !m_desktop && !AppPlatform::isTablet(windowSize());
}

bool ViewerScreenModel::fullscreenShown() const
{
    // A phone on its side counts as fullscreen without setting m_fullscreen, so turning it upright
    // ends that by itself.
    return m_fullscreen || (phone() && landscape());
}

QString ViewerScreenModel::layout() const
{
    // Checked first, so losing the last camera shows "empty" even while m_fullscreen is still
    // true.
    if (m_cameras.isEmpty())
        return QStringLiteral("empty");
    if (fullscreenShown())
        return QStringLiteral("fullscreen");
    return selectedIndex() >= 0 ? QStringLiteral("focus") : QStringLiteral("grid");
}

bool ViewerScreenModel::canAddCamera() const
{
    return count() < SessionProvider::maxCameras;
}

QList<QRectF> ViewerScreenModel::gridCells(int count, bool sideBySide)
{
    // Cases 1 to 4 each fill the unit square without gaps or overlap; with three cameras the last
    // takes the whole lower half. On a 1200 x 800 area its cell (0, 0.5, 1, 0.5) is 1200 x 400,
    // starting at y 400. Any other count gives no cells.
    switch (count) {
    case 1:
        return {QRectF(0, 0, 1, 1)};
    case 2:
        if (sideBySide)
            return {QRectF(0, 0, 0.5, 1), QRectF(0.5, 0, 0.5, 1)};
        return {QRectF(0, 0, 1, 0.5), QRectF(0, 0.5, 1, 0.5)};
    case 3:
        return {QRectF(0, 0, 0.5, 0.5), QRectF(0.5, 0, 0.5, 0.5), QRectF(0, 0.5, 1, 0.5)};
    case 4:
        return {QRectF(0, 0, 0.5, 0.5), QRectF(0.5, 0, 0.5, 0.5), QRectF(0, 0.5, 0.5, 0.5), QRectF(0.5, 0.5, 0.5, 0.5)};
    default:
        return {};
    }
}

void ViewerScreenModel::updateArrangement()
{
    const QList<int> strip = computeStrip();
    if (strip != m_strip) {
        // Stored before the signal, so a listener that calls strip() gets the new list.
        m_strip = strip;
        Q_EMIT stripChanged();
    }
    m_panes->update(computePanes());
}

QList<PaneListModel::Pane> ViewerScreenModel::computePanes() const
{
    const QList<QRectF> cells = gridCells(count(), landscape());
    const bool single = count() == 1;
    QList<PaneListModel::Pane> result;
    // Runs over the cells, not the cameras, so a count without a grid gives no panes. With three
    // cameras and room for another, the flags after the cell are false, true, true, true in row 0
    // and false, false, false, true in rows 1 and 2.
    for (int i = 0; i < cells.size(); ++i)
        result << PaneListModel::Pane{cells[i], single, i == 0 && canAddCamera(), i == 0, !single};
    return result;
}

QList<int> ViewerScreenModel::computeStrip() const
{
    QList<int> others;
    // In the grid this is -1, which matches no camera, so none is left out: three cameras give 0,
    // 1, 2, and with 1 focused 0, 2.
    const int focused = selectedIndex();
    for (int i = 0; i < count(); ++i) {
        if (i != focused)
            others << i;
    }
    return others;
}

void ViewerScreenModel::select(int index)
{
    // A position out of range is ignored, not bounded, and -1 is refused too: back() is the way to
    // the grid.
    if (index < 0 || index >= count())
        return;
    m_selectedIndex = index;
    Q_EMIT changed();
}

void ViewerScreenModel::back()
{
    m_selectedIndex = -1;
    Q_EMIT changed();
}

void ViewerScreenModel::enterFullscreen()
{
    m_fullscreen = true;
    Q_EMIT changed();
    enterSystemFullscreen();
}

void ViewerScreenModel::exitFullscreen()
{
    m_fullscreen = false;
    Q_EMIT changed();
    QPointer<ViewerScreenModel> self(this);
    // Answers false when the model is gone or fullscreen was entered again in the meantime.
    std::function<bool()> stillLeaving = [self] { return self && !self->m_fullscreen; };
    exitSystemFullscreen(phone(), std::move(stillLeaving));
}

void ViewerScreenModel::removeCamera(int index)
{
    if (!provider() || index < 0 || index >= count())
        return;
    WebRtcController* controller = m_cameras.at(index)->controller();
    if (!controller)
        return;
    // Passes the controller, since positions can shift while the task runs. The model stays in
    // m_cameras until a session change makes rebuildCameras() drop it.
    auto task = provider()->removeParentCam(controller);
    runDetached(std::move(task), QStringLiteral("Remove camera"));
}

QString ViewerScreenModel::addCameraRefusal() const
{
    return canAddCamera() ? QString() : texts().fourCamerasAlready();
}

void ViewerScreenModel::hangUp()
{
    auto task = runHangUp();
    runDetached(std::move(task), QStringLiteral("Hang up"));
}

QCoro::Task<> ViewerScreenModel::runHangUp()
{
    QPointer<ViewerScreenModel> self(this);
    QPointer<SessionProvider> session = provider();
    // Collected before the first wait: while a recording stops, rebuildCameras() may replace
    // m_cameras, which a loop over it would not survive.
    QList<QPointer<WebRtcController>> recording;
    for (CameraModel* camera : std::as_const(m_cameras)) {
        if (camera->recordingActive())
            recording << QPointer(camera->controller());
    }
    for (const QPointer<WebRtcController>& camera : recording) {
        // A camera may be gone by its turn, while an earlier one was being stopped.
        if (!camera)
            continue;
        // The try sits inside the loop, so one camera that fails does not keep the next from being
        // stopped. Each stop is awaited while the session still stands.
        try {
            co_await camera->setRecording(false);
        } catch (const std::exception& error) {
            // The session ends anyway; the controller closes what is left when it is disposed.
            qCDebug(lcScreens).noquote() << QStringLiteral("Hang up: stopping a recording failed: ") + QString::fromUtf8(error.what());
        }
    }
    if (!self)
        co_return;
    // Goes by who manages the system UI, not by the layout, so a phone or tablet restores it from
    // the grid as well.
    if (managesSystemUi()) {
        co_await restoreSystemUi();
        if (!self)
            co_return;
    }
    if (session)
        co_await session->endSession();
    if (self) {
        // Brings the camera list in line with the ended session before listeners of `finished`
        // read it.
        self->rebuildCameras();
        Q_EMIT self->finished();
    }
}

} // namespace nidora
