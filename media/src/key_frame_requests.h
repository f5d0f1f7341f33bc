#pragma once

#include <QtGlobal>

namespace nidora::media {

// When a receiver's key-frame requests go out: at most one per interval, so a burst of losses
// costs the sender one key frame. A request that comes too soon is held, not dropped (the loss
// may be in the key frame just asked for), and goes out once the interval has passed unless an
// intact key frame has come through since. Plain bookkeeping: the caller supplies the clock.
class KeyFrameRequests {
public:
    explicit KeyFrameRequests(int intervalMs) : interval(intervalMs) {}

    // A request at `nowMs`: true when it goes out now, false when it is held.
    bool ask(qint64 nowMs);
    // True once, when a held request is due at `nowMs` (then counted as sent).
    bool heldRequestDue(qint64 nowMs);

    // The jitter buffer gave up on a packet: the next frame out may be broken.
    void packetLost() { lossSinceLastFrame = true; }
    // A frame left the depayloader.
    void frameOut(bool keyFrame);

    bool holding() const { return held; }

private:
    bool sendAt(qint64 nowMs);

    int interval;
    bool sentAny = false;
    qint64 lastSentMs = 0;
    bool held = false;
    bool lossSinceLastFrame = false;
};

} // namespace nidora::media
