#pragma once

#include "models/recording_quality.h"
#include "models/recording_sink.h"
#include "models/signaling_message.h"
#include "platform/preference_store.h"
#include "services/recording/recording_control_options.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nidora {

class LocalRecordingService;
class MethodChannel;
class ParentLocalRecordingService;
class RecordingSession;
class SettingsService;

// The one recording of a camera as this device knows it. The station owns it and repeats it to
// its viewers; a viewer mirrors what its station says, or fills it in while it records itself.
struct RecordingState
{
    bool active = false;
    RecordingQuality quality = RecordingQuality::medium;
    RecordingSink sink = RecordingSink::baby;
    std::optional<QDateTime> startedAt;
    int segment = 0;
    std::optional<QString> error;
    std::optional<QString> ownerPeerId; // the viewer whose files these are, when a viewer records

    // The station's announcement of it.
    nlohmann::ordered_json payload(std::chrono::milliseconds elapsed) const;
};

// Recording control of one live session, in three roles: a station recording itself, a station
// keeping track of a viewer that records it, and a viewer recording the station's picture into
// files of its own (or asking the station to record, and showing what it reports).
class RecordingControl : public QObject
{
public:
    struct Dependencies
    {
        std::shared_ptr<MethodChannel> desktopRecorder; // none: the host serves no desktop recorder
        PreferenceStoreSource preferences; // the remembered recordings folder; none: the app's store
        std::function<std::unique_ptr<LocalRecordingService>()> localRecorder; // none: this platform's
        RecordingControlOptions options;
        const SettingsService* settings = nullptr; // the video quality a station returns to
    };

    RecordingControl(RecordingSession& session, Dependencies dependencies, QObject* parent = nullptr);
    ~RecordingControl() override;

    const RecordingState& state() const { return m_state; }
    std::chrono::milliseconds elapsed() const;
    // This viewer writes the files itself (not a mirror of another viewer's recording).
    bool recordingLocally() const;
    // Another viewer of this camera records it into its own files.
    bool recordedByAnotherViewer() const;
    ParentLocalRecordingService& viewerRecorder() const { return *m_viewerRecorder; }
    QString currentFile() const;
    QString lastFile() const;
    QString folder() const;
    bool revealFolder();
    QString rememberedFolder();

    // See WebRtcController::setRecording.
    QCoro::Task<bool> setRecording(bool active, std::optional<RecordingQuality> quality, RecordingSink sink,
                                   std::optional<QString> outputDirectory);
    void clearError();

    // Session events.
    QCoro::Task<> handleSignal(SignalingMessage message);
    QCoro::Task<> stopForHangUp();
    void onLinkLost();
    // Station: a viewer left; its recording ends with it.
    QCoro::Task<> onPeerLeft(QString peerId);
    // Station: tells a viewer that has just come what is being recorded.
    void sendStateTo(QString peerId);
    // Cuts everything off; the files are finished afterwards by recorders that outlive this.
    void dispose();

private:
    void setError(const QString& text);
    void armTick();
    void cancelTick();
    void onTick();
    nlohmann::ordered_json request(bool active, RecordingSink sink) const;

    // the station
    QCoro::Task<> startStationRecording(RecordingQuality quality);
    QCoro::Task<> stopStationRecording(bool broadcast);
    void restoreCaptureAfterRecording();
    QCoro::Task<> broadcastState(std::optional<QString> toPeerId = std::nullopt);
    QCoro::Task<> handleViewerRecordingReport(bool active, std::optional<QString> from,
                                              std::optional<RecordingQuality> quality = std::nullopt);

    // the viewer
    QCoro::Task<bool> startViewerRecording(RecordingQuality quality, std::optional<QString> outputDirectory);
    QCoro::Task<> startViewerRecordingAttempt(RecordingQuality quality, QString directory);
    QCoro::Task<> reportViewerStartFailure(QString message);
    QCoro::Task<> stopViewerRecording(bool broadcast);
    QCoro::Task<> announceViewerStop();
    QCoro::Task<> endViewerRecordingAfterFailure(QString error);
    void applyStationState(const std::optional<nlohmann::ordered_json>& payload);

    RecordingSession& m_session;
    Dependencies m_deps;
    RecordingState m_state;
    std::unique_ptr<LocalRecordingService> m_stationRecorder;
    QPointer<ParentLocalRecordingService> m_viewerRecorder; // outlives disposal until its file is finished
    QTimer m_tick;
    QTimer m_errorTimer;
    QString m_errorToClear;
    qint64 m_lastRepeatedPeriod = 0; // the station's last state repeat, counted in periods
};

} // namespace nidora
