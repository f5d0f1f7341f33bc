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
    // A viewer's armed camera that stays `reconnecting` this long raises the connection-lost alarm,
    std::chrono::milliseconds connectionLostAfter{30000};
    // which then rings again at this interval until the camera is back or it is dismissed.
    std::chrono::milliseconds connectionLostRing{5000};
};

} // namespace nidora
