#pragma once

#include "gst_ptr.h"
#include "rtp_header_extensions.h"

#include <QByteArray>
#include <QtGlobal>

#include <gst/gst.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>
#include <mutex>

namespace nidora::media {

class EncoderChain;

// Carries one sender's packets from a shared encoder into its peer connection's appsrc.
// Each packet is rewritten with the sender's own SSRC, payload type and sequence numbers, so the
// sender can move to another encoder (new parameters) without the receiver noticing more than
// a key frame. A move waits for the new encoder's first key frame before switching over. Packets
// also get the header extensions negotiated for the sender's m-line.
class RtpForwarder {
public:
    RtpForwarder(GstElement* appsrc, guint32 ssrc, int payloadType, bool video);
    ~RtpForwarder();

    // Main thread. nullptr stops sending (an inactive encoding).
    void setSource(std::shared_ptr<EncoderChain> source);
    std::shared_ptr<EncoderChain> source() const;

    // Streaming thread of an encoder chain.
    void deliver(GstBuffer* buffer, const EncoderChain* origin);

    // Main thread: the header extensions of every packet from now on. The transport-wide number is
    // a placeholder that the RTP session fills in; the mid goes when known (at most 16 bytes).
    void setHeaderExtensions(const HeaderExtensionIds& ids, const QByteArray& mid);

    // Any thread: a key frame from the encoder in use (see EncoderChain::requestKeyFrame).
    void requestKeyFrame(bool urgent = false);

    void setBlocked(bool blocked) { dropAll = blocked; }
    quint64 packetsSent() const { return sent; }

    // Video frames sent, counted at their last packet (marker bit), and how many of them fall in
    // the latest second of their own RTP timestamps: a loaded machine sends frames late, which
    // leaves this rate as it is.
    quint64 framesSent() const;
    int framesPerSecond() const;

private:
    void completeSwitch(const std::shared_ptr<EncoderChain>& target);
    void releaseRetired();
    void awaitKeyFrame(const std::shared_ptr<EncoderChain>& target, int attempt);

    GstPtr<GstElement> appsrc;
    guint32 ssrc;
    int payloadType;
    bool video;
    mutable std::mutex mutex;
    std::shared_ptr<EncoderChain> active;
    std::shared_ptr<EncoderChain> pending;
    std::vector<std::shared_ptr<EncoderChain>> retiring; // switched away from, not yet released
    bool switchPosted = false;
    guint16 nextSeq = 0;
    HeaderExtensionIds extensions; // under mutex
    QByteArray mid;                // under mutex
    quint64 frames = 0;                 // under mutex
    std::array<guint32, 64> frameTimes{}; // RTP timestamps of the latest frames, a ring; under mutex
    std::atomic<bool> dropAll{false};
    std::atomic<quint64> sent{0};
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace nidora::media
