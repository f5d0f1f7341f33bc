#pragma once

#include "models/baby_display_mode.h"
#include "models/device_role.h"
#include "models/monitor_status.h"
#include "models/recording_quality.h"
#include "models/recording_sink.h"
#include "models/signaling_message.h"
#include "models/station_controls.h"
#include "models/video_quality.h"
#include "services/security/motion_detector.h"
#include "services/security/security_timings.h"
#include "services/security/vad_service.h"
#include "platform/preference_store.h"
#include "services/recording/recording_control.h"
#include "services/recording/recording_session.h"
#include "services/pairing/pair_verification.h"
#include "services/pairing/viewer_admissions.h"
#include "services/signaling/signaling_service.h"
#include "services/webrtc/peer_link.h"
#include "services/webrtc/reconnection_manager.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nidora::media {
class MediaEngine;
class MediaStream;
class MediaStreamTrack;
class RtcPeerConnection;
class VideoRenderer;
struct RtcStatsReport;
} // namespace nidora::media

namespace nidora::pairing {
class CameraPairs;
class RememberedViewers;
class RememberedViewersModel;
} // namespace nidora::pairing

namespace nidora {

class EventLogService;
class PushNotificationService;
class SecurityModeService;
class LocalRecordingService;
class MethodChannel;
class ParentLocalRecordingService;
class SettingsService;
class SystemTorch;

// One live session of this device: the camera station's (offering to every viewer of its room)
// or one viewer camera's (answering its station). Owns its relay client, its peer connections
// and its capture; repairs broken connections by itself. Notifies `changed` after every state
// change the screens read.
class WebRtcController : public QObject
{
    Q_OBJECT

    // ---- Recording, for the screens (webrtc_controller_recording.cpp) ----
    Q_PROPERTY(bool recordingActive READ recordingActive NOTIFY changed)
    Q_PROPERTY(QString recordingQualityName READ recordingQualityName NOTIFY changed)
    Q_PROPERTY(QString recordingSinkName READ recordingSinkName NOTIFY changed)
    Q_PROPERTY(qint64 recordingElapsedMs READ recordingElapsedMs NOTIFY changed)
    Q_PROPERTY(int recordingSegment READ recordingSegment NOTIFY changed)
    Q_PROPERTY(QString recordingErrorText READ recordingErrorText NOTIFY changed)
    Q_PROPERTY(bool recordingLocally READ recordingLocally NOTIFY changed)
    Q_PROPERTY(bool recordedByAnotherViewer READ recordedByAnotherViewer NOTIFY changed)
    Q_PROPERTY(QString recordingFile READ recordingFile NOTIFY changed)
    Q_PROPERTY(QString lastRecordingFile READ lastRecordingFile NOTIFY changed)
    Q_PROPERTY(QString recordingsFolder READ recordingsFolder NOTIFY changed)

