#include "frame_source.h"

#include "gst_support.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <algorithm>
#include <vector>

namespace nidora::media {

FrameSource::~FrameSource()
{
    if (converter)
        gst_video_converter_free(converter);
}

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
    // Cleared before the listener runs: a frame that arrives during the callback then queues
    // another delivery instead of being missed.
    notifyPending = false;
    if (listener)
        listener();
}

void FrameSource::setListener(std::function<void()> fn)
{
    listener = std::move(fn);
}

GstPtr<GstSample> FrameSource::latestSample() const
{
    std::lock_guard lock(mutex);
    return latest ? adoptGst(gst_sample_ref(latest.get())) : GstPtr<GstSample>();
}

namespace {

// Maps a sample's frame for reading; unmapped when it goes out of scope.
class MappedFrame {
public:
    explicit MappedFrame(GstSample* sample)
    {
        mapped = sample && gst_video_info_from_caps(&info, gst_sample_get_caps(sample))
                 && gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ);
    }
    ~MappedFrame()
    {
        if (mapped)
            gst_video_frame_unmap(&frame);
    }
    MappedFrame(const MappedFrame&) = delete;
    MappedFrame& operator=(const MappedFrame&) = delete;

    bool isMapped() const { return mapped; }
    bool isRgba() const { return GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_RGBA; }
    bool isI420() const { return GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_I420; }
    int width() const { return GST_VIDEO_INFO_WIDTH(&info); }
    int height() const { return GST_VIDEO_INFO_HEIGHT(&info); }
    const uchar* plane(int index) const { return static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, index)); }
    int stride(int index) const { return GST_VIDEO_FRAME_PLANE_STRIDE(&frame, index); }
    const GstVideoInfo& videoInfo() const { return info; }
    GstVideoFrame& videoFrame() { return frame; }
    QImage rgbaView() const { return QImage(plane(0), width(), height(), stride(0), QImage::Format_RGBA8888); }

private:
    GstVideoInfo info{};
    GstVideoFrame frame{};
    bool mapped = false;
};

// Box average of a raster of `channels` bytes per pixel into `outWidth`×`outHeight` cells;
// every source pixel lands in exactly one cell.
void averageInto(const uchar* data, int width, int height, int stride, int channels, uchar* out, int outWidth,
                 int outHeight, int outStride)
{
    const auto cells = static_cast<std::size_t>(outWidth);
    const auto depth = static_cast<std::size_t>(channels);
    std::vector<int> cellOfColumn(static_cast<std::size_t>(width));
    std::vector<quint32> columnsInCell(cells, 0);
    for (int x = 0; x < width; ++x) {
        const int cell = int(qint64(x) * outWidth / width);
        cellOfColumn[std::size_t(x)] = cell;
        ++columnsInCell[std::size_t(cell)];
    }
    std::vector<quint32> sums(cells * depth);
    int y = 0;
    for (int cellY = 0; cellY < outHeight; ++cellY) {
        const int endY = int(qint64(cellY + 1) * height / outHeight);
        std::fill(sums.begin(), sums.end(), 0u);
        const int rows = endY - y;
        for (; y < endY; ++y) {
            const uchar* pixel = data + qsizetype(y) * stride;
            for (int x = 0; x < width; ++x, pixel += channels) {
                quint32* sum = &sums[std::size_t(cellOfColumn[std::size_t(x)]) * depth];
                for (std::size_t c = 0; c < depth; ++c)
                    sum[c] += pixel[c];
            }
        }
        uchar* line = out + qsizetype(cellY) * outStride;
        for (std::size_t cellX = 0; cellX < cells; ++cellX) {
            const quint32 count = std::max<quint32>(1, columnsInCell[cellX] * quint32(std::max(rows, 1)));
            for (std::size_t c = 0; c < depth; ++c)
                line[cellX * depth + c] = uchar(sums[cellX * depth + c] / count);
        }
    }
}

uchar clampByte(double value)
{
    return uchar(std::clamp(value, 0.0, 255.0) + 0.5);
}

