// The camera station's detection polls on a 720p camera (test pattern); one JSON line per figure.
//   motion_tick_cpu_ms  main-thread CPU of one motion poll: the engine's frame averaged down to
//                       the 32 × 24 grid, sampled and compared (target <= 2 ms); mean and p90
//   sound_tick_cpu_ms   main-thread CPU of one sound poll: the statistics of a connection with the
//                       station's tracks read for the audio level and pushed into the detector
// Exit status 1 when the camera did not give 720p or the statistics carried no audio level.
// CPU is the main thread's own (RUSAGE_THREAD): the capture and encoder threads are not counted,
// they run whether or not the station watches for motion.

#include "services/security/motion_detector.h"
#include "services/security/vad_service.h"
#include "services/webrtc/webrtc_controller.h"

#include <media/gst_media_engine.h>
#include <media/media_stream.h>
#include <media/media_stream_track.h>
#include <media/rtc_peer_connection.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

using namespace nidora;
using namespace std::chrono_literals;

namespace {

constexpr int motionTicks = 200;
constexpr int soundTicks = 200;
constexpr auto tickSpacing = 20ms; // new frames arrive between ticks, as at the real 800 ms poll

void emitJson(const QJsonObject& o)
{
    std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

double threadCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double percentile(QList<double> v, double p)
{
    if (v.isEmpty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[qBound(0, int(p * (v.size() - 1) + 0.5), int(v.size() - 1))];
}

double mean(const QList<double>& v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.isEmpty() ? -1 : sum / v.size();
}

void report(const char* name, const QList<double>& samples, const QJsonObject& extra)
{
    QJsonObject o{{"name", name}, {"mean", mean(samples)}, {"p90", percentile(samples, 0.9)}, {"ticks", int(samples.size())}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o[it.key()] = it.value();
    emitJson(o);
}

QCoro::Task<bool> run()
{
    media::MediaEngineOptions options;
    options.playRemoteAudio = false;
    media::GstMediaEngine engine(options);
    const QVariantMap constraints{{"audio", true},
                                  {"video", QVariantMap{{"width", 1280}, {"height", 720}, {"frameRate", 24}}}};
    std::shared_ptr<media::MediaStream> stream = co_await engine.getUserMedia(constraints);
    const auto video = stream->getVideoTracks().first();
    while (video->frameCount() < 10)
        co_await QCoro::sleepFor(50ms);
    const QSize frameSize = video->currentFrame().size();

    MotionDetector detector(MotionTimings{0ms, 20000ms, 8000ms});
    QList<double> motion;
    for (int i = 0; i < motionTicks; ++i) {
        co_await QCoro::sleepFor(tickSpacing);
        const double before = threadCpuMs();
        const QImage small = video->currentFrame(QSize(MotionDetector::sampleWidth, MotionDetector::sampleHeight));
        detector.processImage(small);
        motion << threadCpuMs() - before;
    }
    report("motion_tick_cpu_ms", motion,
           {{"frame", QStringLiteral("%1x%2").arg(frameSize.width()).arg(frameSize.height())}, {"target", 2.0}});

    const QVariantMap configuration{{"iceServers", QVariantList{}}, {"sdpSemantics", "unified-plan"}};
    std::shared_ptr<media::RtcPeerConnection> pc = co_await engine.createPeerConnection(configuration);
    for (const auto& track : stream->getTracks())
        pc->addTrack(track, {stream});
    VadService vad;
    QList<double> sound;
    double lastLevel = 0;
    double loudestLevel = 0;
    for (int i = 0; i < soundTicks; ++i) {
        co_await QCoro::sleepFor(tickSpacing);
        // The statistics themselves are gathered on the engine's threads; the tick's own part is
        // asking, walking the reports and the detector.
        double cpu = threadCpuMs();
        auto statsTask = pc->getStats();
        cpu = threadCpuMs() - cpu;
        const QList<media::RtcStatsReport> reports = co_await std::move(statsTask);
        const double before = threadCpuMs();
        lastLevel = WebRtcController::localAudioLevel(reports);
        vad.pushLevel(lastLevel);
        loudestLevel = std::max(loudestLevel, lastLevel);
        sound << cpu + threadCpuMs() - before;
    }
    report("sound_tick_cpu_ms", sound, {{"last_level", lastLevel}});
    co_await pc->close();
    stream->dispose();
    // Figures of another frame size, or of statistics that never carried a level, are not the
    // figures named: the run fails.
    if (frameSize != QSize(1280, 720))
        std::fprintf(stderr, "bench_detection: the camera gave %dx%d, not 1280x720\n", frameSize.width(), frameSize.height());
    if (loudestLevel <= 0)
        std::fprintf(stderr, "bench_detection: the statistics never reported an audio level\n");
    co_return frameSize == QSize(1280, 720) && loudestLevel > 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoro::Task<void> task = []() -> QCoro::Task<void> {
        bool ok = false;
        try {
            ok = co_await run();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "bench_detection: %s\n", error.what());
        }
        QCoreApplication::exit(ok ? 0 : 1);
    }();
    return app.exec();
}
