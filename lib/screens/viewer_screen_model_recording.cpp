// The viewer screen's record button and its flow: quality, cameras, target and folder, then
// every chosen camera's recording; stopping reports where local files went.

#include "screens/viewer_screen_model.h"

#include "l10n/app_localizations.h"
#include "models/elapsed_format.h"
#include "providers/session_provider.h"
#include "screens/detached_call.h"
#include "services/webrtc/webrtc_controller.h"

#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace nidora {

// Walks m_cameras afresh on each call and keeps their order, so the label, the badge and the place
// text follow the cameras without a flag of their own to keep in step.
QList<CameraModel*> ViewerScreenModel::recordingCameras() const
{
    QList<CameraModel*> recording;
    for (CameraModel* camera : m_cameras) {
        if (camera->recordingActive())
            recording << camera;
    }
    return recording;
}

bool ViewerScreenModel::recording() const
{
    return !recordingCameras().isEmpty();
}

QString ViewerScreenModel::recordLabel() const
{
    return recording() ? texts().stopRecording() : texts().record();
}

QString ViewerScreenModel::recordingBadgeText() const
{
    // One badge stands for all recordings and shows the longest: with cameras at 10 s and 65 s it
    // formats 65 s. A camera without a controller adds nothing.
    std::chrono::milliseconds longest{0};
    for (CameraModel* camera : recordingCameras()) {
        if (WebRtcController* controller = camera->controller())
            longest = std::max(longest, controller->recordingElapsed());
    }
    return QStringLiteral("REC ") + formatElapsed(longest);
}

QString ViewerScreenModel::recordingWhere() const
{
    const QList<CameraModel*> recording = recordingCameras();
    if (recording.isEmpty())
        return QString();
    // The first recording camera speaks for all, as one start gives every chosen camera the same
    // sink. Without a controller the camera phone text is used.
    WebRtcController* first = recording.constFirst()->controller();
    return first && first->recordingSink() == RecordingSink::parentLocal ? texts().recordingOnThisComputer()
                                                                          : texts().recordingOnCameraPhone();
}

// Stops everything when at least one camera records; otherwise it only asks for the quality, and
// the flow goes on from the answers given to chooseQuality, chooseCameras, chooseSink and
// chooseFolder.
void ViewerScreenModel::toggleRecord()
{
    ++m_recordFlow; // whatever an earlier flow was waiting for is no longer wanted
    // An emptied list makes a late sink or folder answer from the earlier flow do nothing, as both
    // look here for their cameras.
    m_pendingCameras.clear();
    if (m_cameras.isEmpty())
        return;
    if (recording()) {
        // Cameras that are not recording go along too; stopRecordingOn skips them when their turn
        // comes.
        QList<QPointer<WebRtcController>> all;
        for (CameraModel* camera : std::as_const(m_cameras))
            all << QPointer(camera->controller());
        auto task = stopRecordingOn(all);
        runDetached(std::move(task), QStringLiteral("Stop recording"));
        return;
    }
    Q_EMIT qualityRequested();
}

void ViewerScreenModel::chooseQuality(const QString& quality)
{
    m_pendingQuality = fromName<RecordingQuality>(quality);
    // Positions in m_cameras, the same numbers that chooseCameras gets back.
    QList<int> recordable;
    for (int i = 0; i < count(); ++i) {
        if (m_cameras[i]->recordable())
            recordable << i;
    }
    // Must come before the single camera case, which takes m_cameras[0] as recordable without
    // asking again.
    if (recordable.isEmpty()) {
        Q_EMIT message(texts().connectCameraFirst());
        return;
    }
    if (count() == 1) {
        const QList<QPointer<WebRtcController>> only{QPointer(m_cameras[0]->controller())};
        auto task = runStartChoice(only);
        runDetached(std::move(task), QStringLiteral("Start recording"));
        return;
    }
    // Every camera gets a row, also one that cannot record, so that row numbers stay equal to
    // positions: with three cameras and the second not recordable there are three rows, and
    // recordable holds 0 and 2.
    QVariantList choices;
    for (CameraModel* camera : std::as_const(m_cameras))
        choices << QVariantMap{{QStringLiteral("label"), camera->label()}, {QStringLiteral("enabled"), camera->recordable()}};
    Q_EMIT camerasRequested(choices, recordable);
}

