// Recording benchmarks; one JSON line per figure.
//   recorder_png_level  a 1280x720 test-pattern frame as PNG at zlib levels 0, 1 and 6: encode
//                       and decode time and size, to choose the level frames travel at
//   recorder_cpu        CPU of recording 1280x720 cameras at 8 fps through the whole path (frame
//                       pump, PNG, channel, decode, NV12, H.264 and AAC into MP4), for one and for
//                       four cameras at once: the process's CPU while recording minus its CPU
//                       with the same cameras running unrecorded, per camera, in % of one core,
//                       the frames per second each camera got into its file, and CPU per frame

#include "fast_png.h"
#include "gstreamer/gst_recorder_backend.h"
#include "gstreamer/png_decoder.h"
#include "platform/json_file_preference_store.h"
#include "qt/desktop_recorder_method_channel.h"
#include "services/recording/parent_local_recording_service.h"

#include <media/gst_media_engine.h>
#include <media/media_stream.h>
#include <media/media_stream_track.h>

#include <QBuffer>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <cstdio>

using namespace nidora;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

constexpr int width = 1280;
constexpr int height = 720;
constexpr double targetPercentPerCamera = 15;
constexpr auto settle = 3s;
constexpr auto window = 10s;

double ownCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Other work on the machine shows in these figures: each says what the load was.
double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : -1;
}

void print(Json figure)
{
    figure["loadAverage1m"] = loadAverage();
    std::printf("%s\n", figure.dump().c_str());
    std::fflush(stdout);
}

// Percent of one core this process used over the window.
QCoro::Task<double> cpuPercentOver(std::chrono::milliseconds span)
{
    const double before = ownCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    co_await QCoro::sleepFor(span);
    co_return 100.0 * (ownCpuSeconds() - before) / (double(wall.nsecsElapsed()) / 1e9);
}

QCoro::Task<std::vector<std::shared_ptr<media::MediaStreamTrack>>> cameras(media::GstMediaEngine& engine, int count)
{
    std::vector<std::shared_ptr<media::MediaStreamTrack>> tracks;
    for (int i = 0; i < count; ++i) {
        QVariantMap video{{"width", width}, {"height", height}, {"frameRate", 15}};
        QVariantMap constraints{{"audio", false}, {"video", video}};
        auto stream = co_await engine.getUserMedia(constraints);
        tracks.push_back(stream->getVideoTracks().value(0));
    }
    co_return tracks;
}

QCoro::Task<> pngLevels(media::MediaStreamTrack& track)
{
    const QImage frame = track.currentFrame();
    // Qt maps its 0…100 quality onto zlib levels 9…0: 90 is level 0, 80 level 1, -1 the default.
    const std::pair<int, int> levels[] = {{0, 90}, {1, 80}, {6, -1}};
    for (const auto& [level, quality] : levels) {
        constexpr int rounds = 10;
        QByteArray bytes;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < rounds; ++i) {
            bytes.clear();
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            frame.save(&buffer, "PNG", quality);
        }
        const double encodeMs = double(timer.nsecsElapsed()) / 1e6 / rounds;
        timer.restart();
        for (int i = 0; i < rounds; ++i)
            recorder::decodePng(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
        const double decodeMs = double(timer.nsecsElapsed()) / 1e6 / rounds;
        print({{"figure", "recorder_png_level"}, {"width", frame.width()}, {"height", frame.height()}, {"zlibLevel", level},
            {"encodeMs", std::round(encodeMs * 10) / 10}, {"decodeMs", std::round(decodeMs * 10) / 10},
            {"bytes", bytes.size()}});
    }
    // The engine's own still encoder, as the frame pump uses it: libpng's fast setting (no row
    // filters, a quick deflate).
    const QImage rgba = frame.convertToFormat(QImage::Format_RGBA8888);
    constexpr int rounds = 10;
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        out = media::encodeFastPng(rgba);
    const double encodeMs = double(timer.nsecsElapsed()) / 1e6 / rounds;
    timer.restart();
    for (int i = 0; i < rounds; ++i)
        recorder::decodePng(reinterpret_cast<const std::uint8_t*>(out.constData()), std::size_t(out.size()));
    const double decodeMs = double(timer.nsecsElapsed()) / 1e6 / rounds;
    print({{"figure", "recorder_png_level"}, {"width", frame.width()}, {"height", frame.height()}, {"zlibLevel", "libpng fast"},
        {"encodeMs", std::round(encodeMs * 10) / 10}, {"decodeMs", std::round(decodeMs * 10) / 10}, {"bytes", out.size()}});
    co_return;
}

