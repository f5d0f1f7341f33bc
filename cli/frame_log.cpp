/*
 * Logs shown video frames as JSON lines: a renderer's change signal leads to a check of its frame
 * count, and a count that differs leads to one line with the display time and the picture's age.
 */
#include "frame_log.h"

#include <media/frame_stamp.h>
#include <media/video_renderer.h>

#include <nlohmann/json.hpp>

#include <QPointer>

#include <stdexcept>

namespace nidora::cli {

FrameLog::FrameLog(const QString& path) : m_file(path)
{
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw std::runtime_error("cannot write the frame log \"" + path.toStdString() + "\": " + m_file.errorString().toStdString());
}

void FrameLog::watch(int camera, media::VideoRenderer* renderer)
{
    QPointer<media::VideoRenderer> source(renderer);
    // Starting from the current count leaves out a frame shown before watching began; the lambda
    // shares this count between signals.
    auto shown = std::make_shared<quint64>(renderer->frameCount());
    connect(renderer, &media::VideoRenderer::frameChanged, this, [this, camera, source, shown] {
        // frameChanged also fires when a new stream is bound, with no new frame.
        if (!source || source->frameCount() == *shown)
            return;
        *shown = source->frameCount();
        write(camera, media::FrameStamp::nowNs(), source->currentFrame());
    });
}

void FrameLog::write(int camera, qint64 shownNs, const QImage& frame)
{
    const auto stamp = media::FrameStamp::read(frame);
    // The null reserves the key, so an unstamped frame still has latencyMs. A shownNs of
    // 123456789012 gives shownMs 123456.
    nlohmann::ordered_json line{{"camera", camera}, {"shownMs", shownNs / 1000000}, {"latencyMs", nullptr}};
    if (stamp)
        line["latencyMs"] = media::FrameStamp::clockStampAgeMs(*stamp, shownNs);
    m_file.write(QByteArray::fromStdString(line.dump()) + '\n');
    m_file.flush();
}

} // namespace nidora::cli