void ViewerScreenModel::chooseCameras(const QList<int>& positions)
{
    QList<QPointer<WebRtcController>> chosen;
    for (int position : positions) {
        // The sheet may answer after cameras went away or lost their link.
        if (position >= 0 && position < count() && m_cameras[position]->recordable())
            chosen << QPointer(m_cameras[position]->controller());
    }
    if (chosen.isEmpty())
        return;
    auto task = runStartChoice(chosen);
    runDetached(std::move(task), QStringLiteral("Start recording"));
}

// Takes the list by value, as the callers' own lists are gone once this coroutine has suspended.
QCoro::Task<> ViewerScreenModel::runStartChoice(QList<QPointer<WebRtcController>> cameras)
{
    // Off the desktop there is no choice of place or folder, so recording starts at once.
    if (!m_desktop) {
        co_await startRecordingOn(cameras, m_pendingQuality, RecordingSink::baby, std::nullopt);
        co_return;
    }
    QPointer<ViewerScreenModel> self(this);
    // Copied before the wait to notice a press of the record button during it: a flow begun at 4
    // finds 5 afterwards and ends. The model itself is checked first, as reading m_recordFlow
    // needs it alive.
    const quint64 flow = m_recordFlow;
    co_await QCoro::sleepFor(m_recordingTimings.beforeSinkSheet);
    if (!self || flow != m_recordFlow)
        co_return;
    // Set before the signal, so that chooseSink finds the cameras even when the answer comes
    // straight from a connected slot.
    m_pendingCameras = cameras;
    // Offered only if every chosen camera is still there and allows recording; one that has gone
    // is enough to withhold it.
    const bool cameraOffered = std::all_of(cameras.begin(), cameras.end(), [](const QPointer<WebRtcController>& camera) {
        return camera && camera->stationControls().recording;
    });
    Q_EMIT sinkRequested(cameraOffered);
}

void ViewerScreenModel::chooseSink(const QString& sink)
{
    auto task = runSinkChoice(fromName<RecordingSink>(sink));
    runDetached(std::move(task), QStringLiteral("Start recording"));
}

QCoro::Task<> ViewerScreenModel::runSinkChoice(RecordingSink sink)
{
    const QList<QPointer<WebRtcController>> cameras = m_pendingCameras;
    // No cameras are waiting after the flow was ended by another press or has already been
    // answered.
    if (cameras.isEmpty())
        co_return;
    if (sink == RecordingSink::baby) {
        // Cleared before the await, so a second answer during the start finds nothing to start
        // again.
        m_pendingCameras.clear();
        co_await startRecordingOn(cameras, m_pendingQuality, sink, std::nullopt);
        co_return;
    }
    // On this path m_pendingCameras stays filled, because chooseFolder still needs it.
    QPointer<ViewerScreenModel> self(this);
    const quint64 flow = m_recordFlow;
    co_await QCoro::sleepFor(m_recordingTimings.beforeFolderPicker);
    if (!self || flow != m_recordFlow)
        co_return;
    m_pendingSink = sink;
    QString startFolder;
    // The first camera's remembered folder serves as the starting point for all; the pointer is
    // checked, as the camera may have gone during the wait.
    if (WebRtcController* first = cameras.constFirst())
        startFolder = first->loadRememberedRecordingsDirectory();
    // Never the process's working folder, where the dialog opens by itself.
    if (startFolder.isEmpty() || !QFileInfo(startFolder).isDir())
        startFolder = QDir::homePath();
    Q_EMIT folderRequested(texts().chooseRecordingsFolder(), QUrl::fromLocalFile(startFolder).toString());
}

void ViewerScreenModel::chooseFolder(const QString& folder)
{
    const QList<QPointer<WebRtcController>> cameras = m_pendingCameras;
    // Cleared before the checks, so an empty folder ends the flow as well instead of leaving its
    // cameras waiting.
    m_pendingCameras.clear();
    if (cameras.isEmpty() || folder.isEmpty())
        return;
    const QUrl url(folder);
    const QString path = url.isLocalFile() ? url.toLocalFile() : folder;
    auto task = startRecordingOn(cameras, m_pendingQuality, m_pendingSink, path);
    runDetached(std::move(task), QStringLiteral("Start recording"));
}

