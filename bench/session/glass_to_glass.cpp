// Glass-to-glass through the controllers: the station's test pattern carries a frame counter
// and the capture time of each counter; the viewer reads the counter off every frame that
// reaches its renderer.

#include "bench_device.h"
#include "figures.h"

#include "services/webrtc/webrtc_controller.h"

#include <media/frame_stamp.h>
#include <media/video_renderer.h>

#include <QCoroTimer>

namespace nidora::bench {

QCoro::Task<bool> glassToGlass(const BenchContext& context, InProcessSession& session)
{
    media::VideoRenderer* renderer = session.viewerController->remoteRenderer();
    QList<double> latencies;
    int illegible = 0;
    quint64 lastCount = renderer->frameCount();
    QObject receiver;
    QObject::connect(renderer, &media::VideoRenderer::frameChanged, &receiver, [&] {
        if (renderer->frameCount() == lastCount)
            return; // a new source bound, no new frame
        lastCount = renderer->frameCount();
        const qint64 now = media::FrameStamp::nowNs();
        const auto counter = media::FrameStamp::read(renderer->currentFrame());
        const auto captured = counter ? media::FrameStamp::captureTimeNs(*counter) : std::nullopt;
        if (captured)
            latencies << double(now - *captured) / 1e6;
        else
            ++illegible;
    });
    co_await QCoro::sleepFor(std::chrono::seconds(2)); // first key frame, jitter buffer filled
    latencies.clear();
    illegible = 0;
    constexpr int windowSeconds = 8;
    co_await preciseSleep(std::chrono::seconds(windowSeconds));
    const QSize size = renderer->videoSize();
    Json figure{{"name", "glass_to_glass_ms"},
                {"p50", rounded(percentile(latencies, 0.5))},
                {"p90", rounded(percentile(latencies, 0.9))},
                {"min", rounded(percentile(latencies, 0.0))},
                {"frames", latencies.size()},
                {"fps", rounded(double(latencies.size() + illegible) / windowSeconds)},
                {"illegible_frames", illegible},
                {"resolution", QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString()},
                {"jitter_buffer_ms", session.viewer.engine().options().jitterBufferLatencyMs},
                {"target_p50", 50},
                {"path", "station and viewer controllers in this process, through the relay"}};
    printFigure(context, figure);
    co_return !latencies.isEmpty();
}

} // namespace nidora::bench
