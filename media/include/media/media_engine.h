#pragma once

#include "media/media_engine_options.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantMap>
#include <memory>

namespace nidora::media {

class MediaStream;
class MediaStreamTrack;
class RtcPeerConnection;
class EngineShared;

// Entry point of the media engine: capture, peer connections and the microphone controls.
// Create it on the Qt main thread after the QCoreApplication; every event it produces is
// delivered on that thread. Setting NIDORA_MEDIA_DEBUG=1 in the environment turns on the
// engine's debug log category (the one environment variable the engine reads).
class MediaEngine : public QObject {
    Q_OBJECT
public:
    explicit MediaEngine(MediaEngineOptions options = {}, QObject* parent = nullptr);
    ~MediaEngine() override;

    const MediaEngineOptions& options() const;

    // {"audio": bool | {...}, "video": bool | {"facingMode", "width", "height", "frameRate"}}.
    // Width, height and frame rate take numbers or {"ideal"/"exact"/"max"/"min": n}.
    QCoro::Task<std::shared_ptr<MediaStream>> getUserMedia(QVariantMap constraints);

    // W3C configuration map: "iceServers" [{"urls": [...], "username", "credential"}],
    // "iceTransportPolicy" ("all" | "relay"), "sdpSemantics", "iceCandidatePoolSize".
    QCoro::Task<std::shared_ptr<RtcPeerConnection>> createPeerConnection(QVariantMap configuration);

    // Mutes or unmutes one audio track (also sets its enabled flag); fails for video tracks.
    QCoro::Task<void> setMicrophoneMute(std::shared_ptr<MediaStreamTrack> track, bool mute);
    // Device-wide microphone mute: silences every local audio capture of this engine.
    QCoro::Task<void> setDeviceMicrophoneMute(bool mute);
    bool deviceMicrophoneMuted() const;
    // Desktop platforms have no mute modes: recorded, otherwise a no-op.
    QCoro::Task<void> setMicrophoneMuteMode(QString mode);

    // Test sources: a scene change in every test pattern, and a louder tone while `loud`.
    void injectMotion();
    void setLoudSound(bool loud);

    // A loud beep on the default output (a fake one when received audio is not played): an
    // alarm's ring. A ring while the previous beep still plays is merged into it.
    void playAlarmTone();
    // Beeps that played to their end (diagnostic for tests).
    int alarmTonesPlayed() const;

    // Encoders running for this engine's captures: one per effective video quality that some
    // sender needs, one for the sound of all of them, none while nobody sends. Diagnostics for
    // tests and benchmarks.
    int videoEncoderCount() const;
    int audioEncoderCount() const;

    // Completes once the DTLS certificate exists (immediately when warmed up already).
    QCoro::Task<void> certificateReady();

    std::shared_ptr<EngineShared> shared() const;

private:
    QCoro::Task<std::shared_ptr<MediaStream>> getUserMediaImpl(QVariantMap constraints);
    QCoro::Task<std::shared_ptr<RtcPeerConnection>> createPeerConnectionImpl(QVariantMap configuration);

    std::shared_ptr<EngineShared> d;
};

} // namespace nidora::media