    // ---- Pairing, for the screens (webrtc_controller_pairing.cpp) ----
    // Station: viewers waiting for a person's answer, oldest first: [{"id": peer id, "name": ...}].
    Q_PROPERTY(QVariantList pendingViewers READ pendingViewers NOTIFY changed)
    // Station: its viewers on a connection now: [{"id", "name", "verification", "pairingCode"}]
    // (verification as in `verification` below; pairingCode "123 456" while first pairing).
    Q_PROPERTY(QVariantList connectedViewers READ connectedViewers NOTIFY changed)
    // Station: a pairing::RememberedViewersModel (roles pairId, name, lastSeen, firstAllowed; count).
    Q_PROPERTY(QObject* rememberedViewers READ rememberedViewersModel CONSTANT)
    // Station: let every viewer with the PIN in without asking (a stored setting).
    Q_PROPERTY(bool allowAnyViewerWithPin READ allowAnyViewerWithPin WRITE setAllowAnyViewerWithPin NOTIFY changed)
    // Viewer: its station's; station: its latest first-pairing viewer's. "123 456", or empty.
    Q_PROPERTY(QString pairingCode READ pairingCode NOTIFY changed)
    // Viewer: how far its station is proved: "none", "pending", "verified", "notVerified", "failed".
    Q_PROPERTY(QString verification READ verificationName NOTIFY changed)
    Q_PROPERTY(bool verified READ verified NOTIFY changed)
    // Viewer: the identity check of its station failed; station: of at least one viewer.
    Q_PROPERTY(bool identityFailed READ identityFailed NOTIFY changed)
    // "Camera identity check failed" in the app's language, or empty.
    Q_PROPERTY(QString identityFailedText READ identityFailedText NOTIFY changed)
    // Viewer: what the station said of letting it in: "none", "asking", "denied", "expired".
    Q_PROPERTY(QString admission READ admissionName NOTIFY changed)
    // Viewer: that as a sentence in the app's language ("Waiting for the camera's OK", ...), or empty.
    Q_PROPERTY(QString admissionText READ admissionText NOTIFY changed)

public:
    // Every delay of the session, named so tests can shorten them.
    struct Timings
    {
        std::chrono::milliseconds iceConnectTimeout{28000};
        std::chrono::milliseconds disconnectDebounce{4000};
        std::chrono::milliseconds torchAutoOff{60000};
        std::chrono::milliseconds pathRecheck{800}; // second look at the path after connecting
        std::chrono::milliseconds pathRetryStep{400}; // retry n waits n × this
        std::chrono::milliseconds pathFailureRetry{500};
        std::chrono::milliseconds rebindClear{40};
        std::chrono::milliseconds rebindEnable{150};
        ReconnectionManager::Timings reconnect;
        SecurityTimings security;
    };

    struct PairingOptions
    {
        // Off: this device speaks the plain protocol (no hello, no pairing channel, no proofs),
        // as older peers do; for tests of them.
        bool enabled = true;
        PreferenceStoreSource store; // the secrets' store; none: the pairing file beside the preferences
        Clock clock = &systemNow; // for the hello wait and the answer limit
        pairing::ViewerAdmissions::Timings admission;
        std::chrono::milliseconds proofLimit{10000};
        std::chrono::milliseconds admissionTick{250}; // how often the timed admission steps are looked at
        std::function<QString()> deviceName; // the name a viewer gives a station; none: the host name
    };

    struct Dependencies
    {
        media::MediaEngine* engine = nullptr;
        SettingsService* settings = nullptr;
        EventLogService* eventLog = nullptr;
        SystemTorch* systemTorch = nullptr; // none: no platform torch (desktop)
        SecurityModeService* securityMode = nullptr; // the viewer's armed mode
        PushNotificationService* push = nullptr; // the station's alert reports to the relay
        SignalingService::Options signaling;
        std::function<bool()> isDesktopViewer;
        Timings timings;

        // Recording (webrtc_controller_recording.cpp).
        std::shared_ptr<MethodChannel> desktopRecorder; // none: the host serves no desktop recorder
        PreferenceStoreSource recordingPreferences; // the remembered recordings folder; none: the app's store
        std::function<std::unique_ptr<LocalRecordingService>()> localRecorder; // none: this platform's
        RecordingControlOptions recording;

        PairingOptions pairing;
    };

    // The process-wide services, the app's relay configuration and the run-mode probe.
    static Dependencies defaultDependencies(media::MediaEngine& engine);

    WebRtcController(DeviceRole role, std::optional<QString> displayName, Dependencies dependencies,
                     QObject* parent = nullptr);
    ~WebRtcController() override;

    // Six decimal digits from the secure random source; may begin with 0.
    static QString newPin();

    QCoro::Task<> initRenderers();
    // Station: without a PIN (a new one is made); viewer: with its camera's PIN. Completes once
    // the room is joined (and, on a station, the camera captured).
    QCoro::Task<> startSession(std::optional<QString> existingPin = std::nullopt);
    QCoro::Task<> hangUp();
    // Cuts everything off without waiting; the object may be deleted afterwards.
    void dispose();

