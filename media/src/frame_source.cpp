#include "frame_source.h"

#include "gst_support.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <algorithm>
#include <vector>

namespace nidora::media {

FrameSource::~FrameSource() = default;

void FrameSource::push(GstSample* sample)
{
    if (!accepting)
        return;
    {
        std::lock_guard lock(mutex);
        latest = adoptGst(gst_sample_ref(sample));
        freezes.frameAt(monotonicMs());
    }
    ++frames;
    if (!notifyPending.exchange(true)) {
        std::weak_ptr<FrameSource> weak = weak_from_this();
        postToMainThread([weak] {
            if (auto self = weak.lock())
                self->deliver();
        });
    }
}

quint64 FrameSource::freezeCount() const
{
    std::lock_guard lock(mutex);
    return freezes.count();
}

qint64 FrameSource::totalFreezeMs() const
{
    std::lock_guard lock(mutex);
    return freezes.totalMs();
}

void FrameSource::deliver()
{
    notifyPending = false;
    if (listener)
        listener();
}

void FrameSource::setListener(std::function<void()> fn)
{
    listener = std::move(fn);
}

QImage FrameSource::readLatest(const std::function<QImage(const QImage& view)>& read) const
{
    GstPtr<GstSample> sample;
    {
        std::lock_guard lock(mutex);
        if (latest)
            sample = adoptGst(gst_sample_ref(latest.get()));
    }
    if (!sample)
        return {};
    QImage image;
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    GstVideoFrame frame;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get()))
        && gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
        const QImage view(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                          GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame),
                          GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), QImage::Format_RGBA8888);
        image = read(view);
        gst_video_frame_unmap(&frame);
    }
    return image;
}

QImage FrameSource::latestImage() const
{
    return readLatest([](const QImage& view) { return view.copy(); });
}

namespace {

// Box average of an RGBA raster into `out` (RGBA8888); every source pixel lands in exactly one cell.
void averageInto(const uchar* data, int width, int height, int stride, QImage& out)
{
    const int outWidth = out.width();
    const int outHeight = out.height();
    const auto cells = static_cast<std::size_t>(outWidth);
    std::vector<int> cellOfColumn(static_cast<std::size_t>(width));
    std::vector<quint32> columnsInCell(cells, 0);
    for (int x = 0; x < width; ++x) {
        const int cell = int(qint64(x) * outWidth / width);
        cellOfColumn[std::size_t(x)] = cell;
        ++columnsInCell[std::size_t(cell)];
    }
    std::vector<quint32> sums(cells * 4);
    int y = 0;
    for (int cellY = 0; cellY < outHeight; ++cellY) {
        const int endY = int(qint64(cellY + 1) * height / outHeight);
        std::fill(sums.begin(), sums.end(), 0u);
        const int rows = endY - y;
        for (; y < endY; ++y) {
            const uchar* pixel = data + qsizetype(y) * stride;
            for (int x = 0; x < width; ++x, pixel += 4) {
                quint32* sum = &sums[std::size_t(cellOfColumn[std::size_t(x)]) * 4];
                sum[0] += pixel[0];
                sum[1] += pixel[1];
                sum[2] += pixel[2];
                sum[3] += pixel[3];
            }
        }
        uchar* line = out.scanLine(cellY);
        for (std::size_t cellX = 0; cellX < cells; ++cellX) {
            const quint32 count = std::max<quint32>(1, columnsInCell[cellX] * quint32(std::max(rows, 1)));
            for (std::size_t c = 0; c < 4; ++c)
                line[cellX * 4 + c] = uchar(sums[cellX * 4 + c] / count);
        }
    }
}

} // namespace

QImage FrameSource::latestImageAveraged(QSize size) const
{
    if (size.isEmpty())
        return latestImage();
    return readLatest([size](const QImage& view) {
        // Smaller than asked: scale up (rare, and cheap at such sizes).
        if (view.width() < size.width() || view.height() < size.height())
            return view.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QImage image(size, QImage::Format_RGBA8888);
        averageInto(view.constBits(), view.width(), view.height(), int(view.bytesPerLine()), image);
        return image;
    });
}

QSize FrameSource::size() const
{
    std::lock_guard lock(mutex);
    if (!latest)
        return {};
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(latest.get())))
        return {};
    return QSize(info.width, info.height);
}

void FrameSource::attachAppSink(GstElement* appsink)
{
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* sink, gpointer user) -> GstFlowReturn {
        const GstPtr<GstSample> sample = adoptGst(gst_app_sink_pull_sample(sink));
        if (!sample)
            return GST_FLOW_OK;
        if (auto self = static_cast<std::weak_ptr<FrameSource>*>(user)->lock())
            self->push(sample.get());
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks,
                               new std::weak_ptr<FrameSource>(weak_from_this()),
                               [](gpointer user) { delete static_cast<std::weak_ptr<FrameSource>*>(user); });
}

} // namespace nidora::media
