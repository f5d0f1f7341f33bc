#include "screens/camera_model.h"

#include "l10n/app_localizations.h"
#include "models/camera_label.h"
#include "models/elapsed_format.h"
#include "services/recording/parent_local_recording_service.h"
#include "services/security/security_mode_service.h"
#include "services/webrtc/webrtc_controller.h"
#include "screens/detached_call.h"

#include <media/video_renderer.h>

namespace nidora {

CameraModel::CameraModel(WebRtcController* controller, int position, const AppLocalizations& texts, QObject* parent)
    : CameraModel(controller, position, texts, SecurityModeService::instance(), parent)
{
}

// `texts` and `securityMode` are kept by address and must outlive the model. A null controller is
// allowed and gives an empty camera.
CameraModel::CameraModel(WebRtcController* controller, int position, const AppLocalizations& texts,
                         SecurityModeService& securityMode, QObject* parent)
    : QObject(parent)
    , m_controller(controller)
    , m_position(position)
    , m_texts(&texts)
    , m_securityMode(securityMode)
{
    connect(&securityMode, &SecurityModeService::changed, this, &CameraModel::changed);
    if (controller) {
        connect(controller, &WebRtcController::changed, this, [this] {
            // Runs before the signal, so a renderer that has just been replaced is already watched
            // when the screens read it.
            watchRenderer();
            Q_EMIT changed();
        });
        // A disposed controller goes away with deleteLater: the screens then see an empty camera.
        connect(controller, &QObject::destroyed, this, &CameraModel::changed);
    }
    watchRenderer();
}

WebRtcController* CameraModel::controller() const
{
    return m_controller;
}

// Follows the renderer the controller currently offers. Video can start or stop without the
// controller reporting a change, and hasVideo() would then go stale on screen without this
// connection.
void CameraModel::watchRenderer()
{
    QObject* current = renderer();
    // m_watchedRenderer turns null when its renderer is deleted, so a new one at the same address
    // is still seen as different and gets connected.
    if (current == m_watchedRenderer)
        return;
    if (m_watchedRenderer)
        disconnect(m_watchedRenderer, nullptr, this, nullptr);
    m_watchedRenderer = current;
    if (auto* video = qobject_cast<media::VideoRenderer*>(current))
        connect(video, &media::VideoRenderer::srcObjectChanged, this, &CameraModel::changed);
}

// The position matters to label() when the camera has no name of its own, hence the signal.
void CameraModel::setPosition(int position)
{
    if (position == m_position)
        return;
    m_position = position;
    Q_EMIT changed();
}

void CameraModel::setTexts(const AppLocalizations& texts)
{
    // Compares addresses, not contents: a language switch has to arrive as a different object to
    // be noticed.
    if (&texts == m_texts)
        return;
    m_texts = &texts;
    Q_EMIT changed();
}

QString CameraModel::label() const
{
    const auto defaultName = [this](int n) { return m_texts->defaultCameraName(n); };
    return parentCameraLabel(defaultName, m_controller ? m_controller->displayName() : std::nullopt, m_position);
}

QString CameraModel::pin() const
{
    // Covers two cases with an empty string: no controller, and a controller whose PIN is not set.
    return m_controller ? m_controller->pin().value_or(QString()) : QString();
}

QString CameraModel::status() const
{
    return name(m_controller ? m_controller->status() : MonitorStatus::idle);
}

QString CameraModel::connectionPath() const
{
    return m_controller ? m_controller->connectionPath() : QString();
}

int CameraModel::connectedParents() const
{
    return m_controller ? m_controller->connectedParents() : 0;
}

QString CameraModel::displayMode() const
{
    return name(m_controller ? m_controller->displayMode() : BabyDisplayMode::normal);
}

bool CameraModel::torchOn() const
{
    return m_controller && m_controller->torchOn();
}

bool CameraModel::frontCamera() const
{
    return m_controller && m_controller->frontCamera();
}

bool CameraModel::talking() const
{
    return m_controller && m_controller->talking();
}

bool CameraModel::canControl() const
{
    return m_controller && m_controller->canControlBabyStation();
}

QObject* CameraModel::renderer() const
{
    if (!m_controller)
        return nullptr;
    // A station sends its own picture, so it shows the local renderer; a viewer shows what it
    // receives.
    return m_controller->role() == DeviceRole::baby ? m_controller->localRenderer() : m_controller->remoteRenderer();
}

bool CameraModel::hasVideo() const
{
    // Whatever arrives from a station that failed its identity check is not its picture.
    if (isViewer() && m_controller->identityFailed())
        return false;
    const auto* video = qobject_cast<const media::VideoRenderer*>(renderer());
    return video && video->srcObject();
}

QString CameraModel::waitingText() const
{
    const QString notice = pairingNotice();
    return notice.isEmpty() ? m_texts->waitingForViewer(pin()) : notice;
}

bool CameraModel::isViewer() const
{
    return m_controller && m_controller->role() == DeviceRole::parent;
}

QString CameraModel::pairingNotice() const
{
    if (!isViewer())
        return {};
    if (m_controller->identityFailed())
        return m_texts->identityCheckFailed();
    switch (m_controller->admission()) {
    case pairing::AdmissionAnswer::asking:
        return m_texts->waitingForCameraOk();
    case pairing::AdmissionAnswer::denied:
        return m_texts->cameraDeclined();
    case pairing::AdmissionAnswer::expired:
        return m_texts->cameraAnswerExpired();
    case pairing::AdmissionAnswer::none:
        break;
    }
    return {};
}

QString CameraModel::pairingCodeText() const
{
    // The code belongs to a connection that made a pair; one that failed the check made none.
    const QString code = isViewer() && !m_controller->identityFailed() ? m_controller->pairingCode() : QString();
    return code.isEmpty() ? QString() : m_texts->pairingCodeLabel(code);
}

QString CameraModel::verificationTag() const
{
    const bool notVerified = isViewer() && m_controller->verification() == pairing::PairVerification::notVerified;
    return notVerified ? m_texts->notVerified() : QString();
}

bool CameraModel::torchAvailable() const
{
    return !m_controller || m_controller->stationControls().torch;
}

QString CameraModel::torchHint() const
{
    if (torchOn())
        return m_texts->torchTurnsOffAutomatically();
    return canControl() && !torchAvailable() ? m_texts->torchUnavailable() : QString();
}

// The lost-connection alarm is tested first and ignores the armed mode. A detection needs all
// three: armed, alert active and connected. Disarmed with motion gives false; disarmed with the
// alarm gives true.
bool CameraModel::alertShown() const
{
    if (connectionLostShown())
        return true;
    return m_controller && m_securityMode.state() == ArmState::armed && m_controller->securityAlertActive()
        && m_controller->status() == MonitorStatus::connected;
}

bool CameraModel::connectionLostShown() const
{
    return m_controller && m_controller->connectionLostAlarm();
}

QString CameraModel::alertReason() const
{
    return m_controller ? m_controller->securityAlertReason().value_or(QString()) : QString();
}

// Uses the same precedence as alertShown(), so text and banner agree. Any reason besides "motion"
// and "sound", an empty one included, gets the combined text.
QString CameraModel::alertText() const
{
    if (connectionLostShown())
        return m_texts->connectionLostAlarmMessage(label());
    const QString reason = alertReason();
    if (reason == QLatin1String("motion"))
        return m_texts->alertMotion();
    if (reason == QLatin1String("sound"))
        return m_texts->alertSound();
    return m_texts->alertMotionOrSound();
}

QString CameraModel::alertIcon() const
{
    if (connectionLostShown())
        return QStringLiteral("linkOff");
    // There is no combined icon: every reason except "motion" shows the speaker.
    return alertReason() == QLatin1String("motion") ? QStringLiteral("running") : QStringLiteral("speaker");
}

// Dismisses only what the banner is showing. With both pending, the alarm goes first and the
// detection is left uncleared.
void CameraModel::dismissAlert()
{
    if (!m_controller)
        return;
    if (m_controller->connectionLostAlarm())
        m_controller->dismissConnectionLostAlarm();
    else
        m_controller->clearSecurityAlert();
}

bool CameraModel::recordingActive() const
{
    return m_controller && m_controller->recordingActive();
}

QString CameraModel::recordingBadgeText() const
{
    return m_controller ? QStringLiteral("REC ") + formatElapsed(m_controller->recordingElapsed()) : QString();
}

// Video alone is enough, so a camera whose status is not connected still qualifies while its
// picture has a source.
bool CameraModel::recordable() const
{
    return m_controller
        && (m_controller->canControlBabyStation() || m_controller->status() == MonitorStatus::connected || hasVideo());
}

QString CameraModel::recordingErrorMessage(const std::optional<QString>& error, const AppLocalizations& texts)
{
    if (!error || error->isEmpty())
        return texts.recordingFailed();
    if (*error == QLatin1String("recording_busy"))
        return texts.recordingBusy();
    if (*error == QLatin1String("baby_not_connected"))
        return texts.connectCameraFirst();
    if (*error == ParentLocalRecordingService::segmentNotWrittenError)
        return texts.recordingNotWritten();
    return texts.recordingFailed() + QStringLiteral(": ") + *error;
}

QString CameraModel::recordingErrorLine() const
{
    if (!m_controller || !m_controller->recordingError())
        return QString();
    // The "connect the camera first" advice no longer applies once control is back. The line is
    // only hidden; the stored error remains until clearRecordingError().
    if (*m_controller->recordingError() == QLatin1String("baby_not_connected") && m_controller->canControlBabyStation())
        return QString();
    return recordingErrorMessage(m_controller->recordingError(), *m_texts);
}

void CameraModel::clearRecordingError()
{
    if (m_controller)
        m_controller->clearRecordingError();
}

// This and the three controls below return at once. The controller's task continues in
// runDetached(), and the screen sees the outcome through `changed`.
void CameraModel::switchCamera()
{
    if (m_controller) {
        auto task = m_controller->switchCamera();
        runDetached(std::move(task), QStringLiteral("Switch camera"));
    }
}

void CameraModel::toggleTorch()
{
    if (m_controller) {
        // The target is the opposite of the state at the moment of the call: a lit torch gives
        // setTorch(false).
        auto task = m_controller->setTorch(!m_controller->torchOn());
        runDetached(std::move(task), QStringLiteral("Torch"));
    }
}

// `mode` is the enumeration value's name, the form displayMode() hands to QML.
void CameraModel::setDisplayMode(const QString& mode)
{
    if (m_controller) {
        auto task = m_controller->setDisplayMode(fromName<BabyDisplayMode>(mode));
        runDetached(std::move(task), QStringLiteral("Screen mode"));
    }
}

void CameraModel::setPushToTalk(bool push)
{
    if (m_controller) {
        auto task = m_controller->setPushToTalk(push);
        runDetached(std::move(task), QStringLiteral("Push-to-talk"));
    }
}

} // namespace nidora
