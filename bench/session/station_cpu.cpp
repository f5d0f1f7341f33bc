// Station CPU with no viewer, with one and with four viewers of equal quality: the station is
// `nidora-cli camera` in its own process, so its /proc figures are its own; the viewers live in
// this process.

#include "bench_device.h"
#include "figures.h"
#include "relay_process.h"
#include "station_process.h"

#include "services/webrtc/webrtc_controller.h"

#include <media/video_renderer.h>

#include <QCoroTimer>

#include <sys/resource.h>

#include <algorithm>

namespace nidora::bench {

namespace {

// Also sizes the checks in stationCpu(): both the station's count and the receiving viewers must
// reach this number.
constexpr int viewerCount = 4;
// Time between viewers showing pictures and the first reading, so the work of joining stays out of
// the measured window.
constexpr std::chrono::seconds settle{3};
constexpr std::chrono::seconds window{10};

// User plus system time of this whole process so far, with all its threads. The station is a
// separate process and is not in it. With 2 s and 500000 µs in total the result is 2.5.
double ownCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Viewer
{
    // Owns the device whose provider handed out the controller below. Held by pointer, so the
    // device keeps its address when the vector of viewers grows and moves its elements.
    std::unique_ptr<BenchDevice> device;
    WebRtcController* controller = nullptr;
    // A running total since the viewer started, so a rate needs two readings. The controller must
    // be set before this is called.
    quint64 frames() const { return controller->remoteRenderer()->frameCount(); }
};

// The station's CPU over one window, and what every viewer received meanwhile.
struct Window
{
    // CPU seconds used per second of real time: 0.5 is half of one core. The -1 stands until
    // measure() fills it in.
    double stationCores = -1;
    double machineCores = -1;
    double benchCores = -1;
    int stationViewers = 0; // as the station counts them
    int receiving = 0; // viewers connected that decoded frames in the window
    // One entry per viewer, in the order of the viewers vector; viewerSizes follows the same
    // order.
    Json viewerFps = Json::array();
    Json viewerSizes = Json::array();
    Json stationThreads; // where the station's CPU went, busiest thread names first
};

// Reads the counters, sleeps for the window, reads them again and divides the differences by the
// time that really passed. The viewers must already have their controllers. An empty vector is
// fine: it leaves both arrays empty and receiving at 0.
QCoro::Task<Window> measure(const StationProcess& station, const std::vector<Viewer>& viewers)
{
    co_await QCoro::sleepFor(settle);
    std::vector<quint64> framesBefore;
    for (const Viewer& viewer : viewers)
        framesBefore.push_back(viewer.frames());
    const MachineCpu machineBefore;
    const double stationBefore = station.cpuSeconds();
    const auto threadsBefore = threadCpuSeconds(pid_t(station.pid()));
    const double benchBefore = ownCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    co_await preciseSleep(window);
    // The measured time is the divisor, not the nominal 10 s, because a sleep can overrun and
    // would then inflate the figures.
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    Window result;
    // With 1.2 more CPU seconds over 10 s, the station used 0.12 cores.
    result.stationCores = (station.cpuSeconds() - stationBefore) / seconds;
    result.stationThreads = busiestThreads(threadsBefore, threadCpuSeconds(pid_t(station.pid())), seconds, 10);
    result.machineCores = MachineCpu().busyCoresSince(machineBefore);
    result.benchCores = (ownCpuSeconds() - benchBefore) / seconds;
    // Read at the end of the window, so a viewer the station has lost by then is missing from the
    // count.
    result.stationViewers = station.viewers();
    for (std::size_t i = 0; i < viewers.size(); ++i) {
        // The index pairs a viewer with its earlier reading, which holds because the caller adds
        // no viewers while it awaits this. 300 new frames in 10 s give 30 fps.
        const double fps = double(viewers[i].frames() - framesBefore[i]) / seconds;
        const QSize size = viewers[i].controller->remoteRenderer()->videoSize();
        result.viewerFps.push_back(rounded(fps));
        result.viewerSizes.push_back(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        // Connected, and pictures kept coming during the window (their rate is reported apart).
        if (viewers[i].controller->status() == MonitorStatus::connected && fps >= 1)
            ++result.receiving;
    }
    co_return result;
}

// Brings the total up to `until`, counting viewers from earlier calls: with one present and
// `until` 4 it adds three. They join one after another, and the shared wait comes at the end.
QCoro::Task<bool> addViewers(const BenchContext& context, std::vector<Viewer>& viewers, int until, QString pin)
{
    while (int(viewers.size()) < until) {
        Viewer viewer{std::make_unique<BenchDevice>(BenchDevice::Kind::viewer, context.relay.endpoint())};
        co_await viewer.device->prepareViewer();
        viewer.controller = co_await viewer.device->provider().addParentCam(pin);
        // Stored after its controller is assigned, because the check below calls through that
        // pointer for each stored viewer.
        viewers.push_back(std::move(viewer));
    }
    // Covers the earlier viewers too, so one that dropped out while others joined holds the result
    // back. More than 10 frames in total are asked for, so a first picture alone does not count.
    std::function<bool()> allShowing = [&viewers] {
        return std::all_of(viewers.begin(), viewers.end(), [](const Viewer& viewer) {
            return viewer.controller->status() == MonitorStatus::connected && viewer.frames() > 10;
        });
    };
    co_return co_await waitUntil(allShowing, std::chrono::seconds(30));
}

Json windowJson(const Window& window)
{
    return Json{{"station_cores", rounded(window.stationCores, 3)},
                {"station_counts_viewers", window.stationViewers},
                {"viewers_receiving", window.receiving},
                {"viewer_fps", window.viewerFps},
                {"viewer_sizes", window.viewerSizes},
                {"machine_busy_cores", rounded(window.machineCores, 2)},
                {"bench_process_cores", rounded(window.benchCores, 3)},
                {"station_threads", window.stationThreads}};
}

} // namespace

// Measures the same station process with zero, one and four viewers, so the three windows differ
// in load and not in the process. The targets are printed beside the results and do not affect the
// return value.
QCoro::Task<bool> stationCpu(const BenchContext& context)
{
    StationProcess station(context.relay, context.newHome(QStringLiteral("station-cpu")));
    if (!co_await station.waitForPin(std::chrono::seconds(30))) {
        std::fprintf(stderr, "bench_session: the station did not start:\n%s\n", station.errors().constData());
        co_return false;
    }
    const QString pin = station.pin();
    std::vector<Viewer> viewers;
    const Window none = co_await measure(station, viewers);
    // A failed join does not stop the run: the windows are still measured and printed, and the
    // failure reaches the result through `complete`.
    const bool oneUp = co_await addViewers(context, viewers, 1, pin);
    const Window one = co_await measure(station, viewers);
    const bool allUp = co_await addViewers(context, viewers, viewerCount, pin);
    const Window four = co_await measure(station, viewers);
    // Viewers leave while the station is still running to hang up on; it is stopped after them.
    for (Viewer& viewer : viewers)
        co_await viewer.device->hangUp();
    station.stop();

    // Both ends have to agree. If the station counts 4 viewers but 3 decoded frames in the window,
    // the figure is incomplete.
    const bool complete = oneUp && allUp && one.stationViewers == 1 && one.receiving == 1
                          && four.stationViewers == viewerCount && four.receiving == viewerCount;
    // The ratio uses the unrounded values: 0.20 cores with one viewer and 0.25 with four give
    // 1.25. Without a positive one-viewer figure it is -1, which avoids dividing by zero.
    Json figure{{"name", "station_cpu"},
                {"no_viewer_cores", rounded(none.stationCores, 3)},
                {"target_no_viewer_cores", 0.05},
                {"one_viewer_cores", rounded(one.stationCores, 3)},
                {"four_viewers_cores", rounded(four.stationCores, 3)},
                {"ratio", one.stationCores > 0 ? rounded(four.stationCores / one.stationCores, 2) : -1},
                {"target_ratio", 1.3},
                {"viewers_requested", viewerCount},
                {"viewers_connected", four.stationViewers},
                {"all_connected", complete},
                {"window_s", window.count()},
                {"none", windowJson(none)},
                {"one", windowJson(one)},
                {"four", windowJson(four)},
                {"station", "nidora-cli camera (own process), quality high; viewers in the bench process"}};
    printFigure(context, figure);
    if (!complete)
        std::fprintf(stderr, "bench_session: not every viewer connected (station counts %d of %d)\n",
                     four.stationViewers, viewerCount);
    co_return complete;
}

} // namespace nidora::bench