    // Remote controls: a viewer asks its station, a station applies and announces.
    QCoro::Task<> setTorch(bool on);
    QCoro::Task<> setDisplayMode(BabyDisplayMode mode, bool broadcast = true);
    QCoro::Task<> switchCamera();
    bool canControlBabyStation() const;

    // Talk-back (viewer only; a station ignores it).
    QCoro::Task<> setPushToTalk(bool push);
    QCoro::Task<> warmDesktopParentMic();

    // State read by the screens.
    DeviceRole role() const { return m_role; }
    const std::optional<QString>& displayName() const { return m_displayName; }
    const std::optional<QString>& pin() const { return m_pin; }
    MonitorStatus status() const { return m_status; }
    int connectedParents() const;
    BabyDisplayMode displayMode() const { return m_displayMode; }
    bool torchOn() const { return m_torchOn; }
    // A viewer's: what its station said it has (everything, until and unless it says otherwise).
    const StationControls& stationControls() const { return m_stationControls; }
    // A station's own, as its offers announce them.
    StationControls ownControls() const;
    bool frontCamera() const { return m_frontCamera; }
    bool talking() const { return m_talking; }
    const QString& connectionPath() const { return m_connectionPath; }
    bool securityAlertActive() const { return m_securityAlertActive; }
    const std::optional<QString>& securityAlertReason() const { return m_securityAlertReason; }
    bool recordingActive() const { return m_recording->state().active; }
    RecordingQuality recordingQuality() const { return m_recording->state().quality; }
    RecordingSink recordingSink() const { return m_recording->state().sink; }
    const std::optional<QDateTime>& recordingStartedAt() const { return m_recording->state().startedAt; }
    int recordingSegment() const { return m_recording->state().segment; }
    const std::optional<QString>& recordingError() const { return m_recording->state().error; }
    const std::optional<QString>& recordingOwnerPeerId() const { return m_recording->state().ownerPeerId; }

    media::VideoRenderer* localRenderer() const { return m_localRenderer; }
    media::VideoRenderer* remoteRenderer() const { return m_remoteRenderer; }
    SignalingService& signaling() { return *m_signaling; }
    const std::vector<std::shared_ptr<PeerLink>>& peers() const { return m_peers; }
    std::shared_ptr<PeerLink> peer(const QString& peerId) const;
    const std::optional<QString>& babyPeerId() const { return m_babyPeerId; }
    bool parentMicNegotiated() const { return m_parentMicNegotiated; }
    const std::shared_ptr<media::MediaStream>& localStream() const { return m_localStream; }
    const std::shared_ptr<media::MediaStream>& parentMicStream() const { return m_parentMicStream; }
    const ReconnectionManager& reconnection() const { return *m_reconnect; }

    // The path label of the selected candidate pair ("LAN", "P2P→LAN", "relay"); `current`
    // when the reports name no usable pair.
    static QString connectionPathLabel(const QList<media::RtcStatsReport>& reports, const QString& current);
    static QString friendlyIceType(const QString& type);

    // ---- Recording (webrtc_controller_recording.cpp) ----
    // Station: records itself (start) or stops. Viewer: asks its station to record (sink `baby`)
    // or records the station's picture into files of its own (sink `parentLocal`); false with
    // `recordingError` set when that could not start.
    QCoro::Task<bool> setRecording(bool active, std::optional<RecordingQuality> quality = std::nullopt,
                                   RecordingSink sink = RecordingSink::baby,
                                   std::optional<QString> outputDirectory = std::nullopt);
    std::chrono::milliseconds recordingElapsed() const { return m_recording->elapsed(); }
    Q_INVOKABLE void clearRecordingError();
    ParentLocalRecordingService& parentRecorder() const { return m_recording->viewerRecorder(); }
    // This viewer writes the files itself (not a mirror of another viewer's recording).
    bool recordingLocally() const { return m_recording->recordingLocally(); }
    // Another viewer of this camera records it into its own files.
    bool recordedByAnotherViewer() const { return m_recording->recordedByAnotherViewer(); }

