/*
 * Declares a video track backend whose source is a camera or a test picture, with encoders shared
 * between senders that want the same settings. Control calls change the plain fields and the
 * pipeline's elements, while the per-frame callback runs on the streaming thread; values that
 * change during capture and are read there are atomics.
 */
#pragma once

#include "track_backend.h"

#include <QList>
#include <QSize>

#include <gst/gst.h>
#include <gst/video/video-frame.h>

#include <atomic>
#include <memory>

namespace nidora::media {

class EngineShared;

// A camera (v4l2) or the moving test pattern, with a tee that feeds the frame grabber and any
// number of shared encoders.
class LocalVideoCapture : public TrackBackend, public std::enable_shared_from_this<LocalVideoCapture> {
public:
    struct Request {
        QSize size{640, 480};
        int fps = 30;
        bool front = false;
    };
    static std::shared_ptr<LocalVideoCapture> create(std::shared_ptr<EngineShared> engine, Request request);
    ~LocalVideoCapture() override;

    QString kind() const override { return QStringLiteral("video"); }
    bool isRemote() const override { return false; }
    // Only flips the flag: the next frame through onFrame() is blanked or let through, and the
    // pipeline keeps running.
    void setEnabled(bool enabled) override { on = enabled; }
    QVariantMap settings() const override;
    std::shared_ptr<FrameSource> frames() const override { return frameSource; }
    void stop() override;
    void setTorch(bool on) override;
    void applyConstraints(const QVariantMap& constraints) override;
    bool switchCamera() override;
    std::shared_ptr<EncoderChain> encoder(const VideoEncoderSettings& settings) override;
    bool retune(const std::shared_ptr<EncoderChain>& chain, const VideoEncoderSettings& settings) override;

    void setScene(int scene);
    int encoderCount() const;
    bool isTestPattern() const { return testPattern; }
    QSize captureSize() const { return size; }
    int captureFps() const { return fps; }

private:
    LocalVideoCapture() = default;
    void build();
    void applyCaps();
    void applyTestLook();
    // Static because GStreamer takes a plain function pointer; `user` is the capture object.
    static GstPadProbeReturn onFrame(GstPad*, GstPadProbeInfo* info, gpointer user);
    // The test picture's running clock, in the middle of the frame.
    static void paintClock(GstVideoFrame& frame);

    std::shared_ptr<EngineShared> engine;
    GstElement* pipeline = nullptr;
    GstElement* source = nullptr;
    GstElement* sourceCaps = nullptr;
    GstElement* tee = nullptr;
    QSize size;
    int fps = 30;
    bool front = false;
    int scene = 0;
    bool testPattern = true;
    // Filled once in create(); empty for the test pattern.
    QStringList devices;
    // Also true when `stampTime` is set.
    bool stampCounter = false;
    bool paintBall = false;
    std::atomic<quint32> ballArgb{0};
    bool stampTime = false; // the capture time instead of the counter
    std::atomic<bool> on{true};
    std::atomic<quint32> counter{0};
    std::shared_ptr<FrameSource> frameSource = std::make_shared<FrameSource>();
    // Weak, since the senders own the encoders; entries may have expired.
    QList<std::weak_ptr<EncoderChain>> chains;
};

} // namespace nidora::media
