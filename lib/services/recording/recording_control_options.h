#pragma once

#include "platform/clock.h"
#include "services/recording/parent_local_recording_service.h"

#include <chrono>

namespace nidora {

// Every delay of recording control in a live session, so tests can shorten them.
struct RecordingControlOptions
{
    std::chrono::milliseconds tick{1000}; // refreshes elapsed time and segment
    std::chrono::milliseconds stateRepeat{15000}; // a recording station repeats its state
    std::chrono::milliseconds errorClear{8000}; // a recording error shows this long
    std::chrono::milliseconds startRetryStep{200}; // attempt n of a local start waits (n − 1) × this
    int startAttempts = 3;
    ParentLocalRecordingTimings segments; // the viewer's segment recorder
    Clock clock = &systemNow;
};

} // namespace nidora
