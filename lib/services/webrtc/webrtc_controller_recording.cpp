// Recording control: the station keeps the one recording state of its camera and repeats it;
// viewers ask it to record, mirror what it says, or record its picture into files of their own.

#include "services/webrtc/webrtc_controller.h"

#include "platform/default_preference_store.h"
#include "platform/method_channel.h"
#include "services/recording/local_recording_service.h"
#include "services/recording/parent_local_recording_service.h"
#include "services/security/event_log_service.h"
#include "services/settings/settings_service.h"
#include "services/webrtc/webrtc_log.h"

#include <media/media_stream.h>
#include <media/media_stream_track.h>
#include <media/video_renderer.h>

#include <QCoroTimer>

namespace nidora {

using Json = nlohmann::ordered_json;

namespace {

// Stands in for the desktop recorder when the host serves none: every call fails as a channel
// without handler does.
class MissingDesktopRecorder : public MethodChannel
{
public:
    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap) override
    {
        throw MethodNotImplementedError(method);
        co_return QVariant();
    }
};

// The picture to record is not there (yet): worth another attempt.
class NoRemoteVideoError : public std::runtime_error
{
public:
    NoRemoteVideoError()
        : std::runtime_error("No remote video")
    {
    }
};

QString withoutErrorPrefix(QString text)
{
    for (const QLatin1String prefix : {QLatin1String("Exception: "), QLatin1String("Bad state: ")}) {
        if (text.startsWith(prefix))
            return text.mid(prefix.size());
    }
    return text;
}

const Json* member(const std::optional<Json>& payload, const char* key)
{
    if (!payload || !payload->is_object())
        return nullptr;
    const auto it = payload->find(key);
    return it == payload->end() ? nullptr : &*it;
}

std::optional<QString> memberText(const std::optional<Json>& payload, const char* key)
{
    const Json* value = member(payload, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

// Lets the segment recorder finish its last file after the controller is gone.
QCoro::Task<> finishRecorder(QPointer<ParentLocalRecordingService> recorder, std::shared_ptr<MethodChannel> channel)
{
    if (recorder)
        co_await recorder->dispose();
    if (recorder)
        recorder->deleteLater();
    channel.reset();
}

QCoro::Task<> disposeLocalRecorder(std::unique_ptr<LocalRecordingService> recorder)
{
    if (recorder)
        co_await recorder->dispose();
}

} // namespace

void WebRtcController::initRecording()
{
    RecordingControlOptions& options = m_deps.recording;
    if (!m_deps.desktopRecorder)
        m_deps.desktopRecorder = std::make_shared<MissingDesktopRecorder>();
    if (!m_deps.recordingPreferences)
        m_deps.recordingPreferences = defaultPreferenceStoreSource();
    m_localRecorder = m_deps.localRecorder ? m_deps.localRecorder() : std::make_unique<LocalRecordingService>();
    m_parentRecorder = new ParentLocalRecordingService(m_deps.desktopRecorder.get(), m_deps.recordingPreferences,
                                                       options.clock, options.segments);
    QObject::connect(m_parentRecorder, &ParentLocalRecordingService::failed, this,
                     [this](const QString& error) { endParentLocalRecordingAfterFailure(error); });
    m_recordingTick.setTimerType(Qt::PreciseTimer);
    m_recordingTick.setInterval(options.tick);
    QObject::connect(&m_recordingTick, &QTimer::timeout, this, &WebRtcController::onRecordingTick);
    m_recordingErrorTimer.setSingleShot(true);
    m_recordingErrorTimer.setInterval(options.errorClear);
    QObject::connect(&m_recordingErrorTimer, &QTimer::timeout, this, [this] {
        if (m_recordingError == m_recordingErrorToClear) {
            m_recordingError.reset();
            notify();
        }
    });
}

void WebRtcController::disposeRecording()
{
    cancelRecordingTick();
    m_recordingErrorTimer.stop();
    // Not awaited: the files are finished after the session, by recorders that outlive it.
    finishRecorder(m_parentRecorder, m_deps.desktopRecorder);
    m_parentRecorder = nullptr;
    disposeLocalRecorder(std::move(m_localRecorder));
}

QCoro::Task<> WebRtcController::stopRecordingsForHangUp()
{
    auto g = guard();
    if (m_role == DeviceRole::parent && recordingLocally()) {
        co_await stopParentLocalRecording(false);
        if (!g.alive())
            co_return;
    }
    co_await stopLocalRecording(false);
}

void WebRtcController::onLinkLostWhileRecording()
{
    if (m_role == DeviceRole::parent && m_recordingActive && recordingLocally())
        stopParentLocalRecording(true);
}

// ---- state read by the screens ----

std::chrono::milliseconds WebRtcController::recordingElapsed() const
{
    if (!m_recordingActive || !m_recordingStartedAt)
        return std::chrono::milliseconds(0);
    const qint64 elapsed = m_recordingStartedAt->msecsTo(m_deps.recording.clock());
    return std::chrono::milliseconds(std::max<qint64>(0, elapsed));
}

bool WebRtcController::recordingLocally() const
{
    if (m_parentRecorder && m_parentRecorder->isRunning())
        return true;
    return m_role == DeviceRole::parent && m_recordingActive && m_recordingSink == RecordingSink::parentLocal
           && !recordedByAnotherViewer();
}

bool WebRtcController::recordedByAnotherViewer() const
{
    return m_role == DeviceRole::parent && m_recordingActive && m_recordingSink == RecordingSink::parentLocal
           && m_recordingOwnerPeerId && *m_recordingOwnerPeerId != m_signaling->peerId()
           && !(m_parentRecorder && m_parentRecorder->isRunning());
}

QString WebRtcController::recordingQualityName() const
{
    return name(m_recordingQuality);
}

QString WebRtcController::recordingSinkName() const
{
    return name(m_recordingSink);
}

QString WebRtcController::recordingFile() const
{
    return m_parentRecorder ? m_parentRecorder->currentPath().value_or(QString()) : QString();
}

QString WebRtcController::lastRecordingFile() const
{
    return m_parentRecorder ? m_parentRecorder->lastFile().value_or(QString()) : QString();
}

QString WebRtcController::recordingsFolder() const
{
    return m_parentRecorder ? m_parentRecorder->outputDirectoryPath().value_or(QString()) : QString();
}

bool WebRtcController::revealLocalRecordingsFolder()
{
    return m_parentRecorder && m_parentRecorder->revealInFinder();
}

QString WebRtcController::loadRememberedRecordingsDirectory()
{
    return m_parentRecorder ? m_parentRecorder->loadRememberedDirectory().value_or(QString()) : QString();
}

void WebRtcController::startRecording(const QString& sink, const QString& quality, const QString& folder)
{
    runRecordingRequest(true, fromName<RecordingSink>(sink), fromName<RecordingQuality>(quality), folder);
}

void WebRtcController::stopRecording()
{
    runRecordingRequest(false, m_recordingSink, m_recordingQuality, QString());
}

// Fire-and-forget for the screens: the outcome goes out as a signal, failures included.
QCoro::Task<> WebRtcController::runRecordingRequest(bool start, RecordingSink sink, RecordingQuality quality,
                                                    QString folder)
{
    QPointer<WebRtcController> self(this);
    bool ok = false;
    QString failure;
    try {
        const std::optional<RecordingQuality> requested = quality;
        const std::optional<QString> directory = folder.isEmpty() ? std::nullopt : std::optional<QString>(folder);
        ok = co_await setRecording(start, requested, sink, directory);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Recording request failed: ") + failure;
    }
    if (!self || self->m_disposed)
        co_return;
    if (!ok && failure.isEmpty())
        failure = recordingErrorText();
    Q_EMIT recordingRequestFinished(start, ok, failure);
}

// ---- the operations ----

QCoro::Task<bool> WebRtcController::setRecording(bool active, std::optional<RecordingQuality> quality,
                                                 RecordingSink sink, std::optional<QString> outputDirectory)
{
    auto g = guard();
    if (m_role == DeviceRole::baby) {
        if (active) {
            const RecordingQuality requested = quality.value_or(m_recordingQuality);
            co_await startLocalRecording(requested);
        } else {
            co_await stopLocalRecording(true);
        }
        co_return true;
    }

    if (active) {
        if (!canControlBabyStation()) {
            setRecordingError(QStringLiteral("baby_not_connected"));
            co_return false;
        }
        m_recordingQuality = quality.value_or(m_recordingQuality);
        m_recordingSink = sink;
        clearRecordingError();
        notify();
        if (sink == RecordingSink::parentLocal) {
            const RecordingQuality requested = m_recordingQuality;
            const bool started = co_await startParentLocalRecording(requested, outputDirectory);
            co_return started;
        }
        const std::optional<QString> station = resolveBabyPeerId();
        const std::optional<Json> request = recordingRequest(true, RecordingSink::baby);
        co_await sendSignal(PeerSignalType::recording, station, request);
        co_return true;
    }

    if (!m_recordingActive)
        co_return true;
    if (m_recordingSink == RecordingSink::parentLocal) {
        // Another viewer's recording is only shown here; it is not ours to stop.
        if (!recordedByAnotherViewer())
            co_await stopParentLocalRecording(true);
        co_return true;
    }
    const std::optional<QString> station = resolveBabyPeerId();
    const std::optional<Json> request = recordingRequest(false, RecordingSink::baby);
    co_await sendSignal(PeerSignalType::recording, station, request);
    if (!g.alive())
        co_return true;
    cancelRecordingTick();
    m_recordingActive = false;
    m_recordingStartedAt.reset();
    notify();
    co_return true;
}

void WebRtcController::setRecordingError(const QString& text)
{
    m_recordingErrorTimer.stop();
    m_recordingError = text;
    notify();
    if (!text.isEmpty()) {
        m_recordingErrorToClear = text;
        m_recordingErrorTimer.start();
    }
}

void WebRtcController::clearRecordingError()
{
    m_recordingErrorTimer.stop();
    if (m_recordingError) {
        m_recordingError.reset();
        notify();
    }
}

void WebRtcController::armRecordingTick()
{
    m_lastRepeatedPeriod = 0;
    m_recordingTick.start();
}

void WebRtcController::cancelRecordingTick()
{
    m_recordingTick.stop();
}

void WebRtcController::onRecordingTick()
{
    if (!m_recordingActive)
        return;
    const bool stationRecordsItself = m_role == DeviceRole::baby && m_recordingSink == RecordingSink::baby;
    if (stationRecordsItself)
        m_recordingSegment = 0;
    else if (m_role == DeviceRole::parent && m_recordingSink == RecordingSink::parentLocal && m_parentRecorder
             && m_parentRecorder->isRunning())
        m_recordingSegment = m_parentRecorder->segmentIndex();
    notify();
    if (!stationRecordsItself)
        return;
    // Once per period, even when a late tick skips the exact second.
    const qint64 period = recordingElapsed() / m_deps.recording.stateRepeat;
    if (period > 0 && period != m_lastRepeatedPeriod) {
        m_lastRepeatedPeriod = period;
        broadcastRecordingState();
    }
}

// ---- the station ----

QCoro::Task<> WebRtcController::startLocalRecording(RecordingQuality quality)
{
    auto g = guard();
    if (m_recordingActive && m_recordingSink == RecordingSink::parentLocal) {
        m_recordingError = QStringLiteral("recording_busy");
        notify();
        co_await broadcastRecordingState();
        co_return;
    }
    m_recordingError.reset();
    if (!m_localStream || m_localStream->getVideoTracks().isEmpty()) {
        m_recordingError = QStringLiteral("No camera track");
        m_recordingActive = false;
        m_recordingStartedAt.reset();
        notify();
        co_await broadcastRecordingState();
        co_return;
    }
    std::optional<QString> failure;
    try {
        co_await m_localRecorder->start();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!g.alive())
        co_return;
    if (failure) {
        cancelRecordingTick();
        m_recordingActive = false;
        m_recordingStartedAt.reset();
        m_recordingError = failure;
    } else {
        m_recordingActive = true;
        m_recordingSink = RecordingSink::baby;
        m_recordingOwnerPeerId.reset();
        m_recordingQuality = quality;
        m_recordingStartedAt = m_deps.recording.clock();
        m_recordingSegment = 0;
        armRecordingTick();
    }
    notify();
    co_await broadcastRecordingState();
}

QCoro::Task<> WebRtcController::stopLocalRecording(bool broadcast)
{
    auto g = guard();
    cancelRecordingTick();
    const bool wasActive = m_recordingActive;
    const bool wasRecordingItself = wasActive && m_recordingSink == RecordingSink::baby;
    if (m_localRecorder) {
        try {
            co_await m_localRecorder->stop();
        } catch (const std::exception& error) {
            if (g.alive())
                m_recordingError = QString::fromUtf8(error.what());
        }
    }
    if (!g.alive())
        co_return;
    m_recordingActive = false;
    m_recordingStartedAt.reset();
    m_recordingSegment = 0;
    m_recordingOwnerPeerId.reset();
    m_recordingSink = RecordingSink::baby;
    notify();
    if (broadcast && (wasActive || m_role == DeviceRole::baby)) {
        co_await broadcastRecordingState();
        if (!g.alive())
            co_return;
    }
    if (m_role == DeviceRole::baby && wasRecordingItself)
        restoreBabyVideoConstraintsAfterRecording();
}

void WebRtcController::restoreBabyVideoConstraintsAfterRecording()
{
    const auto videos = m_localStream ? m_localStream->getVideoTracks() : QList<std::shared_ptr<media::MediaStreamTrack>>{};
    if (videos.isEmpty())
        return;
    QVariantMap constraints;
    switch (m_deps.settings->videoQuality()) {
    case VideoQuality::high:
        constraints = {{QStringLiteral("width"), 1280}, {QStringLiteral("height"), 720}, {QStringLiteral("frameRate"), 24}};
        break;
    case VideoQuality::medium:
        constraints = {{QStringLiteral("width"), 960}, {QStringLiteral("height"), 540}, {QStringLiteral("frameRate"), 20}};
        break;
    case VideoQuality::low:
        constraints = {{QStringLiteral("width"), 640}, {QStringLiteral("height"), 360}, {QStringLiteral("frameRate"), 15}};
        break;
    }
    [](std::shared_ptr<media::MediaStreamTrack> track, QVariantMap wanted) -> QCoro::Task<> {
        try {
            co_await track->applyConstraints(wanted);
        } catch (const std::exception& error) {
            qCDebug(lcWebRtc).noquote() << QStringLiteral("Restore video constraints after recording: ")
                                               + QString::fromUtf8(error.what());
        }
    }(videos.first(), constraints);
}

QCoro::Task<> WebRtcController::broadcastRecordingState(std::optional<QString> toPeerId)
{
    if (m_role != DeviceRole::baby || !m_pin)
        co_return;
    Json payload = {{"active", m_recordingActive},
                    {"quality", name(m_recordingQuality).toStdString()},
                    {"sink", name(m_recordingSink).toStdString()},
                    {"elapsedMs", qint64(recordingElapsed().count())},
                    {"segment", m_recordingSegment}};
    if (m_recordingOwnerPeerId)
        payload["ownerPeerId"] = m_recordingOwnerPeerId->toStdString();
    if (m_recordingError)
        payload["error"] = m_recordingError->toStdString();
    const std::optional<Json> state = std::move(payload);
    try {
        co_await sendSignal(PeerSignalType::recording, toPeerId, state);
    } catch (const std::exception& error) {
        // The next change or repeat sends it again.
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Recording state send failed: ") + QString::fromUtf8(error.what());
    }
}

void WebRtcController::sendRecordingStateTo(QString peerId)
{
    broadcastRecordingState(peerId);
}

QCoro::Task<> WebRtcController::handleParentLocalRecordingRequest(bool active, std::optional<QString> from,
                                                                  std::optional<RecordingQuality> quality)
{
    if (active) {
        const bool registeredForAnother = m_recordingActive && m_recordingSink == RecordingSink::parentLocal
                                          && m_recordingOwnerPeerId && m_recordingOwnerPeerId != from;
        if (registeredForAnother) {
            m_recordingError = QStringLiteral("recording_busy");
            notify();
            co_await broadcastRecordingState(from);
            co_return;
        }
        m_recordingActive = true;
        m_recordingSink = RecordingSink::parentLocal;
        m_recordingOwnerPeerId = from;
        m_recordingQuality = quality.value_or(m_recordingQuality);
        m_recordingStartedAt = m_deps.recording.clock();
        m_recordingSegment = 0;
        m_recordingError.reset();
        armRecordingTick();
        notify();
        co_await broadcastRecordingState();
        co_return;
    }
    if (m_recordingSink != RecordingSink::parentLocal)
        co_return;
    if (from && from != m_recordingOwnerPeerId)
        co_return;
    cancelRecordingTick();
    m_recordingActive = false;
    m_recordingStartedAt.reset();
    m_recordingSegment = 0;
    m_recordingOwnerPeerId.reset();
    m_recordingError.reset();
    notify();
    co_await broadcastRecordingState();
}

QCoro::Task<> WebRtcController::endOwnersParentLocalRecording(QString peerId)
{
    if (m_role == DeviceRole::baby && m_recordingActive && m_recordingSink == RecordingSink::parentLocal
        && m_recordingOwnerPeerId == peerId) {
        const std::optional<QString> owner = peerId;
        co_await handleParentLocalRecordingRequest(false, owner);
    }
}

QCoro::Task<> WebRtcController::handleRecordingSignal(SignalingMessage message)
{
    const std::optional<Json>& payload = message.payload;
    if (m_role == DeviceRole::baby) {
        if (message.fromRole != name(DeviceRole::parent))
            co_return;
        const bool active = payloadBool(member(payload, "active"));
        const std::optional<RecordingQuality> quality = fromName<RecordingQuality>(memberText(payload, "quality"));
        if (message.type == PeerSignalType::recording) {
            const RecordingSink sink = fromName<RecordingSink>(memberText(payload, "sink"));
            const Json* onBaby = member(payload, "recordOnBaby");
            const bool notOnBaby = onBaby && onBaby->is_boolean() && !onBaby->get<bool>();
            if (sink != RecordingSink::parentLocal && !notOnBaby) {
                if (active)
                    co_await startLocalRecording(*quality);
                else
                    co_await stopLocalRecording(true);
                co_return;
            }
        }
        co_await handleParentLocalRecordingRequest(active, message.fromPeerId, quality);
        co_return;
    }
    // A viewer takes the recording state only from the station it watches.
    if (message.fromRole == name(DeviceRole::baby) && isSignalFromBaby(message))
        applyRemoteRecordingState(payload);
}

// ---- the viewer ----

Json WebRtcController::recordingRequest(bool active, RecordingSink sink) const
{
    Json request = {{"active", active}};
    if (active)
        request["quality"] = name(m_recordingQuality).toStdString();
    request["sink"] = name(sink).toStdString();
    if (sink == RecordingSink::parentLocal)
        request["recordOnBaby"] = false;
    request["clientKind"] = clientKind().toStdString();
    return request;
}

QString WebRtcController::clientKind() const
{
    return isDesktopViewer() ? QStringLiteral("desktop") : QStringLiteral("mobile");
}

QCoro::Task<bool> WebRtcController::startParentLocalRecording(RecordingQuality quality,
                                                              std::optional<QString> outputDirectory)
{
    const QString directory = outputDirectory.value_or(QString()).trimmed();
    if (directory.isEmpty()) {
        setRecordingError(QStringLiteral("No save folder selected"));
        co_return false;
    }
    auto g = guard();
    const RecordingControlOptions& options = m_deps.recording;
    const int attempts = std::max(1, options.startAttempts);
    QString failure;
    bool noHandler = false;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (attempt > 1) {
            co_await refreshRemoteVideoBinding();
            if (!g.alive())
                co_return false;
            co_await QCoro::sleepFor(options.startRetryStep * (attempt - 1));
            if (!g.alive())
                co_return false;
        }
        bool worthRetrying = false;
        try {
            co_await startParentLocalRecordingAttempt(quality, directory);
            co_return g.alive();
        } catch (const MethodNotImplementedError& error) {
            failure = QString::fromUtf8(error.what());
            noHandler = true;
            worthRetrying = true;
        } catch (const NoRemoteVideoError& error) {
            failure = QString::fromUtf8(error.what());
            noHandler = false;
            worthRetrying = true;
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
            noHandler = false;
            worthRetrying = failure.contains(QLatin1String("No video frames"));
        }
        if (!g.alive())
            co_return false;
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Parent-local start attempt %1/%2: %3").arg(attempt).arg(attempts).arg(failure);
        try {
            co_await m_parentRecorder->stop();
        } catch (const std::exception&) {
            // What was left of the failed start; nothing to keep.
        }
        if (!g.alive())
            co_return false;
        if (!worthRetrying)
            break;
    }

    cancelRecordingTick();
    m_recordingActive = false;
    m_recordingStartedAt.reset();
    QString message;
    if (noHandler)
        message = QStringLiteral("Desktop recorder unavailable");
    else if (failure.isEmpty())
        message = QStringLiteral("Recording failed");
    else
        message = withoutErrorPrefix(failure);
    setRecordingError(message);
    Json failed = recordingRequest(false, RecordingSink::parentLocal);
    failed["error"] = message.toStdString();
    const std::optional<QString> station = resolveBabyPeerId();
    const std::optional<Json> report = std::move(failed);
    try {
        co_await sendSignal(PeerSignalType::recordingParentLocal, station, report);
    } catch (const std::exception& error) {
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Recording failure report failed: ") + QString::fromUtf8(error.what());
    }
    co_return false;
}

QCoro::Task<> WebRtcController::startParentLocalRecordingAttempt(RecordingQuality quality, QString directory)
{
    auto g = guard();
    const auto stream = m_remoteRenderer->srcObject();
    const auto videos = stream ? stream->getVideoTracks() : QList<std::shared_ptr<media::MediaStreamTrack>>{};
    if (videos.isEmpty())
        throw NoRemoteVideoError();
    const std::shared_ptr<media::MediaStreamTrack> track = videos.first();
    if (!track->enabled())
        track->setEnabled(true);
    const std::optional<QString> noConnectionId;
    co_await m_parentRecorder->start(directory, quality, track, noConnectionId);
    if (!g.alive())
        co_return;
    const std::optional<QString> station = resolveBabyPeerId();
    const std::optional<Json> request = recordingRequest(true, RecordingSink::parentLocal);
    co_await sendSignal(PeerSignalType::recordingParentLocal, station, request);
    if (!g.alive())
        co_return;
    m_recordingActive = true;
    m_recordingSink = RecordingSink::parentLocal;
    m_recordingQuality = quality;
    m_recordingStartedAt = m_deps.recording.clock();
    m_recordingSegment = 0;
    m_recordingOwnerPeerId.reset();
    m_recordingErrorTimer.stop();
    m_recordingError.reset();
    armRecordingTick();
    notify();
}

QCoro::Task<> WebRtcController::stopParentLocalRecording(bool broadcast)
{
    auto g = guard();
    cancelRecordingTick();
    std::optional<QString> file;
    std::optional<QString> failure;
    try {
        file = co_await m_parentRecorder->stop();
    } catch (const std::exception& error) {
        failure = withoutErrorPrefix(QString::fromUtf8(error.what()));
    }
    if (!g.alive())
        co_return;
    if (failure)
        setRecordingError(*failure);
    else if (!file)
        setRecordingError(QStringLiteral("Recording produced no usable video file"));
    else
        clearRecordingError();
    m_recordingActive = false;
    m_recordingStartedAt.reset();
    m_recordingSegment = 0;
    notify();
    if (broadcast)
        co_await announceParentLocalStop();
}

QCoro::Task<> WebRtcController::announceParentLocalStop()
{
    if (!m_pin)
        co_return;
    const std::optional<QString> station = resolveBabyPeerId();
    const std::optional<Json> request = recordingRequest(false, RecordingSink::parentLocal);
    try {
        co_await sendSignal(PeerSignalType::recordingParentLocal, station, request);
    } catch (const std::exception& error) {
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Recording stop send failed: ") + QString::fromUtf8(error.what());
    }
}

// Fire-and-forget from the segment recorder's failed(): catches everything itself.
QCoro::Task<> WebRtcController::endParentLocalRecordingAfterFailure(QString error)
{
    auto g = guard();
    if (!m_recordingActive || m_recordingSink != RecordingSink::parentLocal)
        co_return;
    cancelRecordingTick();
    m_recordingActive = false;
    m_recordingStartedAt.reset();
    m_recordingSegment = 0;
    // Kept until the user clears it or records again: a recording that stopped in the night must
    // still be seen in the morning.
    m_recordingErrorTimer.stop();
    m_recordingError = error;
    notify();
    const std::optional<QString> label = m_displayName;
    const std::optional<QString> pin = m_pin;
    try {
        co_await m_deps.eventLog->add(EventKind::recordingStopped, label, pin);
    } catch (const std::exception& failure) {
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Event log failed: ") + QString::fromUtf8(failure.what());
    }
    if (g.alive())
        co_await announceParentLocalStop();
}

void WebRtcController::applyRemoteRecordingState(const std::optional<Json>& payload)
{
    if (!payload || !payload->is_object())
        return;
    const bool active = payloadBool(member(payload, "active"));
    const RecordingSink sink = fromName<RecordingSink>(memberText(payload, "sink"));
    const std::optional<QString> owner = memberText(payload, "ownerPeerId");
    const Json* error = member(payload, "error");
    const std::optional<QString> errorText = memberText(payload, "error");

    if (recordingLocally()) {
        if (active && sink == RecordingSink::baby) {
            qCDebug(lcWebRtc).noquote() << QStringLiteral("Ignoring baby-local ACK while parentLocal recording");
            const std::optional<QString> station = resolveBabyPeerId();
            const std::optional<Json> request = recordingRequest(false, RecordingSink::baby);
            sendSignalDetached(PeerSignalType::recording, station, request);
            return;
        }
        if (errorText && !errorText->isEmpty() && *errorText != QLatin1String("recording_busy"))
            m_recordingError = errorText;
        else if (!error || error->is_null() || (errorText && errorText->isEmpty()))
            m_recordingError.reset();
        if (active && sink == RecordingSink::parentLocal) {
            m_recordingActive = true;
            m_recordingSink = RecordingSink::parentLocal;
            notify();
        }
        return;
    }

    if (active && sink == RecordingSink::parentLocal && owner && *owner == m_signaling->peerId()) {
        // The station's echo of a recording of ours that has already ended: sent before our stop
        // reached it, it would mark the camera as recording again until the station's next state.
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Ignoring the station's echo of our finished local recording");
        return;
    }
    const bool stationError = errorText && !errorText->isEmpty();
    // Our own files that could not be written are news the station never had: its state, sent
    // again every few seconds, must not wipe them off the screen.
    if (stationError || m_recordingError != ParentLocalRecordingService::segmentNotWrittenError)
        m_recordingError = stationError ? errorText : std::nullopt;
    const std::optional<qint64> elapsedMs = payloadInt(member(payload, "elapsedMs"));
    const auto startedFromElapsed = [&] {
        const QDateTime now = m_deps.recording.clock();
        return elapsedMs && *elapsedMs >= 0 ? now.addMSecs(-*elapsedMs) : now;
    };
    if (active && sink == RecordingSink::parentLocal && owner && *owner != m_signaling->peerId()) {
        // Another viewer records this camera: shown, with its owner, but not ours.
        m_recordingActive = true;
        m_recordingSink = RecordingSink::parentLocal;
        m_recordingOwnerPeerId = owner;
        if (!m_recordingStartedAt)
            m_recordingStartedAt = startedFromElapsed();
        armRecordingTick();
    } else {
        const bool wasActive = m_recordingActive;
        m_recordingActive = active;
        m_recordingSink = sink;
        m_recordingOwnerPeerId.reset();
        m_recordingQuality = fromName<RecordingQuality>(memberText(payload, "quality"));
        if (const std::optional<qint64> segment = payloadInt(member(payload, "segment")))
            m_recordingSegment = int(*segment);
        if (active) {
            if (!wasActive && sink == RecordingSink::baby)
                m_recordingStartedAt = startedFromElapsed();
            armRecordingTick();
        } else {
            m_recordingStartedAt.reset();
            cancelRecordingTick();
        }
    }
    notify();
}

} // namespace nidora