    QString recordingQualityName() const;
    QString recordingSinkName() const;
    qint64 recordingElapsedMs() const { return qint64(recordingElapsed().count()); }
    QString recordingErrorText() const { return recordingError().value_or(QString()); }
    QString recordingFile() const { return m_recording->currentFile(); }
    QString lastRecordingFile() const { return m_recording->lastFile(); }
    QString recordingsFolder() const { return m_recording->folder(); }
    // For the screens: the outcome arrives as recordingRequestFinished.
    Q_INVOKABLE void startRecording(const QString& sink, const QString& quality, const QString& folder);
    Q_INVOKABLE void stopRecording();
    Q_INVOKABLE bool revealLocalRecordingsFolder();
    Q_INVOKABLE QString loadRememberedRecordingsDirectory();

    // ---- Pairing (webrtc_controller_pairing.cpp) ----
    // Station: the person's answer to a pending viewer (by its "id"); unknown ids change nothing.
    Q_INVOKABLE void allowViewer(const QString& id);
    Q_INVOKABLE void denyViewer(const QString& id);
    // Station: removes a remembered viewer and ends its live connection; false when unknown.
    Q_INVOKABLE bool forgetViewer(const QString& pairId);
    QVariantList pendingViewers() const;
    QVariantList connectedViewers() const;
    // Station: viewers that failed their identity check in this session: [{"id", "name"}].
    QVariantList identityFailedViewers() const;
    pairing::RememberedViewersModel* rememberedViewersModel() const;
    pairing::RememberedViewers& rememberedViewerStore() const { return *m_rememberedViewers; }
    bool allowAnyViewerWithPin() const;
    void setAllowAnyViewerWithPin(bool open);
    QString pairingCode() const;
    pairing::PairVerification verification() const { return m_stationVerification; }
    QString verificationName() const { return name(m_stationVerification); }
    bool verified() const { return m_stationVerification == pairing::PairVerification::verified; }
    bool identityFailed() const;
    QString identityFailedText() const;
    pairing::AdmissionAnswer admission() const { return m_admission; }
    QString admissionName() const { return name(m_admission); }
    QString admissionText() const;

Q_SIGNALS:
    void changed();
    // A start (`starting`) or stop asked through startRecording/stopRecording has finished;
    // `error` says why it did not succeed.
    void recordingRequestFinished(bool starting, bool ok, const QString& error);

    // ---- Security monitoring (webrtc_controller_security.cpp) ----------------------------------
public:
    // Viewer: tells the station whether this viewer is armed. Failures are one debug line.
    QCoro::Task<> broadcastArmedState(bool armed);
    void clearSecurityAlert();
    // Viewer: the camera has been lost while armed; rings until it is back or dismissed.
    bool connectionLostAlarm() const { return m_connectionLostAlarm; }
    void dismissConnectionLostAlarm();
    const MotionDetector& motionDetector() const { return m_motionDetector; }
    const VadService& vad() const { return m_vad; }
    // The station's own outgoing audio level in statistics reports (0 when none is reported).
    static double localAudioLevel(const QList<media::RtcStatsReport>& reports);

Q_SIGNALS:
    // Each ring of the connection-lost alarm (the engine beeps on each).
    void connectionLostAlarmRing();

private:
    void setUpSecurity();
    void startSecurityPolls();
    void stopSecurityPolls();
    void disposeSecurity();
    QCoro::Task<> levelTick();
    void motionTick();
    QCoro::Task<> onLocalSecuritySense(bool active, QString reason);
    QCoro::Task<> handleCryAlert(SignalingMessage message);
    QCoro::Task<> deliverSecurityAlert();
    void onStatusForSecurity();
    bool cameraLost() const;
    void startConnectionLostWait();
    // The engine found the station's packets stopped (before any status change).
    void onStationQuiet();
    void onStationFailed();
    QCoro::Task<> raiseConnectionLostAlarm();

