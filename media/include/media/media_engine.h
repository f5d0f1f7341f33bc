#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantMap>
#include <memory>

namespace nidora::media {

class MediaStream;
class MediaStreamTrack;
class RtcPeerConnection;

// What the application asks of a media engine: capture, peer connections, the microphone
// controls and the alarm's beep. GstMediaEngine is the one the programs run; FakeMediaEngine
// stands in for it where a test is about the rules above the media.
class MediaEngine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // {"audio": bool | {...}, "video": bool | {"facingMode", "width", "height", "frameRate"}}.
    // Width, height and frame rate take numbers or {"ideal"/"exact"/"max"/"min": n}.
    virtual QCoro::Task<std::shared_ptr<MediaStream>> getUserMedia(QVariantMap constraints) = 0;

    // W3C configuration map: "iceServers" [{"urls": [...], "username", "credential"}],
    // "iceTransportPolicy" ("all" | "relay"), "sdpSemantics", "iceCandidatePoolSize".
    // Made at once, so events of the connection can be wired before anything else happens.
    virtual std::shared_ptr<RtcPeerConnection> openPeerConnection(const QVariantMap& configuration) = 0;

    // Mutes or unmutes one audio track (also sets its enabled flag); fails for video tracks.
    virtual QCoro::Task<void> setMicrophoneMute(std::shared_ptr<MediaStreamTrack> track, bool mute) = 0;
    // Device-wide microphone mute: silences every local audio capture of this engine.
    virtual QCoro::Task<void> setDeviceMicrophoneMute(bool mute) = 0;
    virtual bool deviceMicrophoneMuted() const = 0;
    // Desktop platforms have no mute modes: recorded, otherwise a no-op.
    virtual QCoro::Task<void> setMicrophoneMuteMode(QString mode) = 0;

    // A loud beep on the default output: an alarm's ring. A ring while the previous beep still
    // plays is merged into it.
    virtual void playAlarmTone() = 0;

    // Completes once the DTLS certificate exists (immediately when warmed up already).
    virtual QCoro::Task<void> certificateReady() = 0;
};

} // namespace nidora::media