QCoro::Task<bool> recordingCpu(media::GstMediaEngine& engine, int count)
{
    auto tracks = co_await cameras(engine, count);
    co_await QCoro::sleepFor(settle);
    const double idle = co_await cpuPercentOver(window);

    QTemporaryDir dir;
    auto store = std::make_shared<JsonFilePreferenceStore>(dir.filePath("preferences.json"));
    PreferenceStoreSource source = [store] { return store; };
    recorder::DesktopRecorderMethodChannel channel(std::make_shared<recorder::GstRecorderBackend>());
    std::vector<std::unique_ptr<ParentLocalRecordingService>> services;
    for (int i = 0; i < count; ++i) {
        services.push_back(std::make_unique<ParentLocalRecordingService>(&channel, source));
        const QString folder = dir.filePath(QStringLiteral("camera%1").arg(i + 1));
        co_await services.back()->start(folder, RecordingQuality::high, tracks[std::size_t(i)]);
    }
    co_await QCoro::sleepFor(settle);
    std::vector<int> framesBefore;
    for (const auto& service : services)
        framesBefore.push_back(service->framesWritten());
    const double recording = co_await cpuPercentOver(window);
    Json fps = Json::array();
    double totalFps = 0;
    for (std::size_t i = 0; i < services.size(); ++i) {
        const double rate = double(services[i]->framesWritten() - framesBefore[i]) / double(window.count());
        totalFps += rate;
        fps.push_back(std::round(rate * 10) / 10);
    }
    for (auto& service : services)
        co_await service->stop();

    const double perCamera = (recording - idle) / count;
    print({{"figure", "recorder_cpu"}, {"cameras", count}, {"width", width}, {"height", height}, {"fps", 8},
        {"cpuPercentPerCamera", std::round(perCamera * 10) / 10}, {"targetPercentPerCamera", targetPercentPerCamera},
        {"processPercentRecording", std::round(recording * 10) / 10}, {"processPercentCamerasOnly", std::round(idle * 10) / 10},
        {"framesPerSecondWritten", fps},
        // What one frame costs: independent of how many frames a loaded machine lets through.
        {"cpuMsPerFrame", totalFps > 0 ? std::round((recording - idle) * 10 / totalFps * 10) / 10 : -1.0}});
    co_return true;
}

QCoro::Task<int> run()
{
    try {
        media::MediaEngineOptions options;
        options.playRemoteAudio = false;
        options.warmUpCertificate = false;
        media::GstMediaEngine engine(options);
        {
            auto tracks = co_await cameras(engine, 1);
            co_await tracks[0]->captureFrame(); // a first frame exists
            co_await pngLevels(*tracks[0]);
            tracks[0]->stop();
        }
        if (qEnvironmentVariableIsSet("NIDORA_BENCH_PNG_ONLY"))
            co_return 0;
        for (int count : {1, 4})
            co_await recordingCpu(engine, count);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_recorder failed: %s\n", error.what());
        co_return 1;
    }
    co_return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    int status = 1;
    QTimer::singleShot(0, [&] {
        [](int& status) -> QCoro::Task<> {
            status = co_await run();
            QCoreApplication::quit();
        }(status);
    });
    app.exec();
    return status;
}