    MotionDetector m_motionDetector;
    VadService m_vad;
    QTimer m_levelPollTimer;
    QTimer m_motionPollTimer;
    QTimer m_connectionLostTimer;
    QTimer m_connectionLostRingTimer;
    bool m_connectionLostAlarm = false;
    bool m_connectionLostDismissed = false;
    bool m_hadCamera = false; // connected to the station at least once in this session
    bool m_connectionLostDue = false; // the wait ran out before the status said the camera was lost
    // The station's packets stopped and have not come back: lost for the alarm, while the status
    // chip still waits out its debounce.
    bool m_stationQuiet = false;
    // The history's "connected" entry: a viewer's waits for its station's first answer, so a PIN
    // with no camera behind it is never logged as a connection (nor its hang-up as a disconnection).
    bool m_connectedEntryPending = false;
    bool m_connectedEntryLogged = false;
    // ---------------------------------------------------------------------------------------------

private:
    // Tells a coroutine resuming after a wait whether its session is still the one it began in.
    struct SessionGuard
    {
        QPointer<WebRtcController> self;
        quint64 epoch = 0;
        bool alive() const { return self && !self->m_disposed && self->m_epoch == epoch; }
    };
    SessionGuard guard() { return SessionGuard{QPointer<WebRtcController>(this), m_epoch}; }

    // lifecycle
    QCoro::Task<> ensureLocalStream();
    // Synchronous on purpose: handlers of one peer that interleave share one record and one connection.
    std::shared_ptr<PeerLink> ensurePeer(const QString& peerId);
    void attachPeerEvents(const std::shared_ptr<PeerLink>& link);
    bool isCurrentConnection(const std::shared_ptr<PeerLink>& link, const media::RtcPeerConnection* pc) const;
    void onLocalIceCandidate(const std::shared_ptr<PeerLink>& link, const media::RtcIceCandidate& candidate);
    void onRemoteStream(const std::shared_ptr<media::MediaStream>& stream);
    void onIceConnectionState(const std::shared_ptr<PeerLink>& link, const QString& state);
    QCoro::Task<> disposePeer(QString peerId);
    QCoro::Task<> closeAllPeers();
    // Forgets every peer and local stream at once; gives the connections still to be closed.
    std::vector<std::shared_ptr<media::RtcPeerConnection>> detachAllPeers();
    static QCoro::Task<> closeConnections(std::vector<std::shared_ptr<media::RtcPeerConnection>> connections);
    QCoro::Task<> addEventLogEntry(bool connected);
    void setStatus(MonitorStatus status);
    void notify();

    // negotiation
    QCoro::Task<> createAndSendOffer(QString peerId, bool iceRestart = false);
    QCoro::Task<> handleOffer(SignalingMessage message);
    QCoro::Task<> handleAnswer(SignalingMessage message);
    QCoro::Task<> handleRemoteIce(SignalingMessage message);
    QCoro::Task<> flushPendingIce(std::shared_ptr<PeerLink> link);
    void addLocalTracks(PeerLink& link);
    QCoro::Task<> publishLocalDescription(std::shared_ptr<PeerLink> link, PeerSignalType type, bool iceRestart);
    void releaseHeldLocalIce(const std::shared_ptr<PeerLink>& link);
    void sendLocalCandidate(const QString& peerId, const media::RtcIceCandidate& candidate);
    QCoro::Task<> sendSignal(PeerSignalType type, std::optional<QString> to, std::optional<nlohmann::ordered_json> payload);
    // For sends nobody waits for: a failure is one debug line.
    QCoro::Task<> sendSignalDetached(PeerSignalType type, std::optional<QString> to,
                                     std::optional<nlohmann::ordered_json> payload);

