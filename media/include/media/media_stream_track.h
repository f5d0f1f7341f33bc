#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QVariantMap>
#include <memory>

namespace nidora::media {

class TrackBackend;

// An audio or video track: local capture (getUserMedia) or received from a peer.
class MediaStreamTrack : public QObject {
    Q_OBJECT
public:
    MediaStreamTrack(QString id, std::shared_ptr<TrackBackend> backend);
    ~MediaStreamTrack() override;

    QString kind() const; // "audio" or "video"
    QString id() const;
    bool isRemote() const;

    // A disabled video track shows black; a disabled audio track is silent.
    bool enabled() const;
    void setEnabled(bool enabled);

    // "width", "height", "frameRate", "facingMode" (video); "deviceId" when known.
    QVariantMap getSettings() const;

    // The latest frame (RGBA) or a null image before the first frame. Video only.
    QImage currentFrame() const;
    quint64 frameCount() const;
    QSize frameSize() const; // of the latest frame, without reading it; empty before the first
    // Received video: how often the picture froze (a gap between frames well beyond their usual
    // interval, as browsers count it).
    quint64 freezeCount() const;
    // The latest frame averaged down to `size` (RGBA), or a null image before the first frame.
    // Cheap enough for a poll: one pass over the frame, no full-size copy, no encoding. Video only.
    QImage currentFrame(QSize size) const;

    // The current frame as PNG bytes, scaled to `size` (aspect not kept) or at its own size
    // when `size` is empty. Waits up to 3 s for a first frame; fails for audio tracks.
    QCoro::Task<QByteArray> captureFrame(QSize size = {});

    // Fails where the camera has no torch (test pattern, most desktop cameras).
    QCoro::Task<void> setTorch(bool on);

    // "width", "height", "frameRate" as numbers or {"ideal": n} / {"exact": n} / {"max": n}.
    QCoro::Task<void> applyConstraints(QVariantMap constraints);

    // Switches between rear and front camera; gives true when now on the front camera.
    QCoro::Task<bool> switchCamera();

    // Linear peak level 0..1 of the last 250 ms. Audio only.
    double audioLevel() const;

    void stop();
    bool isEnded() const;

    std::shared_ptr<TrackBackend> backend() const;

signals:
    void frameAvailable(); // coalesced, main thread
    void enabledChanged(bool enabled);
    void ended();

private:
    QCoro::Task<void> applyConstraintsImpl(QVariantMap constraints);

    QString trackId;
    std::shared_ptr<TrackBackend> impl;
    bool stopped = false;
    bool trackEnabled = true;
};

} // namespace nidora::media
