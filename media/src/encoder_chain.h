#pragma once

#include "gst_ptr.h"

#include <QSize>

#include <gst/gst.h>

#include <memory>
#include <mutex>
#include <vector>

namespace nidora::media {

class RtpForwarder;

// What an encoder spends at a size when the sender names no bitrate: roughly the high preset's
// 2.2 Mbit/s at 1280x720, scaled by area.
int defaultBitrateKbps(QSize size);

constexpr int kAudioBitrate = 32000; // Opus, bit/s
constexpr int kLowestVideoBitrate = 100'000; // what congestion control leaves video at least

// What one video encoder produces; senders whose parameters map to equal settings share it.
struct VideoEncoderSettings {
    double scale = 1.0;  // source size divided by this (at least 1)
    int fps = 0;         // 0: the source's rate
    int bitrateKbps = 0; // 0: chosen from the output size
    bool operator==(const VideoEncoderSettings&) const = default;
};

// An encoder branch hanging off a capture tee: encoder, RTP payloader and an appsink that fans
// the packets out to every subscribed sender. Owned through shared_ptr by the senders using it;
// the branch leaves the pipeline when the last owner lets go.
class EncoderChain {
public:
    static std::shared_ptr<EncoderChain> createVideo(GstElement* pipeline, GstElement* tee,
                                                     const VideoEncoderSettings& settings,
                                                     QSize sourceSize, int sourceFps);
    static std::shared_ptr<EncoderChain> createAudio(GstElement* pipeline, GstElement* tee);
    ~EncoderChain();

    bool isVideo() const { return video; }
    const VideoEncoderSettings& settings() const { return current; }
    QSize outputSize() const { return output; }
    // What the running encoder targets (read back from it), kbit/s.
    int bitrateKbps() const;

    // Live change of bitrate, frame rate and size; no renegotiation needed downstream.
    void reconfigure(const VideoEncoderSettings& settings, QSize sourceSize, int sourceFps);

    void subscribe(RtpForwarder* forwarder);
    void unsubscribe(RtpForwarder* forwarder);
    int subscriberCount() const;

    // Audio: Opus in-band FEC from now on (a receiver that decodes it rebuilds a lost packet from
    // the next one; others ignore it). Main thread.
    void enableInbandFec();

    // Asks the encoder for a key frame (rate-limited, unless `urgent`: a peer whose media was
    // just let through has nothing to decode from); any thread.
    void requestKeyFrame(bool urgent = false);

    struct Fanout {
        mutable std::mutex mutex;
        std::vector<RtpForwarder*> subscribers;
        const EncoderChain* origin = nullptr;
    };

private:
    EncoderChain() = default;
    void attach(GstElement* pipeline, GstElement* tee, std::vector<GstElement*> elements);
    void applyVideoSettings(QSize sourceSize, int sourceFps);

    bool video = false;
    VideoEncoderSettings current;
    QSize output;
    int fps = 0;
    int kbps = 0;
    GstPtr<GstElement> pipeline;
    GstPtr<GstElement> tee;
    GstPtr<GstPad> teePad;
    std::vector<GstElement*> elements; // owned by the pipeline
    GstElement* encoder = nullptr;
    GstElement* rate = nullptr;
    GstElement* scaleCaps = nullptr;
    std::shared_ptr<Fanout> fanout = std::make_shared<Fanout>();
    std::atomic<qint64> lastKeyRequestMs{0};
};

} // namespace nidora::media