    // dispatch
    void onSignal(const SignalingMessage& message);
    QCoro::Task<> dispatchSignal(SignalingMessage message);
    QCoro::Task<> handleSignal(SignalingMessage message);
    QCoro::Task<> handleReady(SignalingMessage message);
    // Station: offers on a viewer's (re-)join, repairing a connection that is down.
    QCoro::Task<> offerToViewer(QString peerId);
    QCoro::Task<> handleHangupSignal(SignalingMessage message);
    bool isSignalFromBaby(const SignalingMessage& message) const;
    std::optional<QString> resolveBabyPeerId();

    // controls
    QCoro::Task<> sendQualityPreference();
    QCoro::Task<> applyVideoEncoding(QString peerId);
    VideoQuality effectiveQualityForPeer(const PeerLink& link) const;
    void onSettingsChanged();
    QCoro::Task<> handleQualitySettingChanged();
    QCoro::Task<> applyTorch(bool on, bool broadcast);
    QCoro::Task<> refreshRemoteVideoBinding();

    // talk-back
    QCoro::Task<> setParentMicTalk(bool push, QString label);
    QCoro::Task<> setParentMicSendEnabled(std::shared_ptr<media::MediaStreamTrack> track, bool enabled);
    QCoro::Task<std::shared_ptr<media::MediaStream>> ensureMutedParentMicStream();
    QCoro::Task<> ensureDesktopMicMuteMode();
    QCoro::Task<bool> attachMutedParentMicToPc(std::shared_ptr<media::RtcPeerConnection> pc);
    QCoro::Task<bool> negotiateParentMic(std::shared_ptr<media::RtcPeerConnection> pc, QString babyPeerId);
    std::shared_ptr<media::MediaStreamTrack> firstMicTrack() const;
    bool isDesktopViewer() const;

    // diagnostics
    QCoro::Task<> refreshSelectedCandidate(std::shared_ptr<media::RtcPeerConnection> pc, int attempt = 0);
    void scheduleSelectedCandidateRefresh(std::shared_ptr<media::RtcPeerConnection> pc, int attempt,
                                          std::chrono::milliseconds delay);

    // recovery
    void armIceConnectTimeout(const QString& peerId);
    void cancelIceConnectTimeout();
    void onIceConnectTimeout();
    void scheduleDisconnectReconnect(const QString& reason);
    void cancelDisconnectDebounce();
    void onDisconnectDebounce();
    QCoro::Task<> performIceRestart();

    const DeviceRole m_role;
    const std::optional<QString> m_displayName;
    Dependencies m_deps;
    std::unique_ptr<SignalingService> m_signaling;
    SignalingService::ListenerHandle m_signalListener = 0;
    QPointer<media::VideoRenderer> m_localRenderer;
    QPointer<media::VideoRenderer> m_remoteRenderer;
    std::vector<std::shared_ptr<PeerLink>> m_peers; // insertion order
    std::unique_ptr<ReconnectionManager> m_reconnect;
    QTimer m_disconnectDebounceTimer;
    QString m_disconnectReason;
    QTimer m_iceConnectTimer;
    QString m_iceConnectPeer;
    QTimer m_torchAutoOffTimer;
    QMetaObject::Connection m_settingsConnection;

    std::shared_ptr<media::MediaStream> m_localStream;
    std::shared_ptr<media::MediaStream> m_parentMicStream;
    std::optional<QString> m_babyPeerId;
    StationControls m_stationControls;
    bool m_parentMicNegotiated = false;
    bool m_desktopMicMuteModeSet = false;

    std::optional<QString> m_pin;
    MonitorStatus m_status = MonitorStatus::idle;
    bool m_securityAlertActive = false;
    std::optional<QString> m_securityAlertReason;
    // Station: what the viewers were last told, and the push report the relay has not taken yet.
    bool m_alertToldViewers = false;
    std::optional<QString> m_alertPushReason;
    std::optional<quint64> m_alertDeliveryEpoch; // the session whose delivery loop is running
    BabyDisplayMode m_displayMode = BabyDisplayMode::normal;
    bool m_torchOn = false;
    bool m_frontCamera = false;
    bool m_talking = false;
    QString m_connectionPath;