// Starts the cameras one after another, each awaited before the next. Failures do not stop the
// rest, and at most one message follows at the end: if the second and third of three cameras fail,
// it carries the second one's error.
QCoro::Task<> ViewerScreenModel::startRecordingOn(QList<QPointer<WebRtcController>> cameras, RecordingQuality quality,
                                                  RecordingSink sink, std::optional<QString> folder)
{
    QPointer<ViewerScreenModel> self(this);
    int succeeded = 0;
    bool anyFailed = false;
    std::optional<QString> firstError;
    for (const QPointer<WebRtcController>& camera : cameras) {
        // Checked on each round, as the model may have been destroyed during the previous await
        // and m_cameras is read below.
        if (!self)
            co_return;
        if (!camera)
            continue;
        // The files of several cameras in one folder carry each camera's name.
        for (const CameraModel* model : std::as_const(m_cameras)) {
            if (model->controller() == camera)
                camera->parentRecorder().setCameraName(model->label());
        }
        const bool ok = co_await camera->setRecording(true, quality, sink, folder);
        if (ok) {
            ++succeeded;
        } else if (!anyFailed) {
            anyFailed = true;
            // The camera may have gone while it was awaited, in which case there is no error text
            // to read.
            firstError = camera ? camera->recordingError() : std::nullopt;
        }
    }
    // The count also covers a list whose cameras had all gone before their turn: nothing failed,
    // yet nothing records.
    if (self && (succeeded == 0 || anyFailed))
        Q_EMIT self->message(CameraModel::recordingErrorMessage(firstError, self->texts()));
}

// Goes on stopping cameras even when the model is destroyed meanwhile, since only the closing
// report needs it.
QCoro::Task<> ViewerScreenModel::stopRecordingOn(QList<QPointer<WebRtcController>> cameras)
{
    QPointer<ViewerScreenModel> self(this);
    QString savedFolder;
    int savedCamera = -1;
    std::optional<QString> error;
    for (const QPointer<WebRtcController>& camera : cameras) {
        if (!camera || !camera->recordingActive())
            continue;
        // Read before the await, while the recording it describes is still running.
        const bool local = camera->recordingSink() == RecordingSink::parentLocal;
        co_await camera->setRecording(false);
        if (!camera)
            continue;
        // Left empty for a recording kept on the camera, which sends it to the error check
        // instead.
        const QString folder = local ? camera->recordingsFolder() : QString();
        if (!folder.isEmpty()) {
            savedFolder = folder;
            // The camera's place in the provider's list, or -1 without a model, a provider or a
            // match. With several local recordings the last folder and its camera are the ones
            // reported.
            savedCamera = self ? int(self->provider() ? self->provider()->parentCams().indexOf(camera.data()) : -1) : -1;
        } else if (!error && camera->recordingError()) {
            error = camera->recordingError();
        }
    }
    if (!self)
        co_return;
    if (!savedFolder.isEmpty())
        Q_EMIT self->savedLocally(self->texts().savedOnThisComputer(savedFolder), savedCamera);
    else if (error)
        Q_EMIT self->message(CameraModel::recordingErrorMessage(error, self->texts()));
}

void ViewerScreenModel::revealRecordings(int position)
{
    // Positions outside the list, -1 among them, do nothing.
    if (position >= 0 && position < count()) {
        if (WebRtcController* controller = m_cameras[position]->controller())
            controller->revealLocalRecordingsFolder();
    }
}

// Ends only the recordings written on this computer; those kept on the cameras run on. Unlike
// toggleRecord it reports nothing to the user.
void ViewerScreenModel::finalizeLocalRecordings()
{
    QList<QPointer<WebRtcController>> local;
    for (CameraModel* camera : std::as_const(m_cameras)) {
        WebRtcController* controller = camera->controller();
        if (controller && controller->recordingActive() && controller->recordingSink() == RecordingSink::parentLocal)
            local << QPointer(controller);
    }
    if (local.isEmpty())
        return;
    auto task = stopLocalRecordings(local);
    runDetached(std::move(task), QStringLiteral("Finalize local recordings"));
}

// Uses no member of the model, so it can finish after the model is gone. Each camera is checked at
// its own turn, as it may vanish while an earlier one is awaited.
QCoro::Task<> ViewerScreenModel::stopLocalRecordings(QList<QPointer<WebRtcController>> cameras)
{
    for (const QPointer<WebRtcController>& camera : cameras) {
        if (camera)
            co_await camera->setRecording(false);
    }
}

} // namespace nidora
