#pragma once

#include "media/media_engine.h"
#include "media/media_engine_options.h"

#include <QImage>
#include <QTimer>

#include <memory>
#include <vector>

namespace nidora::media {

class FakePeerConnection;
class FakeCapture;

// A media engine without media, for tests of the rules above it. A capture is a still picture
// (which injectMotion changes) and a sound level; peer connections of every fake engine in the
// process find each other through the descriptions they exchange, and connect once both have
// applied offer and answer. Received tracks show the sender's picture and level while the link
// is up. Everything happens on the main thread, a frame per `frameInterval`.
class FakeMediaEngine : public MediaEngine {
    Q_OBJECT
public:
    // Only disconnectedAfterMs of the options is read: how long a vanished peer stays connected.
    explicit FakeMediaEngine(MediaEngineOptions options = {}, QObject* parent = nullptr);
    ~FakeMediaEngine() override;

    QCoro::Task<std::shared_ptr<MediaStream>> getUserMedia(QVariantMap constraints) override;
    std::shared_ptr<RtcPeerConnection> openPeerConnection(const QVariantMap& configuration) override;
    QCoro::Task<void> setMicrophoneMute(std::shared_ptr<MediaStreamTrack> track, bool mute) override;
    QCoro::Task<void> setDeviceMicrophoneMute(bool mute) override;
    bool deviceMicrophoneMuted() const override { return m_deviceMute; }
    QCoro::Task<void> setMicrophoneMuteMode(QString mode) override;
    void playAlarmTone() override { ++m_alarmTones; }
    QCoro::Task<void> certificateReady() override;

    // The test's controls.
    void injectMotion();
    void setLoudSound(bool loud) { m_loud = loud; }
    int alarmTonesPlayed() const { return m_alarmTones; }
    const QString& microphoneMuteMode() const { return m_muteMode; }
    // While held, captures wait (as a real device may, asking for permission) until released.
    void holdCaptures(bool held);
    // Peer connections this engine has opened.
    int peerConnectionsOpened() const { return m_opened; }

    // For the engine's own parts.
    QImage picture() const;
    double soundLevel() const;
    int disconnectedAfterMs() const { return m_options.disconnectedAfterMs; }

Q_SIGNALS:
    void capturesReleased();

private:
    QCoro::Task<std::shared_ptr<MediaStream>> capture(QVariantMap constraints);
    void pumpFrames();

    MediaEngineOptions m_options;
    QTimer m_frameTimer;
    std::vector<std::weak_ptr<FakeCapture>> m_captures;
    std::vector<std::weak_ptr<FakePeerConnection>> m_connections;
    int m_scene = 0;
    bool m_loud = false;
    bool m_deviceMute = false;
    bool m_capturesHeld = false;
    QString m_muteMode;
    int m_alarmTones = 0;
    int m_opened = 0;
};

} // namespace nidora::media
