#include "rtp_forwarder.h"

#include "encoder_chain.h"
#include "gst_support.h"

#include <QTimer>

#include <gst/app/gstappsrc.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/video/video.h>

namespace nidora::media {

namespace {

// True for the first packet of an H.264 access unit that starts with SPS or an IDR slice.
bool startsH264KeyFrame(GstBuffer* buffer)
{
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp))
        return false;
    bool key = false;
    const guint len = gst_rtp_buffer_get_payload_len(&rtp);
    const auto* p = static_cast<const guint8*>(gst_rtp_buffer_get_payload(&rtp));
    if (len >= 2) {
        const int type = p[0] & 0x1f;
        if (type == 7 || type == 5)
            key = true;
        else if (type == 24 && len >= 4) // STAP-A: first aggregated NAL
            key = (p[3] & 0x1f) == 7 || (p[3] & 0x1f) == 5;
        else if (type == 28) // FU-A start fragment
            key = (p[1] & 0x80) && (p[1] & 0x1f) == 5;
    }
    gst_rtp_buffer_unmap(&rtp);
    return key;
}

} // namespace

RtpForwarder::RtpForwarder(GstElement* src, guint32 ssrcValue, int pt, bool isVideo)
    : appsrc(GST_ELEMENT(gst_object_ref(src))), ssrc(ssrcValue), payloadType(pt), video(isVideo)
{
}

RtpForwarder::~RtpForwarder()
{
    *alive = false;
    std::shared_ptr<EncoderChain> a, p;
    {
        std::lock_guard lock(mutex);
        a = std::move(active);
        p = std::move(pending);
    }
    if (a)
        a->unsubscribe(this);
    if (p)
        p->unsubscribe(this);
    gst_object_unref(appsrc);
}

void RtpForwarder::setSource(std::shared_ptr<EncoderChain> next)
{
    std::shared_ptr<EncoderChain> dropPending, dropActive;
    bool subscribeNext = false;
    {
        std::lock_guard lock(mutex);
        if (next == active) {
            dropPending = std::move(pending);
        } else if (!active || !next || !video) {
            dropActive = std::move(active);
            dropPending = std::move(pending);
            active = next;
            subscribeNext = bool(next);
        } else if (next != pending) {
            dropPending = std::move(pending);
            pending = next;
            subscribeNext = true;
        }
    }
    if (dropPending)
        dropPending->unsubscribe(this);
    if (dropActive)
        dropActive->unsubscribe(this);
    if (subscribeNext) {
        next->subscribe(this);
        next->requestKeyFrame();
    }
    std::lock_guard lock(mutex);
    if (pending)
        awaitKeyFrame(pending, 0);
}

void RtpForwarder::awaitKeyFrame(const std::shared_ptr<EncoderChain>& target, int attempt)
{
    // The old encoder keeps serving until the new one's key frame shows up; ask again while
    // waiting (a loaded machine can be slow), and switch blindly only as a last resort.
    std::weak_ptr<bool> guard = alive;
    std::weak_ptr<EncoderChain> weakTarget = target;
    QTimer::singleShot(500, [this, guard, weakTarget, attempt] {
        auto g = guard.lock();
        auto t = weakTarget.lock();
        if (!g || !*g || !t)
            return;
        {
            std::lock_guard lock(mutex);
            if (pending != t)
                return;
        }
        if (attempt >= 20) {
            completeSwitch(t);
            return;
        }
        t->requestKeyFrame();
        awaitKeyFrame(t, attempt + 1);
    });
}

std::shared_ptr<EncoderChain> RtpForwarder::source() const
{
    std::lock_guard lock(mutex);
    return pending ? pending : active;
}

void RtpForwarder::completeSwitch(const std::shared_ptr<EncoderChain>& target)
{
    std::shared_ptr<EncoderChain> old;
    {
        std::lock_guard lock(mutex);
        if (!target || pending != target)
            return;
        old = std::move(active);
        active = std::move(pending);
    }
    if (old)
        old->unsubscribe(this);
}

void RtpForwarder::deliver(GstBuffer* buffer, const EncoderChain* origin)
{
    if (dropAll)
        return;
    guint16 seq;
    {
        std::lock_guard lock(mutex);
        if (pending && origin == pending.get() && startsH264KeyFrame(buffer)) {
            // Switch here; the old encoder's packets are ignored from now on and it is
            // released on the main thread (it may be delivering under its own lock).
            std::swap(active, pending);
            if (!switchPosted) {
                switchPosted = true;
                std::weak_ptr<bool> guard = alive;
                postToMainThread([this, guard] {
                    auto g = guard.lock();
                    if (!g || !*g)
                        return;
                    std::shared_ptr<EncoderChain> old;
                    {
                        std::lock_guard lock(mutex);
                        switchPosted = false;
                        old = std::move(pending);
                    }
                    if (old)
                        old->unsubscribe(this);
                });
            }
        }
        if (!active || origin != active.get())
            return;
        seq = nextSeq++;
    }
    GstBuffer* copy = gst_buffer_copy_deep(buffer);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (gst_rtp_buffer_map(copy, GST_MAP_WRITE, &rtp)) {
        gst_rtp_buffer_set_ssrc(&rtp, ssrc);
        gst_rtp_buffer_set_payload_type(&rtp, guint8(payloadType));
        gst_rtp_buffer_set_seq(&rtp, seq);
        gst_rtp_buffer_unmap(&rtp);
    }
    GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
    gst_app_src_push_buffer(GST_APP_SRC(appsrc), copy);
    ++sent;
}

void RtpForwarder::requestKeyFrame()
{
    std::shared_ptr<EncoderChain> a, p;
    {
        std::lock_guard lock(mutex);
        a = active;
        p = pending;
    }
    if (a)
        a->requestKeyFrame();
    if (p)
        p->requestKeyFrame();
}

} // namespace nidora::media
