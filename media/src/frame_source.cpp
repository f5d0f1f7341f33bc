#include "frame_source.h"

#include "gst_support.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

namespace nidora::media {

FrameSource::~FrameSource()
{
    if (latest)
        gst_sample_unref(latest);
}

void FrameSource::push(GstSample* sample)
{
    if (!accepting)
        return;
    {
        std::lock_guard lock(mutex);
        if (latest)
            gst_sample_unref(latest);
        latest = gst_sample_ref(sample);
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

QImage FrameSource::latestImage() const
{
    GstSample* sample = nullptr;
    {
        std::lock_guard lock(mutex);
        if (latest)
            sample = gst_sample_ref(latest);
    }
    if (!sample)
        return {};
    QImage image;
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoFrame frame;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample))
        && gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
        const QImage view(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                          GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame),
                          GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), QImage::Format_RGBA8888);
        image = view.copy();
        gst_video_frame_unmap(&frame);
    }
    gst_sample_unref(sample);
    return image;
}

QSize FrameSource::size() const
{
    std::lock_guard lock(mutex);
    if (!latest)
        return {};
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(latest)))
        return {};
    return QSize(info.width, info.height);
}

void FrameSource::attachAppSink(GstElement* appsink)
{
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* sink, gpointer user) -> GstFlowReturn {
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_OK;
        if (auto self = static_cast<std::weak_ptr<FrameSource>*>(user)->lock())
            self->push(sample);
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks,
                               new std::weak_ptr<FrameSource>(weak_from_this()),
                               [](gpointer user) { delete static_cast<std::weak_ptr<FrameSource>*>(user); });
}

} // namespace nidora::media