    // ---- Recording (webrtc_controller_recording.cpp) ----
    class RecordingPort;
    void initRecording();
    QCoro::Task<> runRecordingRequest(bool start, RecordingSink sink, RecordingQuality quality, QString folder);

    std::unique_ptr<RecordingSession> m_recordingPort; // declared before the control that uses it
    std::unique_ptr<RecordingControl> m_recording;

    // ---- Pairing (webrtc_controller_pairing.cpp) ----
    void initPairing();
    void disposePairing();
    bool pairingEnabled() const { return m_deps.pairing.enabled; }
    // Station: whether a viewer's control messages and offers are due (it is let in).
    bool isAdmittedViewer(const std::optional<QString>& peerId) const;
    QCoro::Task<> handleHello(SignalingMessage message);
    QCoro::Task<> handleAdmission(SignalingMessage message);
    QCoro::Task<> actOnAdmission(QString peerId, pairing::ViewerAdmissions::Action action);
    void onAdmissionTick();
    void sendAdmissionState(const QString& peerId, const char* state);
    QCoro::Task<> sendHello();
    // The pairing channel and exchange of a new connection, and its media held where a pair
    // must be proved first.
    void setUpPairing(const std::shared_ptr<PeerLink>& link);
    void onPairingChannelOpen(const std::shared_ptr<PeerLink>& link);
    void onPairingChannelClosed(const std::shared_ptr<PeerLink>& link);
    void onPairingIceConnected(const std::shared_ptr<PeerLink>& link);
    void startProofTimer(const std::shared_ptr<PeerLink>& link);
    void applyPairingStep(const std::shared_ptr<PeerLink>& link, pairing::PairingExchange::Step step);
    std::optional<pairing::ConnectionIdentity> connectionIdentity(const PeerLink& link) const;
    QString peerName(const QString& peerId) const;
    void storeNewPair(const std::shared_ptr<PeerLink>& link, const pairing::CameraPair& pair);
    QCoro::Task<> failIdentityCheck(std::shared_ptr<PeerLink> link, QString reason);
    bool isIdentityFailedViewer(const QString& peerId) const;
    // Viewer: the picture and sound of a station that has a pair to prove wait for its proof.
    void holdStationMedia(const std::shared_ptr<PeerLink>& link, bool held);
    void applyStationMediaHold(const std::shared_ptr<media::MediaStream>& stream) const;

    std::unique_ptr<pairing::RememberedViewers> m_rememberedViewers;
    std::unique_ptr<pairing::RememberedViewersModel> m_rememberedModel;
    std::unique_ptr<pairing::CameraPairs> m_cameraPairs;
    std::unique_ptr<pairing::ViewerAdmissions> m_admissions;
    QTimer m_admissionTimer;
    pairing::PairVerification m_stationVerification = pairing::PairVerification::none; // viewer: of its station
    pairing::AdmissionAnswer m_admission = pairing::AdmissionAnswer::none; // viewer: the station's word
    QString m_stationPairingCode; // viewer: while first pairing with its station
    // Viewer: the station failed its identity check; no automatic restart or re-join until a
    // person starts again.
    bool m_stationIdentityFailed = false;
    // Viewer: the station asked a person about this attempt, so it did not recognise our pair.
    bool m_askedThisAttempt = false;
    // Viewer: what arrives from the station is neither shown nor played until it proved itself.
    bool m_stationMediaHeld = false;
    // Station: viewers (peer id, name) that failed their identity check in this session; none of
    // them is let in again until a person starts them again (under a new peer id).
    std::vector<std::pair<QString, QString>> m_identityFailedViewers;

    bool m_disposed = false;
    quint64 m_epoch = 0; // advanced by hang-up and disposal: older coroutines stop at their next wait
};

} // namespace nidora
