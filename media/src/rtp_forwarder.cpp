/*
 * Relays the packets of one encoder at a time into an appsrc, under an SSRC and a sequence of its
 * own that outlast encoder changes. setSource subscribes to a new chain; for video with a chain
 * already active the new one stays pending, and deliver promotes it at its first key frame, with a
 * timer as fallback. Chains switched away from wait in retiring until releaseRetired unsubscribes
 * them. The mutex guards the chain pointers, numbering and frame ring, and calls into a chain are
 * made with it released.
 */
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
    // Reads the NAL type from the low five bits of a header byte: 0x67 gives 7 (SPS), 0x65 gives 5
    // (IDR slice). A buffer that can't be mapped as RTP counts as no key frame.
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp))
        return false;
    bool key = false;
    const guint len = gst_rtp_buffer_get_payload_len(&rtp);
    const auto* p = static_cast<const guint8*>(gst_rtp_buffer_get_payload(&rtp));
    if (len >= 2) {
        // In a STAP-A packet byte 0 is its own header and bytes 1 and 2 the first NAL's size, so
        // that NAL's header is byte 3. In FU-A the original type sits in byte 1, whose top bit
        // marks the first fragment.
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
    : appsrc(refGst(src)), ssrc(ssrcValue), payloadType(pt), video(isVideo)
{
}

// Clears the flag first, so that queued timers and posted calls holding it return without touching
// this object.
RtpForwarder::~RtpForwarder()
{
    *alive = false;
    std::vector<std::shared_ptr<EncoderChain>> all;
    {
        // Only collects the chains here and unsubscribes after unlocking: a chain may be inside
        // deliver under its own lock, waiting for this mutex. Null entries are skipped in the
        // loop.
        std::lock_guard lock(mutex);
        all = std::move(retiring);
        all.push_back(std::move(active));
        all.push_back(std::move(pending));
    }
    for (const auto& c : all)
        if (c)
            c->unsubscribe(this);
}

void RtpForwarder::setSource(std::shared_ptr<EncoderChain> next)
{
    std::vector<std::shared_ptr<EncoderChain>> dropped;
    bool waitForKey = false;
    {
        std::lock_guard lock(mutex);
        // Going back to the active chain just cancels a pending switch.
        if (next == active) {
            dropped.push_back(std::move(pending));
        } else if (!active || !next || !video) {
            // Swaps at once when there is nothing to bridge: a first source, a stop, or audio,
            // which needs no key frame.
            dropped.push_back(std::move(active));
            dropped.push_back(std::move(pending));
            active = next;
        } else if (next != pending) {
            // A newer target replaces the pending one while the active chain keeps sending.
            // Setting the same pending chain again gets here with no change and merely asks for
            // another key frame below.
            dropped.push_back(std::move(pending));
            pending = next;
            waitForKey = true;
        }
        // A chain still in use (or retiring, released by its own cleanup) stays subscribed.
        std::erase_if(dropped, [this](const std::shared_ptr<EncoderChain>& c) {
            return !c || c == active || c == pending
                   || std::find(retiring.begin(), retiring.end(), c) != retiring.end();
        });
    }
    for (const auto& c : dropped)
        c->unsubscribe(this);
    if (next) {
        // Subscribing comes after active or pending is set, since deliver drops packets from a
        // chain it finds in neither.
        next->subscribe(this); // idempotent
        next->requestKeyFrame();
    }
    if (waitForKey)
        awaitKeyFrame(next, 0);
}

std::shared_ptr<EncoderChain> RtpForwarder::source() const
{
    std::lock_guard lock(mutex);
    // During a switch this is the chain being moved to, not the one still sending.
    return pending ? pending : active;
}

void RtpForwarder::completeSwitch(const std::shared_ptr<EncoderChain>& target)
{
    {
        std::lock_guard lock(mutex);
        // deliver may have switched already, or setSource may have picked another target, since
        // the caller looked.
        if (!target || pending != target)
            return;
        retiring.push_back(std::move(active));
        active = std::move(pending);
    }
    releaseRetired();
}

void RtpForwarder::releaseRetired()
{
    std::vector<std::shared_ptr<EncoderChain>> done;
    {
        std::lock_guard lock(mutex);
        // Reset under the same lock that empties the list, so a switch right after this posts a
        // new call and no retired chain is left behind.
        switchPosted = false;
        // A chain that was retired and then chosen again, as in A to B and back to A, is in use
        // and keeps its subscription.
        for (auto& c : retiring)
            if (c && c != active && c != pending)
                done.push_back(std::move(c));
        retiring.clear();
    }
    for (const auto& c : done)
        c->unsubscribe(this);
}

void RtpForwarder::awaitKeyFrame(const std::shared_ptr<EncoderChain>& target, int attempt)
{
    // The old encoder keeps serving until the new one's key frame shows up; ask again while
    // waiting (a loaded machine can be slow), and switch blindly only as a last resort.
    std::weak_ptr<bool> guard = alive;
    // Held weakly, so a waiting timer does not keep an encoder alive.
    std::weak_ptr<EncoderChain> weakTarget = target;
    QTimer::singleShot(500, [this, guard, weakTarget, attempt] {
        auto g = guard.lock();
        auto t = weakTarget.lock();
        if (!g || !*g || !t)
            return;
        {
            std::lock_guard lock(mutex);
            // The switch has happened or the target has changed, which ends this chain of timers.
            if (pending != t)
                return;
        }
        // Attempts 0 to 19 ask again; attempt 20 fires after 21 waits of 500 ms, so the forced
        // switch comes after about 10.5 seconds.
        if (attempt >= 20) {
            qCWarning(lcMedia) << "Sender switched encoders without a key frame";
            completeSwitch(t);
            return;
        }
        t->requestKeyFrame();
        awaitKeyFrame(t, attempt + 1);
    });
}

void RtpForwarder::setHeaderExtensions(const HeaderExtensionIds& ids, const QByteArray& midValue)
{
    std::lock_guard lock(mutex);
    extensions = ids;
    // A one-byte header extension holds at most 16 bytes. A longer mid is left out whole, as a
    // shortened one would name no m-line.
    mid = midValue.size() <= 16 ? midValue : QByteArray();
}

void RtpForwarder::deliver(GstBuffer* buffer, const EncoderChain* origin)
{
    // Returns before a number is taken, so blocking leaves no gap in the sequence. It also skips
    // the key frame check, so a pending switch isn't made here while blocked.
    if (dropAll)
        return;
    guint16 seq;
    HeaderExtensionIds ids;
    QByteArray midValue;
    {
        std::lock_guard lock(mutex);
        if (pending && origin == pending.get() && startsH264KeyFrame(buffer)) {
            // Switch here; the old encoder's packets are ignored from now on.
            retiring.push_back(std::move(active));
            active = std::move(pending);
            qCDebug(lcMedia) << "Sender switched encoders at a key frame";
            // The old encoder is released on the main thread: it may be delivering under its
            // own lock right now.
            if (!switchPosted) {
                switchPosted = true;
                std::weak_ptr<bool> guard = alive;
                postToMainThread([this, guard] {
                    auto g = guard.lock();
                    if (g && *g)
                        releaseRetired();
                });
            }
        }
        // Drops packets of a retired chain, and those of a pending one that come before its key
        // frame.
        if (!active || origin != active.get())
            return;
        // Taken only for packets that go on, so numbering runs on across encoders; it wraps from
        // 65535 to 0.
        seq = nextSeq++;
        ids = extensions;
        midValue = mid;
    }
    // The encoder's buffer is shared with its other subscribers, so the header is rewritten in a
    // deep copy.
    GstBuffer* copy = gst_buffer_copy_deep(buffer);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    bool frameEnd = false;
    guint32 rtpTime = 0;
    if (gst_rtp_buffer_map(copy, GST_MAP_READWRITE, &rtp)) {
        frameEnd = video && gst_rtp_buffer_get_marker(&rtp);
        rtpTime = gst_rtp_buffer_get_timestamp(&rtp);
        gst_rtp_buffer_set_ssrc(&rtp, ssrc);
        gst_rtp_buffer_set_payload_type(&rtp, guint8(payloadType));
        gst_rtp_buffer_set_seq(&rtp, seq);
        if (ids.transportCc > 0) {
            const guint8 placeholder[2] = {0, 0};
            gst_rtp_buffer_add_extension_onebyte_header(&rtp, guint8(ids.transportCc), placeholder, 2);
        }
        if (ids.mid > 0 && !midValue.isEmpty())
            gst_rtp_buffer_add_extension_onebyte_header(&rtp, guint8(ids.mid), midValue.constData(),
                                                        guint(midValue.size()));
        gst_rtp_buffer_unmap(&rtp);
    }
    // Clears only the buffer's timestamps; the RTP timestamp in the header stays as the encoder
    // wrote it.
    GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
    // The appsrc takes ownership of the copy, so it must not be used or unreferenced after this.
    gst_app_src_push_buffer(GST_APP_SRC(appsrc.get()), copy);
    ++sent;
    if (frameEnd) {
        std::lock_guard lock(mutex);
        // Frame 64 lands in slot 0 again and overwrites the oldest entry.
        frameTimes[frames % frameTimes.size()] = rtpTime;
        ++frames;
    }
}

quint64 RtpForwarder::framesSent() const
{
    std::lock_guard lock(mutex);
    return frames;
}

int RtpForwarder::framesPerSecond() const
{
    // Walks back from the newest frame until one is a full second older. At 3000 ticks a frame,
    // the frame 29 back is 87000 old and counts, the one 30 back is 90000 old and stops the loop:
    // 30. The ring caps the result at 64, and it keeps its last value when sending stops.
    constexpr guint32 kOneSecond = 90000; // the video RTP clock
    std::lock_guard lock(mutex);
    const quint64 known = qMin<quint64>(frames, frameTimes.size());
    if (known == 0)
        return 0;
    const guint32 newest = frameTimes[(frames - 1) % frameTimes.size()];
    int count = 0;
    for (quint64 i = 0; i < known; ++i) {
        const guint32 t = frameTimes[(frames - 1 - i) % frameTimes.size()];
        // Unsigned subtraction survives the timestamp wrap: newest 1000 and t 4294965296 are 3000
        // apart.
        if (guint32(newest - t) >= kOneSecond)
            break;
        ++count;
    }
    return count;
}

void RtpForwarder::requestKeyFrame(bool urgent)
{
    // Copies keep both chains alive for the calls made after unlocking. The pending one is asked
    // too, since its key frame completes the switch.
    std::shared_ptr<EncoderChain> a, p;
    {
        std::lock_guard lock(mutex);
        a = active;
        p = pending;
    }
    if (a)
        a->requestKeyFrame(urgent);
    if (p)
        p->requestKeyFrame(urgent);
}

} // namespace nidora::media
