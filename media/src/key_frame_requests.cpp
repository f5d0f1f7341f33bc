#include "key_frame_requests.h"

namespace nidora::media {

bool KeyFrameRequests::sendAt(qint64 nowMs)
{
    sentAny = true;
    lastSentMs = nowMs;
    held = false;
    return true;
}

bool KeyFrameRequests::ask(qint64 nowMs)
{
    if (!sentAny || nowMs - lastSentMs >= interval)
        return sendAt(nowMs);
    held = true;
    return false;
}

bool KeyFrameRequests::heldRequestDue(qint64 nowMs)
{
    if (!held || nowMs - lastSentMs < interval)
        return false;
    return sendAt(nowMs);
}

void KeyFrameRequests::frameOut(bool keyFrame)
{
    // A key frame with a loss just before it may be the broken one: it repairs nothing.
    if (keyFrame && !lossSinceLastFrame)
        held = false;
    lossSinceLastFrame = false;
}

} // namespace nidora::media
