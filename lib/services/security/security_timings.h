#pragma once

#include "services/security/motion_detector.h"

#include <chrono>

namespace nidora {

// The delays of security monitoring in a live session, named so tests can shorten them.
struct SecurityTimings
{
    MotionTimings motion;
    std::chrono::milliseconds motionPoll{800};
    std::chrono::milliseconds levelPoll{250};
    // An armed viewer's camera lost this long raises the connection-lost alarm. Counted from the
    // engine's report that the station's packets stopped (a few seconds after the last one), so
    // the alarm sounds about 13 s after the station died, whatever the status chip's debounce;
    std::chrono::milliseconds connectionLostAfter{10000};
    // which then rings again at this interval until the camera is back or it is dismissed.
    std::chrono::milliseconds connectionLostRing{5000};
    // A station's alert or its push report the relay did not take is sent again at this interval
    // (the picture may still flow peer to peer while the relay is away).
    std::chrono::milliseconds alertRetry{2000};
};

} // namespace nidora
