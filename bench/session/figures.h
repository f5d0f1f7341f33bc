#pragma once

#include "bench_support.h"

#include <QCoroTask>

namespace nidora {
class WebRtcController;
}

namespace nidora::bench {

class BenchDevice;

// A station and a viewer in this process, connected through the relay; figures that need both
// ends in one process (a shared capture clock, cutting both connections) run on it.
struct InProcessSession
{
    BenchDevice& station;
    BenchDevice& viewer;
    WebRtcController* stationController = nullptr;
    WebRtcController* viewerController = nullptr;
};

// Each prints its figure line; false when it could not be measured as asked.
QCoro::Task<bool> joinToFirstFrame(const BenchContext& context);
QCoro::Task<bool> glassToGlass(const BenchContext& context, InProcessSession& session);
QCoro::Task<bool> linkRecovery(const BenchContext& context, InProcessSession& session);
// Milliseconds from the end of a cut of `length` to the viewer's next decoded frame.
QCoro::Task<bool> framesAgainAfterCut(const BenchContext& context, InProcessSession& session, std::chrono::seconds length);
QCoro::Task<bool> stationCpu(const BenchContext& context);
QCoro::Task<bool> connectionLostAlarm(const BenchContext& context);

} // namespace nidora::bench
