#pragma once

#include "track_backend.h"

#include <gst/gst.h>

#include <atomic>
#include <memory>

namespace nidora::media {

class EngineShared;

// A microphone (PulseAudio/PipeWire through autoaudiosrc) or a tone; one Opus encoder shared by
// every sender, made when the first one asks and gone with the last, and a level meter for the
// media-source audioLevel.
class LocalAudioCapture : public TrackBackend, public std::enable_shared_from_this<LocalAudioCapture> {
public:
    static std::shared_ptr<LocalAudioCapture> create(std::shared_ptr<EngineShared> engine);
    ~LocalAudioCapture() override;

    QString kind() const override { return QStringLiteral("audio"); }
    bool isRemote() const override { return false; }
    void setEnabled(bool enabled) override;
    QVariantMap settings() const override;
    double audioLevel() const override { return level.load(); }
    void stop() override;
    std::shared_ptr<EncoderChain> encoder(const VideoEncoderSettings&) override;
    int encoderCount() const { return chain.expired() ? 0 : 1; }

    // Re-reads the engine's device mute and loudness.
    void refresh();

private:
    LocalAudioCapture() = default;
    void build();

    std::shared_ptr<EngineShared> engine;
    GstElement* pipeline = nullptr;
    GstElement* source = nullptr;
    GstElement* volume = nullptr;
    GstElement* tee = nullptr;
    bool testTone = true;
    // Read on the streaming thread: a disabled track's buffers stop before the encoder.
    std::shared_ptr<std::atomic<bool>> onRef = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<std::atomic<double>> levelRef = std::make_shared<std::atomic<double>>(0.0);
    std::atomic<double>& level = *levelRef;
    std::weak_ptr<EncoderChain> chain; // owned by the senders
};

// Linear peak (0..1) from a `level` element message; negative when the message is not one.
double linearPeakFromLevelMessage(GstMessage* message);

} // namespace nidora::media
