// The station keeps the one recording state of its camera and repeats it; viewers ask it to
// record, mirror what it says, or record its picture into files of their own.

#include "services/recording/recording_control.h"

#include "platform/default_preference_store.h"
#include "platform/method_channel.h"
#include "services/recording/local_recording_service.h"
#include "services/recording/parent_local_recording_service.h"
#include "services/recording/recording_errors.h"
#include "services/recording/recording_log.h"
#include "services/recording/recording_session.h"
#include "services/settings/settings_service.h"
#include "services/webrtc/video_presets.h"

#include <media/media_stream_track.h>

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
        // Never reached, but it makes this function a coroutine, so the throw above surfaces where
        // the caller awaits the task and not at the call itself.
        co_return QVariant();
    }
};

// Strips one prefix at most, the first in the list that matches: "Bad state: no track" becomes "no
// track", while "Exception: Bad state: x" keeps its second prefix and becomes "Bad state: x".
QString withoutErrorPrefix(QString text)
{
    for (const QLatin1String prefix : {QLatin1String("Exception: "), QLatin1String("Bad state: ")}) {
        if (text.startsWith(prefix))
            return text.mid(prefix.size());
    }
    return text;
}

QString errorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// Null stands for a missing payload, a payload that is no object, or an absent key. A key holding
// JSON null still gives a pointer, which applyStationState() relies on. The pointer leads into the
// payload, so it must not outlive it.
const Json* member(const std::optional<Json>& payload, const char* key)
{
    if (!payload || !payload->is_object())
        return nullptr;
    const auto it = payload->find(key);
    return it == payload->end() ? nullptr : &*it;
}

