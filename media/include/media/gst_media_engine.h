#pragma once

#include "media/media_engine.h"
#include "media/media_engine_options.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantMap>
#include <memory>

namespace nidora::media {

class EngineShared;

// The media engine over GStreamer webrtcbin, with the controls of its test sources. Create it
// on the Qt main thread after the QCoreApplication; every event it produces is delivered on
// that thread. Setting NIDORA_MEDIA_DEBUG=1 in the environment turns on the
// engine's debug log category (the one environment variable the engine reads).
class GstMediaEngine : public MediaEngine {
    Q_OBJECT
public:
    explicit GstMediaEngine(MediaEngineOptions options = {}, QObject* parent = nullptr);
    ~GstMediaEngine() override;

    const MediaEngineOptions& options() const;

    QCoro::Task<std::shared_ptr<MediaStream>> getUserMedia(QVariantMap constraints) override;

    QCoro::Task<std::shared_ptr<RtcPeerConnection>> createPeerConnection(QVariantMap configuration);
    std::shared_ptr<RtcPeerConnection> openPeerConnection(const QVariantMap& configuration) override;

    QCoro::Task<void> setMicrophoneMute(std::shared_ptr<MediaStreamTrack> track, bool mute) override;
    QCoro::Task<void> setDeviceMicrophoneMute(bool mute) override;
    bool deviceMicrophoneMuted() const override;
    QCoro::Task<void> setMicrophoneMuteMode(QString mode) override;

    // Test sources: a scene change in every test pattern, and a louder tone while `loud`.
    void injectMotion();
    void setLoudSound(bool loud);

    // A fake beep when received audio is not played.
    void playAlarmTone() override;
    // Beeps that played to their end (diagnostic for tests).
    int alarmTonesPlayed() const;

    // Encoders running for this engine's captures: one per effective video quality that some
    // sender needs, one for the sound of all of them, none while nobody sends. Diagnostics for
    // tests and benchmarks.
    int videoEncoderCount() const;
    int audioEncoderCount() const;

    QCoro::Task<void> certificateReady() override;

    std::shared_ptr<EngineShared> shared() const;

private:
    QCoro::Task<std::shared_ptr<MediaStream>> getUserMediaImpl(QVariantMap constraints);
    QCoro::Task<std::shared_ptr<RtcPeerConnection>> createPeerConnectionImpl(QVariantMap configuration);

    std::shared_ptr<EngineShared> d;
};

} // namespace nidora::media