// The cells of an I420 frame averaged per plane, then turned into RGBA with the frame's own
// colour matrix and range (what a full conversion would give, averaged).
QImage averagedI420(const MappedFrame& frame, QSize size)
{
    const auto cells = std::size_t(size.width()) * std::size_t(size.height());
    std::vector<uchar> y(cells, 0), u(cells, 0), v(cells, 0);
    const int chromaWidth = (frame.width() + 1) / 2;
    const int chromaHeight = (frame.height() + 1) / 2;
    averageInto(frame.plane(0), frame.width(), frame.height(), frame.stride(0), 1, y.data(), size.width(), size.height(), size.width());
    averageInto(frame.plane(1), chromaWidth, chromaHeight, frame.stride(1), 1, u.data(), size.width(), size.height(), size.width());
    averageInto(frame.plane(2), chromaWidth, chromaHeight, frame.stride(2), 1, v.data(), size.width(), size.height(), size.width());
    double kr = 0.299, kb = 0.114;
    gst_video_color_matrix_get_Kr_Kb(frame.videoInfo().colorimetry.matrix, &kr, &kb);
    const bool full = frame.videoInfo().colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
    const double lumaOffset = full ? 0 : 16, lumaScale = full ? 255 : 219, chromaScale = full ? 255 : 224;
    QImage image(size, QImage::Format_RGBA8888);
    for (int row = 0; row < size.height(); ++row) {
        uchar* pixel = image.scanLine(row);
        for (int column = 0; column < size.width(); ++column, pixel += 4) {
            const std::size_t i = std::size_t(row * size.width() + column);
            const double luma = (y[i] - lumaOffset) / lumaScale;
            const double pb = (u[i] - 128.0) / chromaScale;
            const double pr = (v[i] - 128.0) / chromaScale;
            const double r = luma + 2 * (1 - kr) * pr;
            const double b = luma + 2 * (1 - kb) * pb;
            const double g = (luma - kr * r - kb * b) / (1 - kr - kb);
            pixel[0] = clampByte(r * 255);
            pixel[1] = clampByte(g * 255);
            pixel[2] = clampByte(b * 255);
            pixel[3] = 255;
        }
    }
    return image;
}

// RGBA of the same size: a converter changes the format only (rate, pixel shape and layout
// carry over, or it refuses).
GstVideoInfo rgbaLike(const GstVideoInfo& in)
{
    GstVideoInfo out;
    gst_video_info_set_format(&out, GST_VIDEO_FORMAT_RGBA, guint(in.width), guint(in.height));
    out.fps_n = in.fps_n;
    out.fps_d = in.fps_d;
    out.par_n = in.par_n;
    out.par_d = in.par_d;
    out.interlace_mode = in.interlace_mode;
    return out;
}

} // namespace

QImage FrameSource::latestImage() const
{
    const GstPtr<GstSample> sample = latestSample();
    MappedFrame frame(sample.get());
    if (!frame.isMapped())
        return {};
    if (frame.isRgba())
        return frame.rgbaView().copy();
    std::lock_guard lock(conversionMutex);
    if (sample.get() == convertedFrom.get())
        return converted;
    QImage image(frame.width(), frame.height(), QImage::Format_RGBA8888);
    const GstVideoInfo out = rgbaLike(frame.videoInfo());
    if (!converter || !gst_video_info_is_equal(&converterInput, &frame.videoInfo())) {
        if (converter)
            gst_video_converter_free(converter);
        converter = gst_video_converter_new(&frame.videoInfo(), &out, nullptr);
        converterInput = frame.videoInfo();
    }
    if (!converter)
        return {};
    const auto bytes = gsize(image.sizeInBytes());
    const GstPtr<GstBuffer> buffer = adoptGst(gst_buffer_new_wrapped_full(GstMemoryFlags(0), image.bits(), bytes, 0, bytes, nullptr, nullptr));
    GstVideoFrame target;
    if (!gst_video_frame_map(&target, &out, buffer.get(), GST_MAP_WRITE))
        return {};
    gst_video_converter_frame(converter, &frame.videoFrame(), &target);
    gst_video_frame_unmap(&target);
    convertedFrom = adoptGst(gst_sample_ref(sample.get()));
    converted = image;
    return image;
}

QImage FrameSource::latestImageAveraged(QSize size) const
{
    if (size.isEmpty())
        return latestImage();
    const GstPtr<GstSample> sample = latestSample();
    MappedFrame frame(sample.get());
    if (!frame.isMapped())
        return {};
    // Smaller than asked: scale up (rare, and cheap at such sizes).
    if (frame.width() < size.width() || frame.height() < size.height())
        return latestImage().scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (frame.isI420())
        return averagedI420(frame, size);
    if (!frame.isRgba())
        return latestImage().scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage image(size, QImage::Format_RGBA8888);
    averageInto(frame.plane(0), frame.width(), frame.height(), frame.stride(0), 4, image.bits(), size.width(),
                size.height(), int(image.bytesPerLine()));
    return image;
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