// A value that is not a string reads as absent, whereas an empty string comes back as an empty
// text; callers treat the two differently.
std::optional<QString> memberText(const std::optional<Json>& payload, const char* key)
{
    const Json* value = member(payload, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

// Lets the segment recorder finish its last file after the session is gone.
QCoro::Task<> finishRecorder(QPointer<ParentLocalRecordingService> recorder, std::shared_ptr<MethodChannel> channel)
{
    // The recorder holds the channel only as a raw pointer, so the shared pointer in this
    // coroutine's frame keeps it alive while dispose() runs. The recorder is tested again after
    // the await because it may be destroyed meanwhile.
    if (recorder)
        co_await recorder->dispose();
    if (recorder)
        recorder->deleteLater();
    channel.reset();
}

// Takes ownership by value: the recorder lives in the coroutine's frame until its dispose() has
// completed, independent of the RecordingControl that gave it away.
QCoro::Task<> disposeStationRecorder(std::unique_ptr<LocalRecordingService> recorder)
{
    if (recorder)
        co_await recorder->dispose();
}

} // namespace

// Sends the time as a duration and not as a start time, so the receiver can count back on its own
// clock. Owner and error are left out when unset, and applyStationState() reads their absence as
// "none".
Json RecordingState::payload(std::chrono::milliseconds elapsed) const
{
    Json state = {{"active", active},
                  {"quality", name(quality).toStdString()},
                  {"sink", name(sink).toStdString()},
                  {"elapsedMs", qint64(elapsed.count())},
                  {"segment", segment}};
    if (ownerPeerId)
        state["ownerPeerId"] = ownerPeerId->toStdString();
    if (error)
        state["error"] = error->toStdString();
    return state;
}

RecordingControl::RecordingControl(RecordingSession& session, Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_deps(std::move(dependencies))
{
    // Has to be settled before the viewer's recorder is built below, because that one takes the
    // raw channel pointer.
    if (!m_deps.desktopRecorder)
        m_deps.desktopRecorder = std::make_shared<MissingDesktopRecorder>();
    if (!m_deps.preferences)
        m_deps.preferences = defaultPreferenceStoreSource();
    const RecordingControlOptions& options = m_deps.options;
    m_stationRecorder = m_deps.localRecorder ? m_deps.localRecorder() : std::make_unique<LocalRecordingService>();
    // Created without a QObject parent, so destroying this object does not delete it;
    // finishRecorder() does that once the last file is done.
    m_viewerRecorder = new ParentLocalRecordingService(m_deps.desktopRecorder.get(), m_deps.preferences, options.clock,
                                                       options.segments);
    QObject::connect(m_viewerRecorder, &ParentLocalRecordingService::failed, this,
                     [this](const QString& error) { endViewerRecordingAfterFailure(error); });
    m_tick.setTimerType(Qt::PreciseTimer);
    m_tick.setInterval(options.tick);
    QObject::connect(&m_tick, &QTimer::timeout, this, &RecordingControl::onTick);
    m_errorTimer.setSingleShot(true);
    m_errorTimer.setInterval(options.errorClear);
    QObject::connect(&m_errorTimer, &QTimer::timeout, this, [this] {
        // Clears only the text this countdown was started for. Other code writes m_state.error
        // directly without touching the timer, and such a newer error must not vanish with the
        // older one's timeout.
        if (m_state.error == m_errorToClear) {
            m_state.error.reset();
            m_session.changed();
        }
    });
}

RecordingControl::~RecordingControl()
{
    dispose();
}

// Can run twice, once called directly and once from the destructor: the first run leaves both
// recorder pointers empty, so the second finds nothing to finish.
void RecordingControl::dispose()
{
    cancelTick();
    m_errorTimer.stop();
    // Not awaited: the files are finished after the session, by recorders that outlive it.
    if (m_viewerRecorder)
        finishRecorder(m_viewerRecorder, m_deps.desktopRecorder);
    m_viewerRecorder = nullptr;
    if (m_stationRecorder)
        disposeStationRecorder(std::move(m_stationRecorder));
}

QCoro::Task<> RecordingControl::stopForHangUp()
{
    // The liveness check is taken before the first suspension, because the session may end while a
    // stop is awaited. Once it answers false, no member may be touched any more.
    const auto alive = m_session.liveness();
    if (m_session.role() == DeviceRole::parent && recordingLocally()) {
        co_await stopViewerRecording(false);
        if (!alive())
            co_return;
    }
    // Also runs on a viewer, where it resets the shared state to inactive with the station as
    // sink; the false keeps both stops from announcing anything.
    co_await stopStationRecording(false);
}

void RecordingControl::onLinkLost()
{
    // Not awaited: stopViewerRecording() catches the failures of the recorder and of the send
    // itself. A recording owned by another viewer is left alone, since recordingLocally() is false
    // for it.
    if (m_session.role() == DeviceRole::parent && m_state.active && recordingLocally())
        stopViewerRecording(true);
}

// ---- state read by the screens ----

std::chrono::milliseconds RecordingControl::elapsed() const
{
    if (!m_state.active || !m_state.startedAt)
        return std::chrono::milliseconds(0);
    const qint64 elapsed = m_state.startedAt->msecsTo(m_deps.options.clock());
    // A clock set back during a recording would give a negative time: started at 10:00:05 and read
    // at 10:00:00 gives -5000 ms, reported as 0.
    return std::chrono::milliseconds(std::max<qint64>(0, elapsed));
}

bool RecordingControl::recordingLocally() const
{
    // The recorder's own flag comes first because it can run before m_state.active is set:
    // startViewerRecordingAttempt() still awaits the report to the station in between.
    if (m_viewerRecorder && m_viewerRecorder->isRunning())
        return true;
    return m_session.role() == DeviceRole::parent && m_state.active && m_state.sink == RecordingSink::parentLocal
           && !recordedByAnotherViewer();
}

// This viewer's own recording carries no owner id, so an owner other than ourselves marks a
// foreign one. A running recorder here overrules that, which keeps this and recordingLocally()
// from being true together.
bool RecordingControl::recordedByAnotherViewer() const
{
    return m_session.role() == DeviceRole::parent && m_state.active && m_state.sink == RecordingSink::parentLocal
           && m_state.ownerPeerId && *m_state.ownerPeerId != m_session.ownPeerId()
           && !(m_viewerRecorder && m_viewerRecorder->isRunning());
}

// Like the getters below, gives an empty string both when the recorder has no path and after
// dispose() has let go of the recorder.
QString RecordingControl::currentFile() const
{
    return m_viewerRecorder ? m_viewerRecorder->currentPath().value_or(QString()) : QString();
}

QString RecordingControl::lastFile() const
{
    return m_viewerRecorder ? m_viewerRecorder->lastFile().value_or(QString()) : QString();
}

QString RecordingControl::folder() const
{
    return m_viewerRecorder ? m_viewerRecorder->outputDirectoryPath().value_or(QString()) : QString();
}

bool RecordingControl::revealFolder()
{
    return m_viewerRecorder && m_viewerRecorder->revealInFinder();
}

QString RecordingControl::rememberedFolder()
{
    return m_viewerRecorder ? m_viewerRecorder->loadRememberedDirectory().value_or(QString()) : QString();
}

// ---- the operations ----

QCoro::Task<bool> RecordingControl::setRecording(bool active, std::optional<RecordingQuality> quality,
                                                 RecordingSink sink, std::optional<QString> outputDirectory)
{
    const auto alive = m_session.liveness();
    if (m_session.role() == DeviceRole::baby) {
        if (active) {
            const RecordingQuality requested = quality.value_or(m_state.quality);
            co_await startStationRecording(requested);
        } else {
            co_await stopStationRecording(true);
        }
        // True means the request was carried out, not that a recording runs: on the station a
        // failed start shows up in m_state.error and in the broadcast state.
        co_return true;
    }

    if (active) {
        if (!m_session.canReachStation()) {
            setError(QStringLiteral("baby_not_connected"));
            co_return false;
        }
        // Stored before anything is sent, because request() reads the quality from m_state. The
        // active flag stays as it is until a recording has really begun.
        m_state.quality = quality.value_or(m_state.quality);
        m_state.sink = sink;
        clearError();
        m_session.changed();
        if (sink == RecordingSink::parentLocal) {
            const RecordingQuality requested = m_state.quality;
            const bool started = co_await startViewerRecording(requested, outputDirectory);
            co_return started;
        }
        // The viewer does not mark itself as recording here; the station's answer does that in
        // applyStationState().
        const std::optional<QString> station = m_session.stationPeerId();
        const std::optional<Json> ask = request(true, RecordingSink::baby);
        co_await m_session.send(PeerSignalType::recording, station, ask);
        co_return true;
    }

    if (!m_state.active)
        co_return true;
    if (m_state.sink == RecordingSink::parentLocal) {
        // Another viewer's recording is only shown here; it is not ours to stop.
        if (!recordedByAnotherViewer())
            co_await stopViewerRecording(true);
        co_return true;
    }
    const std::optional<QString> station = m_session.stationPeerId();
    const std::optional<Json> ask = request(false, RecordingSink::baby);
    co_await m_session.send(PeerSignalType::recording, station, ask);
    if (!alive())
        co_return true;
    // Shown as stopped without waiting for the station's answer. The session may have ended during
    // the send, hence the check before the state is touched.
    cancelTick();
    m_state.active = false;
    m_state.startedAt.reset();
    m_session.changed();
    co_return true;
}

void RecordingControl::setError(const QString& text)
{
    // Ends the countdown of an earlier error first, so the new text gets its full time. An empty
    // text is stored but starts no countdown.
    m_errorTimer.stop();
    m_state.error = text;
    m_session.changed();
    if (!text.isEmpty()) {
        m_errorToClear = text;
        m_errorTimer.start();
    }
}

void RecordingControl::clearError()
{
    m_errorTimer.stop();
    if (m_state.error) {
        m_state.error.reset();
        m_session.changed();
    }
}

void RecordingControl::armTick()
{
    // Starting over at 0 lets a new recording repeat its state from its first full period on.
    // Calling this while the timer runs restarts the current interval.
    m_lastRepeatedPeriod = 0;
    m_tick.start();
}

void RecordingControl::cancelTick()
{
    m_tick.stop();
}

void RecordingControl::onTick()
{
    if (!m_state.active)
        return;
    const DeviceRole role = m_session.role();
    // False on a station that merely registered a viewer's recording: it then refreshes its screen
    // but keeps the segment and repeats nothing.
    const bool stationRecordsItself = role == DeviceRole::baby && m_state.sink == RecordingSink::baby;
    if (stationRecordsItself)
        m_state.segment = 0;
    else if (role == DeviceRole::parent && m_state.sink == RecordingSink::parentLocal && m_viewerRecorder
             && m_viewerRecorder->isRunning())
        m_state.segment = m_viewerRecorder->segmentIndex();
    m_session.changed();
    if (!stationRecordsItself)
        return;
    // Once per period, even when a late tick skips the exact second.
    const qint64 period = elapsed() / m_deps.options.stateRepeat;
    // Integer division gives the number of full periods. If stateRepeat were 5 s, ticks at 4.9 s,
    // 5.1 s, 5.9 s and 10.2 s give 0, 1, 1 and 2, so the state goes out at 5.1 s and 10.2 s.
    // Period 0 is skipped because the start has just broadcast the state.
    if (period > 0 && period != m_lastRepeatedPeriod) {
        m_lastRepeatedPeriod = period;
        broadcastState();
    }
}

QCoro::Task<> RecordingControl::handleSignal(SignalingMessage message)
{
    // Refers into the message, which is taken by value and so lives in the coroutine's frame
    // across the awaits below.
    const std::optional<Json>& payload = message.payload;
    if (m_session.role() == DeviceRole::baby) {
        if (message.fromRole != name(DeviceRole::parent))
            co_return;
        const bool active = payloadBool(member(payload, "active"));
        // fromName() gives a plain enum value even for absent text, so this optional is always
        // filled and may be dereferenced below.
        const std::optional<RecordingQuality> quality = fromName<RecordingQuality>(memberText(payload, "quality"));
        if (message.type == PeerSignalType::recording) {
            const RecordingSink sink = fromName<RecordingSink>(memberText(payload, "sink"));
            // Only an explicit false keeps the station from recording; a missing or non-boolean
            // entry does not. With that false or the parentLocal sink, the message is handled as a
            // viewer's report about its own recording.
            const Json* onBaby = member(payload, "recordOnBaby");
            const bool notOnBaby = onBaby && onBaby->is_boolean() && !onBaby->get<bool>();
            if (sink != RecordingSink::parentLocal && !notOnBaby) {
                if (active)
                    co_await startStationRecording(*quality);
                else
                    co_await stopStationRecording(true);
                co_return;
            }
        }
        co_await handleViewerRecordingReport(active, message.fromPeerId, quality);
        co_return;
    }
    // A viewer takes the recording state only from the station it watches.
    if (message.fromRole == name(DeviceRole::baby) && m_session.isFromWatchedStation(message))
        applyStationState(payload);
}

// The quality is sent only when starting. For a viewer's own recording, recordOnBaby is set to
// false in addition to the sink, and either one is enough for handleSignal() to take the message
// as a report.
Json RecordingControl::request(bool active, RecordingSink sink) const
{
    Json ask = {{"active", active}};
    if (active)
        ask["quality"] = name(m_state.quality).toStdString();
    ask["sink"] = name(sink).toStdString();
    if (sink == RecordingSink::parentLocal)
        ask["recordOnBaby"] = false;
    ask["clientKind"] = m_session.isDesktopViewer() ? "desktop" : "mobile";
    return ask;
}

// ---- the station ----

QCoro::Task<> RecordingControl::startStationRecording(RecordingQuality quality)
{
    const auto alive = m_session.liveness();
    // A viewer's registered recording goes first: the request is refused with an error, while that
    // recording's owner, start time and active flag stay untouched.
    if (m_state.active && m_state.sink == RecordingSink::parentLocal) {
        m_state.error = QStringLiteral("recording_busy");
        m_session.changed();
        co_await broadcastState();
        co_return;
    }
    m_state.error.reset();
    if (!m_session.cameraTrack()) {
        m_state.error = QStringLiteral("No camera track");
        m_state.active = false;
        m_state.startedAt.reset();
        m_session.changed();
        co_await broadcastState();
        co_return;
    }
    // A catch block cannot contain co_await, so the text is carried out of it and the failure is
    // handled and broadcast below.
    std::optional<QString> failure;
    try {
        co_await m_stationRecorder->start();
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!alive())
        co_return;
    if (failure) {
        cancelTick();
        m_state.active = false;
        m_state.startedAt.reset();
        m_state.error = failure;
    } else {
        // Set only after the recorder has started, so the elapsed time leaves out the start-up.
        // The owner is cleared because the station's own recording has none.
        m_state.active = true;
        m_state.sink = RecordingSink::baby;
        m_state.ownerPeerId.reset();
        m_state.quality = quality;
        m_state.startedAt = m_deps.options.clock();
        m_state.segment = 0;
        armTick();
    }
    m_session.changed();
    co_await broadcastState();
}

QCoro::Task<> RecordingControl::stopStationRecording(bool broadcast)
{
    const auto alive = m_session.liveness();
    cancelTick();
    // Read before the await, since the state is reset afterwards and these values decide on the
    // broadcast and on restoring the camera.
    const bool wasActive = m_state.active;
    const bool wasRecordingItself = wasActive && m_state.sink == RecordingSink::baby;
    if (m_stationRecorder) {
        try {
            co_await m_stationRecorder->stop();
        } catch (const std::exception& error) {
            // The reset below leaves the error in place, so a failed stop is broadcast as inactive
            // together with its reason.
            if (alive())
                m_state.error = errorText(error);
        }
    }
    if (!alive())
        co_return;
    m_state.active = false;
    m_state.startedAt.reset();
    m_state.segment = 0;
    m_state.ownerPeerId.reset();
    m_state.sink = RecordingSink::baby;
    m_session.changed();
    const bool isStation = m_session.role() == DeviceRole::baby;
    // The station answers even when nothing was recording, so that a viewer asking for a stop
    // still learns the current state.
    if (broadcast && (wasActive || isStation)) {
        co_await broadcastState();
        if (!alive())
            co_return;
    }
    if (isStation && wasRecordingItself)
        restoreCaptureAfterRecording();
}

// A recording may have changed the camera's capture; the quality setting's preset holds again.
void RecordingControl::restoreCaptureAfterRecording()
{
    const std::shared_ptr<media::MediaStreamTrack> track = m_session.cameraTrack();
    if (!track || !m_deps.settings)
        return;
    // The lambda is a temporary that is gone after this statement while its coroutine may still be
    // suspended. Captures would then dangle, so track and constraints are passed as parameters,
    // which live in the coroutine's frame. Nobody awaits it, so it has to catch errors itself.
    [](std::shared_ptr<media::MediaStreamTrack> camera, QVariantMap wanted) -> QCoro::Task<> {
        try {
            co_await camera->applyConstraints(wanted);
        } catch (const std::exception& error) {
            qCDebug(lcRecording).noquote() << QStringLiteral("Restore video constraints after recording: ")
                                                  + errorText(error);
        }
    }(track, VideoPresets::captureSize(m_deps.settings->videoQuality()));
}

QCoro::Task<> RecordingControl::broadcastState(std::optional<QString> toPeerId)
{
    // Does nothing on a viewer or outside a room, so callers need not check. Since send failures
    // are caught here too, onTick() and sendStateTo() can drop the task.
    if (m_session.role() != DeviceRole::baby || !m_session.inRoom())
        co_return;
    const std::optional<Json> state = m_state.payload(elapsed());
    try {
        co_await m_session.send(PeerSignalType::recording, toPeerId, state);
    } catch (const std::exception& error) {
        // The next change or repeat sends it again.
        qCDebug(lcRecording).noquote() << QStringLiteral("Recording state send failed: ") + errorText(error);
    }
}

void RecordingControl::sendStateTo(QString peerId)
{
    broadcastState(peerId);
}

QCoro::Task<> RecordingControl::handleViewerRecordingReport(bool active, std::optional<QString> from,
                                                            std::optional<RecordingQuality> quality)
{
    if (active) {
        // The same viewer may report again, which restarts its start time. While an owner is
        // registered, a report without a sender id counts as another viewer's and is refused.
        const bool registeredForAnother = m_state.active && m_state.sink == RecordingSink::parentLocal
                                          && m_state.ownerPeerId && m_state.ownerPeerId != from;
        if (registeredForAnother) {
            m_state.error = QStringLiteral("recording_busy");
            m_session.changed();
            // Goes only to the viewer that was refused: if A is registered and B reports a start,
            // B gets "recording_busy" and A's registration stays.
            co_await broadcastState(from);
            co_return;
        }
        m_state.active = true;
        m_state.sink = RecordingSink::parentLocal;
        m_state.ownerPeerId = from;
        m_state.quality = quality.value_or(m_state.quality);
        m_state.startedAt = m_deps.options.clock();
        m_state.segment = 0;
        m_state.error.reset();
        armTick();
        m_session.changed();
        co_await broadcastState();
        co_return;
    }
    if (m_state.sink != RecordingSink::parentLocal)
        co_return;
    // Only the registered owner can end its recording here; a stop without a sender id is accepted
    // as well.
    if (from && from != m_state.ownerPeerId)
        co_return;
    cancelTick();
    m_state.active = false;
    m_state.startedAt.reset();
    m_state.segment = 0;
    m_state.ownerPeerId.reset();
    m_state.error.reset();
    m_session.changed();
    co_await broadcastState();
}

QCoro::Task<> RecordingControl::onPeerLeft(QString peerId)
{
    // Treats the owner's departure as its stop report. Otherwise the station would keep the
    // registration and refuse other viewers with "recording_busy".
    if (m_session.role() == DeviceRole::baby && m_state.active && m_state.sink == RecordingSink::parentLocal
        && m_state.ownerPeerId == peerId) {
        const std::optional<QString> owner = peerId;
        co_await handleViewerRecordingReport(false, owner);
    }
}

// ---- the viewer ----

QCoro::Task<bool> RecordingControl::startViewerRecording(RecordingQuality quality,
                                                         std::optional<QString> outputDirectory)
{
    const QString directory = outputDirectory.value_or(QString()).trimmed();
    if (directory.isEmpty()) {
        setError(QStringLiteral("No save folder selected"));
        co_return false;
    }
    const auto alive = m_session.liveness();
    const RecordingControlOptions& options = m_deps.options;
    // Guarantees at least one attempt, even if the option is 0 or negative.
    const int attempts = std::max(1, options.startAttempts);
    QString failure;
    bool noHandler = false;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (attempt > 1) {
            co_await m_session.rebindStationVideo();
            if (!alive())
                co_return false;
            // The pause grows by one step per attempt: with a step of 500 ms, the second attempt
            // waits 500 ms and the third 1000 ms. The first starts at once.
            co_await QCoro::sleepFor(options.startRetryStep * (attempt - 1));
            if (!alive())
                co_return false;
        }
        // Stays false for errors other than a missing handler or a recorder that is not ready;
        // those end the loop after the cleanup, because another try is not expected to help.
        bool worthRetrying = false;
        try {
            co_await startViewerRecordingAttempt(quality, directory);
            // False when the session ended during the attempt, although the attempt itself threw
            // nothing.
            co_return alive();
        } catch (const MethodNotImplementedError& error) {
            failure = errorText(error);
            noHandler = true;
            worthRetrying = true;
        } catch (const RecordingNotReadyError& error) {
            failure = errorText(error);
            noHandler = false;
            worthRetrying = true;
        } catch (const std::exception& error) {
            failure = errorText(error);
            noHandler = false;
        }
        if (!alive())
            co_return false;
        qCDebug(lcRecording).noquote()
            << QStringLiteral("Parent-local start attempt %1/%2: %3").arg(attempt).arg(attempts).arg(failure);
        // Needed after the last attempt too: an attempt can fail after the recorder has started,
        // when the report to the station cannot be sent, and the recorder would go on running.
        try {
            co_await m_viewerRecorder->stop();
        } catch (const std::exception& error) {
            // What was left of the failed start; nothing to keep.
            qCDebug(lcRecording).noquote() << QStringLiteral("Parent-local cleanup after a failed start: ")
                                                  + errorText(error);
        }
        if (!alive())
            co_return false;
        if (!worthRetrying)
            break;
    }

    cancelTick();
    m_state.active = false;
    m_state.startedAt.reset();
    QString message;
    // Tells about the last attempt only, as each failure sets the flag anew: a missing handler
    // followed by "not ready" shows the second reason.
    if (noHandler)
        message = QStringLiteral("Desktop recorder unavailable");
    else if (failure.isEmpty())
        message = QStringLiteral("Recording failed");
    else
        message = withoutErrorPrefix(failure);
    setError(message);
    co_await reportViewerStartFailure(message);
    co_return false;
}

QCoro::Task<> RecordingControl::reportViewerStartFailure(QString message)
{
    // Built as a stop report, so the station drops a registration it may already hold for this
    // viewer from an attempt that failed late.
    Json failed = request(false, RecordingSink::parentLocal);
    failed["error"] = message.toStdString();
    const std::optional<QString> station = m_session.stationPeerId();
    const std::optional<Json> report = std::move(failed);
    try {
        co_await m_session.send(PeerSignalType::recordingParentLocal, station, report);
    } catch (const std::exception& error) {
        qCDebug(lcRecording).noquote() << QStringLiteral("Recording failure report failed: ") + errorText(error);
    }
}

QCoro::Task<> RecordingControl::startViewerRecordingAttempt(RecordingQuality quality, QString directory)
{
    const auto alive = m_session.liveness();
    const std::shared_ptr<media::MediaStreamTrack> track = m_session.stationVideoTrack();
    if (!track)
        throw NoRemoteVideoError();
    if (!track->enabled())
        track->setEnabled(true);
    const std::optional<QString> noConnectionId;
    // Completes only once the first frame has reached the recorder, so neither the station's
    // registration nor the start time below comes before real frames.
    co_await m_viewerRecorder->start(directory, quality, track, noConnectionId);
    if (!alive())
        co_return;
    const std::optional<QString> station = m_session.stationPeerId();
    const std::optional<Json> report = request(true, RecordingSink::parentLocal);
    co_await m_session.send(PeerSignalType::recordingParentLocal, station, report);
    if (!alive())
        co_return;
    m_state.active = true;
    m_state.sink = RecordingSink::parentLocal;
    m_state.quality = quality;
    m_state.startedAt = m_deps.options.clock();
    m_state.segment = 0;
    // No owner means "ours": recordedByAnotherViewer() depends on it.
    m_state.ownerPeerId.reset();
    m_errorTimer.stop();
    m_state.error.reset();
    armTick();
    m_session.changed();
}

QCoro::Task<> RecordingControl::stopViewerRecording(bool broadcast)
{
    const auto alive = m_session.liveness();
    cancelTick();
    std::optional<QString> file;
    std::optional<QString> failure;
    try {
        file = co_await m_viewerRecorder->stop();
    } catch (const std::exception& error) {
        failure = withoutErrorPrefix(errorText(error));
    }
    if (!alive())
        co_return;
    // Three outcomes: the recorder threw, it stopped without a kept file, or it kept one. Only the
    // last clears an earlier error. The sink stays parentLocal in all three.
    if (failure)
        setError(*failure);
    else if (!file)
        setError(QStringLiteral("Recording produced no usable video file"));
    else
        clearError();
    m_state.active = false;
    m_state.startedAt.reset();
    m_state.segment = 0;
    // Shown as stopped only once the station has been told: a start asked for on seeing it
    // stopped must not reach the station first and find this recording still running there.
    if (broadcast)
        co_await announceViewerStop();
    if (alive())
        m_session.changed();
}

QCoro::Task<> RecordingControl::announceViewerStop()
{
    // Outside a room there is nobody to tell; the station ends the registration by itself in
    // onPeerLeft().
    if (!m_session.inRoom())
        co_return;
    const std::optional<QString> station = m_session.stationPeerId();
    const std::optional<Json> report = request(false, RecordingSink::parentLocal);
    try {
        co_await m_session.send(PeerSignalType::recordingParentLocal, station, report);
    } catch (const std::exception& error) {
        qCDebug(lcRecording).noquote() << QStringLiteral("Recording stop send failed: ") + errorText(error);
    }
}

// Fire-and-forget from the segment recorder's failed(): catches everything itself.
QCoro::Task<> RecordingControl::endViewerRecordingAfterFailure(QString error)
{
    const auto alive = m_session.liveness();
    // A failure can also arrive before the start has been marked active or after a stop has reset
    // the state; then there is nothing to end here.
    if (!m_state.active || m_state.sink != RecordingSink::parentLocal)
        co_return;
    cancelTick();
    m_state.active = false;
    m_state.startedAt.reset();
    m_state.segment = 0;
    // Kept until the user clears it or records again: a recording that stopped in the night must
    // still be seen in the morning.
    m_errorTimer.stop();
    m_state.error = error;
    m_session.changed();
    co_await m_session.logRecordingStopped();
    if (alive())
        co_await announceViewerStop();
}

void RecordingControl::applyStationState(const std::optional<Json>& payload)
{
    if (!payload || !payload->is_object())
        return;
    const bool active = payloadBool(member(payload, "active"));
    const RecordingSink sink = fromName<RecordingSink>(memberText(payload, "sink"));
    const std::optional<QString> owner = memberText(payload, "ownerPeerId");
    // Kept beside the text to tell an absent or null error from one that is no string;
    // memberText() gives nothing for both.
    const Json* error = member(payload, "error");
    const std::optional<QString> stationError = memberText(payload, "error");
    const QString self = m_session.ownPeerId();

    if (recordingLocally()) {
        // The station claims to record by itself while this viewer does: it is asked to stop, and
        // its state is not taken over. The send is detached because this function cannot await.
        if (active && sink == RecordingSink::baby) {
            qCDebug(lcRecording).noquote() << QStringLiteral("Ignoring baby-local ACK while parentLocal recording");
            const std::optional<QString> station = m_session.stationPeerId();
            const std::optional<Json> ask = request(false, RecordingSink::baby);
            m_session.sendDetached(PeerSignalType::recording, station, ask);
            return;
        }
        // "recording_busy" passes through both branches and leaves the current error unchanged, as
        // does an error that is no string. Another text replaces the error; an absent, null or
        // empty one clears it.
        if (stationError && !stationError->isEmpty() && *stationError != QLatin1String("recording_busy"))
            m_state.error = stationError;
        else if (!error || error->is_null() || (stationError && stationError->isEmpty()))
            m_state.error.reset();
        // An inactive state is not applied, because the station may not know of this recording
        // yet; only this viewer's own stop or failure ends it.
        if (active && sink == RecordingSink::parentLocal) {
            m_state.active = true;
            m_state.sink = RecordingSink::parentLocal;
            m_session.changed();
        }
        return;
    }

    if (active && sink == RecordingSink::parentLocal && owner && *owner == self) {
        // The station's echo of a recording of ours that has already ended: sent before our stop
        // reached it, it would mark the camera as recording again until the station's next state.
        qCDebug(lcRecording).noquote() << QStringLiteral("Ignoring the station's echo of our finished local recording");
        return;
    }
    const bool stationFailed = stationError && !stationError->isEmpty();
    // Our own files that could not be written are news the station never had: its state, sent
    // again every few seconds, must not wipe them off the screen.
    if (stationFailed || m_state.error != ParentLocalRecordingService::segmentNotWrittenError)
        m_state.error = stationFailed ? stationError : std::nullopt;
    const std::optional<qint64> elapsedMs = payloadInt(member(payload, "elapsedMs"));
    // Counts back from the local clock: 90000 ms received at 22:10:00 gives a start at 22:08:30. A
    // missing or negative value gives the current time.
    const auto startedFromElapsed = [&] {
        const QDateTime now = m_deps.options.clock();
        return elapsedMs && *elapsedMs >= 0 ? now.addMSecs(-*elapsedMs) : now;
    };
    if (active && sink == RecordingSink::parentLocal && owner && *owner != self) {
        // Another viewer records this camera: shown, with its owner, but not ours.
        m_state.active = true;
        m_state.sink = RecordingSink::parentLocal;
        m_state.ownerPeerId = owner;
        // Set once and kept while the station repeats its state, so the shown time does not jump
        // with each message's delay.
        if (!m_state.startedAt)
            m_state.startedAt = startedFromElapsed();
        armTick();
    } else {
        const bool wasActive = m_state.active;
        m_state.active = active;
        m_state.sink = sink;
        m_state.ownerPeerId.reset();
        m_state.quality = fromName<RecordingQuality>(memberText(payload, "quality"));
        if (const std::optional<qint64> segment = payloadInt(member(payload, "segment")))
            m_state.segment = int(*segment);
        if (active) {
            // Only the change from inactive to active sets the start time; later repeats of the
            // station's state leave it alone.
            if (!wasActive && sink == RecordingSink::baby)
                m_state.startedAt = startedFromElapsed();
            armTick();
        } else {
            m_state.startedAt.reset();
            cancelTick();
        }
    }
    m_session.changed();
}

} // namespace nidora
