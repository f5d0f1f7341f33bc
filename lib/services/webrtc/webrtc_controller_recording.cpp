// The controller's side of recording control: what RecordingControl needs of this session, and
// the recording state and requests the screens and the CLI read through the controller.

#include "services/webrtc/webrtc_controller.h"

#include "services/recording/recording_session.h"
#include "services/security/event_log_service.h"
#include "services/webrtc/webrtc_log.h"

#include <media/media_stream.h>
#include <media/media_stream_track.h>
#include <media/video_renderer.h>

namespace nidora {

using Json = nlohmann::ordered_json;

namespace {

// Lets RecordingControl work against the live session without knowing the controller, and gives
// the controller thin entry points that forward to it. A screen's start or stop runs through
// runRecordingRequest and setRecording into RecordingControl, which calls back through the port
// for tracks, room state and signalling. The port keeps no session state of its own: its answers
// are read from the controller at the time of the call. initRecording has to run before the
// forwarding methods, since they use m_recording without a check.
std::shared_ptr<media::MediaStreamTrack> firstVideoTrack(const std::shared_ptr<media::MediaStream>& stream)
{
    // A null stream and a stream without video both end in the empty list, so callers get a null
    // track either way.
    const auto videos = stream ? stream->getVideoTracks() : QList<std::shared_ptr<media::MediaStreamTrack>>{};
    return videos.isEmpty() ? nullptr : videos.first();
}

} // namespace

// Being nested in the controller gives it access to the private members it reads. It holds only a
// reference, so it must not be used after the controller is gone.
class WebRtcController::RecordingPort final : public RecordingSession
{
public:
    explicit RecordingPort(WebRtcController& controller)
        : m_controller(controller)
    {
    }

    DeviceRole role() const override { return m_controller.m_role; }
    QString ownPeerId() const override { return m_controller.m_signaling->peerId(); }
    // Holding a pin is enough here, whatever the connection status.
    bool inRoom() const override { return m_controller.m_pin.has_value(); }
    bool isDesktopViewer() const override { return m_controller.isDesktopViewer(); }
    bool canReachStation() const override { return m_controller.canControlBabyStation(); }
    std::optional<QString> stationPeerId() override { return m_controller.resolveBabyPeerId(); }
    bool isFromWatchedStation(const SignalingMessage& message) const override
    {
        return m_controller.isSignalFromBaby(message);
    }

    std::shared_ptr<media::MediaStreamTrack> cameraTrack() const override
    {
        return firstVideoTrack(m_controller.m_localStream);
    }
    std::shared_ptr<media::MediaStreamTrack> stationVideoTrack() const override
    {
        // Looked up afresh on each call, so a stream bound to the renderer later is picked up by
        // the next call.
        return firstVideoTrack(m_controller.m_remoteRenderer->srcObject());
    }
    QCoro::Task<> rebindStationVideo() override { return m_controller.refreshRemoteVideoBinding(); }

    QCoro::Task<> send(PeerSignalType type, std::optional<QString> to, std::optional<Json> payload) override
    {
        return m_controller.sendSignal(type, std::move(to), std::move(payload));
    }
    void sendDetached(PeerSignalType type, std::optional<QString> to, std::optional<Json> payload) override
    {
        m_controller.sendSignalDetached(type, std::move(to), std::move(payload));
    }

    std::function<bool()> liveness() override
    {
        // The guard is taken when liveness() is called, not when the returned function runs, so
        // ask for it before the suspension it has to cover.
        return [guard = m_controller.guard()] { return guard.alive(); };
    }
    void changed() override { m_controller.notify(); }
    QCoro::Task<> logRecordingStopped() override
    {
        // Copied before the await: the entry keeps the name and pin held at the stop, and nothing
        // after the suspension reads the controller.
        const std::optional<QString> label = m_controller.m_displayName;
        const std::optional<QString> pin = m_controller.m_pin;
        EventLogService* log = m_controller.m_deps.eventLog;
        try {
            co_await log->add(EventKind::recordingStopped, label, pin);
        } catch (const std::exception& error) {
            // Swallowed here so that a failed log write doesn't surface as an error of the stop
            // itself.
            qCDebug(lcWebRtc).noquote() << QStringLiteral("Event log failed: ") + QString::fromUtf8(error.what());
        }
    }

private:
    WebRtcController& m_controller;
};

void WebRtcController::initRecording()
{
    // The port comes first because RecordingControl is built on a reference to it.
    m_recordingPort = std::make_unique<RecordingPort>(*this);
    RecordingControl::Dependencies recording{m_deps.desktopRecorder, m_deps.recordingPreferences, m_deps.localRecorder,
                                             m_deps.recording, m_deps.settings};
    m_recording = std::make_unique<RecordingControl>(*m_recordingPort, std::move(recording));
}

QCoro::Task<bool> WebRtcController::setRecording(bool active, std::optional<RecordingQuality> quality,
                                                 RecordingSink sink, std::optional<QString> outputDirectory)
{
    return m_recording->setRecording(active, quality, sink, std::move(outputDirectory));
}

void WebRtcController::clearRecordingError()
{
    m_recording->clearError();
}

QString WebRtcController::recordingQualityName() const
{
    return name(recordingQuality());
}

QString WebRtcController::recordingSinkName() const
{
    return name(recordingSink());
}

void WebRtcController::startRecording(const QString& sink, const QString& quality, const QString& folder)
{
    runRecordingRequest(true, fromName<RecordingSink>(sink), fromName<RecordingQuality>(quality), folder);
}

void WebRtcController::stopRecording()
{
    // A stop names the current sink and quality, and its empty folder reaches setRecording as no
    // directory.
    runRecordingRequest(false, recordingSink(), recordingQuality(), QString());
}

bool WebRtcController::revealLocalRecordingsFolder()
{
    return m_recording->revealFolder();
}

QString WebRtcController::loadRememberedRecordingsDirectory()
{
    return m_recording->rememberedFolder();
}

// Fire-and-forget for the screens: the outcome goes out as a signal, failures included.
QCoro::Task<> WebRtcController::runRecordingRequest(bool start, RecordingSink sink, RecordingQuality quality,
                                                    QString folder)
{
    // The controller can be destroyed while the request is suspended; the QPointer then turns
    // null, where a bare this would dangle.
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
    // The pointer is tested before m_disposed is read through it. In either case the request ends
    // without a signal.
    if (!self || self->m_disposed)
        co_return;
    // An exception's text takes precedence. A plain false brings no text, so the recording error
    // text is used; on success failure stays empty.
    if (!ok && failure.isEmpty())
        failure = recordingErrorText();
    Q_EMIT recordingRequestFinished(start, ok, failure);
}

} // namespace nidora
