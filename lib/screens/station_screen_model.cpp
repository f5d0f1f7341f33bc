/*
 * Works out what the station screen shows from one camera model, one viewers model, the window
 * size and a fullscreen flag; texts, layout and colour are computed anew on each read. A session
 * change leads to rebuildCamera(), which replaces both child models as a pair when the session's
 * baby controller is a different one, then raises `changed` so bindings read again. Hang-up runs
 * as a detached coroutine: it leaves immersive mode first, then ends the session and raises
 * `finished` last.
 */
#include "screens/station_screen_model.h"

#include "l10n/app_localizations.h"
#include "platform/app_platform.h"
#include "providers/session_provider.h"
#include "services/webrtc/webrtc_controller.h"
#include "theme/app_theme.h"
#include "screens/detached_call.h"

#include <QClipboard>
#include <QGuiApplication>

namespace nidora {

namespace {
const QString pinPlaceholder = QStringLiteral("------");
}

StationScreenModel::StationScreenModel(QObject* parent)
    : MonitorScreenModel(QSizeF(400, 800), parent)
{
}

StationScreenModel::~StationScreenModel() = default;

void StationScreenModel::textsChanged(const AppLocalizations& texts)
{
    // Both pointers stay null until the first rebuildCamera(), which hands the current texts to
    // the models it makes.
    if (m_camera)
        m_camera->setTexts(texts);
    if (m_viewers)
        m_viewers->setTexts(texts);
}

void StationScreenModel::rebuildCamera()
{
    SessionProvider* session = provider();
    WebRtcController* controller = session ? session->babyController() : nullptr;
    // Only the first run or a different controller makes new models; any other session change just
    // notifies. The first run builds them even around a null controller, so m_camera is set from
    // then on.
    if (!m_camera || m_camera->controller() != controller) {
        // deleteLater() instead of delete, because QML may still hold the old model until
        // `changed` makes it read the new one.
        if (m_camera)
            m_camera->deleteLater();
        m_camera = new CameraModel(controller, 0, texts(), this);
        connect(m_camera, &CameraModel::changed, this, &StationScreenModel::changed);
        if (m_viewers)
            m_viewers->deleteLater();
        m_viewers = new StationViewersModel(controller, texts(), this);
    }
    Q_EMIT changed();
}

bool StationScreenModel::tablet() const
{
    return AppPlatform::isTablet(windowSize());
}

StationScreenModel::Layout StationScreenModel::chooseLayout(bool tablet, bool landscape, bool fullscreen)
{
    // An 800 x 400 phone is immersive even with fullscreen false; a 1280 x 800 tablet with
    // fullscreen false goes on to tabletLandscape.
    const bool immersive = tablet ? fullscreen : (fullscreen || landscape);
    if (immersive)
        return Layout::immersive;
    // A phone gets this far only when upright, so past this check the device is a tablet on its
    // side.
    if (!tablet || !landscape)
        return Layout::portrait;
    return Layout::tabletLandscape;
}

QString StationScreenModel::layout() const
{
    // The comparison is strict, so a square window counts as upright.
    const bool landscape = windowSize().width() > windowSize().height();
    switch (chooseLayout(tablet(), landscape, m_fullscreen)) {
    case Layout::portrait:
        return QStringLiteral("portrait");
    case Layout::tabletLandscape:
        return QStringLiteral("tabletLandscape");
    case Layout::immersive:
        return QStringLiteral("immersive");
    }
    // The three cases above all return; this gives the function a value on the path the compiler
    // still sees after the switch.
    return QStringLiteral("portrait");
}

QString StationScreenModel::overlay() const
{
    const QString mode = m_camera ? m_camera->displayMode() : QStringLiteral("normal");
    return mode == QLatin1String("normal") ? QStringLiteral("none") : mode;
}

QString StationScreenModel::pinText() const
{
    const QString pin = m_camera ? m_camera->pin() : QString();
    return pin.isEmpty() ? pinPlaceholder : pin;
}

QString StationScreenModel::viewersText() const
{
    return texts().viewersCount(m_camera ? m_camera->connectedParents() : 0);
}

QString StationScreenModel::detectionTextFor(bool active, const std::optional<QString>& reason, const AppLocalizations& texts)
{
    if (!active)
        return texts.monitoringSoundAndMotion();
    // An unset reason equals neither string, so an active alert without a known reason ends at the
    // combined text.
    if (reason == QLatin1String("motion"))
        return texts.motionDetected();
    if (reason == QLatin1String("sound"))
        return texts.loudSoundDetected();
    return texts.motionOrSoundDetected();
}

QString StationScreenModel::detectionText() const
{
    const WebRtcController* controller = m_camera ? m_camera->controller() : nullptr;
    if (!controller)
        return texts().monitoringSoundAndMotion();
    return detectionTextFor(controller->securityAlertActive(), controller->securityAlertReason(), texts());
}

QColor StationScreenModel::detectionColor() const
{
    const WebRtcController* controller = m_camera ? m_camera->controller() : nullptr;
    const bool active = controller && controller->securityAlertActive();
    return AppTheme::color(active ? AppTheme::alertRed : AppTheme::mutedBlueGrey);
}

void StationScreenModel::enterFullscreen()
{
    // The flag is set and announced before the system call, so layout() already says "immersive"
    // when the system reacts.
    m_fullscreen = true;
    Q_EMIT changed();
    enterSystemFullscreen();
}

void StationScreenModel::exitFullscreen()
{
    // Taken first, so it rests on the window size from before anything reacts to `changed`.
    const bool phone = !tablet();
    m_fullscreen = false;
    Q_EMIT changed();
    // The callback answers false once this model is destroyed or fullscreen is entered again, so a
    // late call can tell that leaving no longer applies.
    QPointer<StationScreenModel> self(this);
    std::function<bool()> stillLeaving = [self] { return self && !self->m_fullscreen; };
    exitSystemFullscreen(phone, std::move(stillLeaving));
}

void StationScreenModel::selectDisplayMode(const QString& mode)
{
    if (m_camera)
        m_camera->setDisplayMode(mode);
}

void StationScreenModel::showCamera()
{
    selectDisplayMode(QStringLiteral("normal"));
}

void StationScreenModel::switchCamera()
{
    if (m_camera)
        m_camera->switchCamera();
}

QString StationScreenModel::copyPin()
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(pinText());
    return texts().pinCopied();
}

void StationScreenModel::hangUp()
{
    auto task = runHangUp();
    runDetached(std::move(task), QStringLiteral("Hang up"));
}

QCoro::Task<> StationScreenModel::runHangUp()
{
    // The model can be destroyed during either wait below, so members are touched after one only
    // once `self` is checked. The session has its own guard because provider() cannot be asked
    // when the model is gone.
    QPointer<StationScreenModel> self(this);
    QPointer<SessionProvider> session = provider();
    // Asks for the layout, not m_fullscreen: a phone on its side is immersive with the flag false
    // and needs the restore too.
    if (layout() == QLatin1String("immersive")) {
        co_await restoreSystemUi();
        if (!self)
            co_return;
    }
    if (session)
        co_await session->endSession();
    if (self) {
        // Comes before `finished`, so its listeners read models that match the ended session.
        self->rebuildCamera();
        Q_EMIT self->finished();
    }
}

} // namespace nidora
