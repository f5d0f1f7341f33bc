/*
 * Runs a GStreamer pipeline that produces I420 frames from a camera or a painted test pattern and
 * passes them through a tee to the frame grabber and to encoders added on demand. create() settles
 * source and options once, and build() wires and starts the pipeline. After that onFrame() sees
 * each buffer on the streaming thread ahead of the tee, where it blanks, paints or stamps it, so
 * the grabber and the encoders get the same picture. Size and rate live in `size` and `fps`:
 * applyConstraints() changes them, then updates the caps filter and the live encoders together.
 */
#include "local_video_capture.h"

#include "test_picture_ball.h"
#include "test_picture_clock.h"

#include "constraint_values.h"
#include "engine_shared.h"
#include "gst_ptr.h"
#include "gst_support.h"
#include "media/frame_stamp.h"

#include <gst/video/video.h>

namespace nidora::media {

namespace {

// Lists cameras by device path, in the order the monitor reports them. That order matters: index 0
// serves as the rear camera and index 1 as the front one.
QStringList videoDevices()
{
    QStringList out;
    const GstPtr<GstDeviceMonitor> monitor = adoptGst(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
    if (gst_device_monitor_start(monitor.get())) {
        GList* list = gst_device_monitor_get_devices(monitor.get());
        for (GList* l = list; l; l = l->next) {
            const GstPtr<GstStructure> props = adoptGst(gst_device_get_properties(GST_DEVICE(l->data)));
            if (!props)
                continue;
            // The string belongs to the structure, so it is copied into a QString before `props`
            // is released. A device without this property is left out.
            if (const gchar* path = gst_structure_get_string(props.get(), "device.path"))
                out << QString::fromUtf8(path);
        }
        g_list_free_full(list, gst_object_unref);
        gst_device_monitor_stop(monitor.get());
    }
    return out;
}

// Borrows the mapped memory: the pointers hold only until the frame is unmapped. Both chroma
// planes are described by the stride of plane 1.
I420Planes planesOf(GstVideoFrame& frame)
{
    return {static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
            GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0),
            static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 1)),
            static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 2)),
            GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 1),
            GST_VIDEO_FRAME_WIDTH(&frame),
            GST_VIDEO_FRAME_HEIGHT(&frame)};
}

// ARGB colours of the test pattern: rear and front camera, each in two scenes.
constexpr guint kBackground[2][2] = {{0xff1e3a5f, 0xffc8c8b4}, {0xff8a4a12, 0xff3c8c3c}};
// Indexed by scene alone, so both cameras share the ball colour.
constexpr guint kForeground[2] = {0xfff0f0f0, 0xff101010};

} // namespace

std::shared_ptr<LocalVideoCapture> LocalVideoCapture::create(std::shared_ptr<EngineShared> engine, Request request)
{
    std::shared_ptr<LocalVideoCapture> capture(new LocalVideoCapture);
    capture->engine = engine;
    capture->size = request.size;
    capture->fps = request.fps;
    capture->front = request.front;
    capture->scene = engine->scene;
    if (engine->options.captureSource == MediaEngineOptions::CaptureSource::Devices) {
        capture->devices = videoDevices();
        if (capture->devices.isEmpty())
            qCInfo(lcMedia) << "No camera found: using the test pattern";
    }
    // An empty list stands for both cases: the test pattern was asked for, or no camera was found.
    capture->testPattern = capture->devices.isEmpty();
    capture->stampTime = capture->testPattern && engine->options.stampCaptureTime;
    // Means "stamp something": stamping the time switches it on too, and `stampTime` then decides
    // which value is written. Camera frames are not stamped.
    capture->stampCounter = capture->stampTime || (capture->testPattern && engine->options.stampFrameCounter);
    capture->paintBall = capture->testPattern && !engine->options.noiseTestPattern;
    capture->build();
    return capture;
}

void LocalVideoCapture::build()
{
    pipeline = gst_pipeline_new("video-capture");
    GstElement* last = nullptr;
    if (testPattern) {
        source = makeElement("videotestsrc");
        // A plain colour is filled once by the source and reused; the ball is painted per frame.
        gst_util_set_object_arg(G_OBJECT(source), "pattern", paintBall ? "solid-color" : "snow");
        g_object_set(source, "is-live", TRUE, nullptr);
        gst_bin_add(GST_BIN(pipeline), source);
        last = source;
        applyTestLook();
    } else {
        source = makeElement("v4l2src");
        // With a single camera a request for the front one falls back to index 0.
        const QString device = devices.value(front && devices.size() > 1 ? 1 : 0);
        g_object_set(source, "device", device.toUtf8().constData(), nullptr);
        // Frames beyond the rate asked for are dropped before any pixel is touched; the camera
        // is offered that rate first, so one that has it sends no more.
        GstElement* rate = makeElement("videorate");
        GstElement* scale = makeElement("videoscale");
        GstElement* convert = makeElement("videoconvert");
        gst_bin_add_many(GST_BIN(pipeline), source, rate, scale, convert, nullptr);
        gst_element_link_many(source, rate, scale, convert, nullptr);
        last = convert;
    }
    sourceCaps = makeElement("capsfilter");
    tee = makeElement("tee");
    // Lets the tee keep running while it has no linked branch.
    g_object_set(tee, "allow-not-linked", TRUE, nullptr);
    // The frame grabber keeps the captured I420 as it is (a reference, no copy): detection
    // averages it down and a preview converts only the frames it shows.
    GstElement* sink = makeElement("appsink");
    // Keeps just the newest frame and drops older ones, so a slow reader cannot hold up the tee.
    // Without sync, frames arrive as soon as they are produced.
    g_object_set(sink, "sync", FALSE, "max-buffers", 1u, "drop", TRUE, "emit-signals", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), sourceCaps, tee, sink, nullptr);
    gst_element_link_many(last, sourceCaps, tee, nullptr);
    gst_element_link(tee, sink);
    // Set before the pipeline starts, so the first negotiation already uses the requested size and
    // rate.
    applyCaps();
    frameSource->attachAppSink(sink);

    const GstPtr<GstPad> pad = adoptGst(gst_element_get_static_pad(sourceCaps, "src"));
    // Placed before the tee, so one pass over the frame serves every branch. The probe holds a
    // bare `this`, which is why the destructor stops the pipeline before the members go.
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, &LocalVideoCapture::onFrame, this, nullptr);

    watchBus(pipeline, QStringLiteral("Video capture"));
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        disposePipeline(pipeline);
        throw std::runtime_error("Could not start the camera");
    }
}

LocalVideoCapture::~LocalVideoCapture()
{
    stop();
}

void LocalVideoCapture::stop()
{
    disposePipeline(pipeline);
    // The elements went with the pipeline; a stopped track still hears scene changes.
    source = sourceCaps = tee = nullptr;
}

void LocalVideoCapture::applyCaps()
{
    // After stop() there is no filter to update; the new size and rate are still remembered for
    // settings().
    if (!sourceCaps)
        return;
    const GstPtr<GstCaps> caps = adoptGst(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420",
        "width", G_TYPE_INT, size.width(), "height", G_TYPE_INT, size.height(), "framerate", GST_TYPE_FRACTION,
        fps, 1, nullptr));
    g_object_set(sourceCaps, "caps", caps.get(), nullptr);
}

// Picks the colours from camera and scene. Scenes repeat in pairs: scene 3 looks like scene 1, as
// 3 % 2 = 1. The background is a property of the source, while the ball colour goes through an
// atomic that onFrame() reads on the streaming thread.
void LocalVideoCapture::applyTestLook()
{
    const int f = front ? 1 : 0;
    // A solid-colour pattern paints in its foreground colour.
    g_object_set(source, "foreground-color", kBackground[f][scene % 2], nullptr);
    ballArgb = kForeground[scene % 2];
}

void LocalVideoCapture::setScene(int value)
{
    scene = value;
    if (testPattern && source)
        applyTestLook();
}

// Runs for each buffer on the streaming thread, so it reads its switches from the object and must
// stay quick. The drawing order counts: ball, then clock, then stamp, so that nothing covers the
// stamp.
GstPadProbeReturn LocalVideoCapture::onFrame(GstPad* pad, GstPadProbeInfo* info, gpointer user)
{
    auto* self = static_cast<LocalVideoCapture*>(user);
    const bool blank = !self->on;
    // An enabled camera track has nothing to draw, so its frames pass without being mapped or
    // copied.
    if (!blank && !self->stampCounter && !self->testPattern)
        return GST_PAD_PROBE_OK;
    // This takes over the buffer's reference and may return a copy, so the probe info must be
    // pointed at the result. Otherwise the pipeline would go on with a buffer it no longer owns.
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    const GstPtr<GstCaps> caps = adoptGst(gst_pad_get_current_caps(pad));
    GstVideoInfo vinfo;
    const bool ok = caps && gst_video_info_from_caps(&vinfo, caps.get());
    GstVideoFrame frame;
    if (!ok || !gst_video_frame_map(&frame, &vinfo, buffer, GST_MAP_WRITE))
        return GST_PAD_PROBE_OK;
    const int width = GST_VIDEO_FRAME_WIDTH(&frame);
    const int height = GST_VIDEO_FRAME_HEIGHT(&frame);
    auto* y = static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const int yStride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    // A disabled track keeps sending frames, but black ones: luma 16 and chroma 128 are black in
    // video range. Filling the whole stride covers row padding too.
    if (blank) {
        for (int plane = 0; plane < 3; ++plane) {
            auto* data = static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
            const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, plane);
            memset(data, plane == 0 ? 16 : 128, size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane)) * rows);
        }
    } else {
        if (self->paintBall) {
            // The ball is placed by the buffer's timestamp in seconds, not by a frame count. A
            // buffer without a valid timestamp is drawn as time 0.
            const GstClockTime pts = GST_BUFFER_PTS(buffer);
            paintTestPictureBall(planesOf(frame), GST_CLOCK_TIME_IS_VALID(pts) ? double(pts) / GST_SECOND : 0.0,
                                 ballColourOf(self->ballArgb));
        }
        if (self->testPattern)
            paintClock(frame);
        if (!self->stampCounter) {
            gst_video_frame_unmap(&frame);
            return GST_PAD_PROBE_OK;
        }
        const qint64 now = FrameStamp::nowNs();
        // A clock stamp carries the time in itself. A counter value does not, so recordCapture()
        // stores the time that belongs to it.
        const quint32 value = self->stampTime ? FrameStamp::clockStamp(now) : self->counter++;
        if (!self->stampTime)
            FrameStamp::recordCapture(value, now);
        const int block = FrameStamp::blockSize(width);
        // One square per bit along the top edge, lowest bit at the left, bright for 1 and dark for
        // 0. The value 5 (binary 101) makes squares 0 and 2 bright (235) and the others dark (16).
        for (int bit = 0; bit < FrameStamp::kBits; ++bit) {
            const guint8 luma = (value >> bit) & 1 ? 235 : 16;
            for (int row = 0; row < block && row < height; ++row)
                memset(y + row * yStride + bit * block, luma, size_t(block));
        }
        // Neutral chroma under the blocks keeps the decoded colours pure black and white.
        for (int plane = 1; plane < 3; ++plane) {
            auto* data = static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
            const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
            // Chroma has half the resolution both ways: a 16-pixel block needs 8 rows here, each
            // kBits * 8 bytes long.
            for (int row = 0; row < block / 2; ++row)
                memset(data + row * stride, 128, size_t(FrameStamp::kBits * block / 2));
        }
    }
    gst_video_frame_unmap(&frame);
    return GST_PAD_PROBE_OK;
}

void LocalVideoCapture::paintClock(GstVideoFrame& frame)
{
    const std::time_t now = std::time(nullptr);
    // localtime_r fills a local struct, where localtime would share a static one with other
    // threads.
    std::tm local{};
    localtime_r(&now, &local);
    paintTestPictureClock(planesOf(frame), local);
}

QVariantMap LocalVideoCapture::settings() const
{
    QVariantMap out{{"width", size.width()},
                    {"height", size.height()},
                    {"frameRate", fps},
                    {"facingMode", front ? "user" : "environment"}};
    // The same choice of index as in build(), so the reported device is the one in use. The test
    // pattern reports no device.
    if (!testPattern)
        out["deviceId"] = devices.value(front && devices.size() > 1 ? 1 : 0);
    return out;
}

void LocalVideoCapture::setTorch(bool)
{
    // Neither source has a torch, so this throws whatever is asked; only the message differs.
    throw std::runtime_error(testPattern ? "Torch not available on the test pattern"
                                         : "Torch not available on this camera");
}

void LocalVideoCapture::applyConstraints(const QVariantMap& constraints)
{
    const int width = constraintValue(constraints.value("width"), size.width());
    const int height = constraintValue(constraints.value("height"), size.height());
    const int rate = constraintValue(constraints.value("frameRate"), fps);
    // Checked before anything is stored, so a rejected request leaves the capture as it was.
    if (width < 16 || height < 16 || rate < 1 || width > 3840 || height > 2160 || rate > 120)
        throw std::runtime_error("Constraints out of range");
    // I420 halves the chroma planes, so odd sizes are rounded down: 641x361 becomes 640x360.
    size = QSize(width - width % 2, height - height % 2);
    fps = rate;
    applyCaps();
    // Live encoders keep their own settings and only learn the new size and rate; those already
    // released are skipped.
    for (auto& weak : chains)
        if (auto chain = weak.lock())
            chain->reconfigure(chain->settings(), size, fps);
}

bool LocalVideoCapture::switchCamera()
{
    if (!testPattern) {
        if (devices.size() < 2)
            throw std::runtime_error("No other camera to switch to");
        front = !front;
        // The device can only be changed while the source is stopped. Locking its state keeps the
        // pipeline from restarting it halfway; once unlocked, it is brought back to the pipeline's
        // state. The rest of the pipeline, encoders included, stays in place.
        gst_element_set_locked_state(source, TRUE);
        gst_element_set_state(source, GST_STATE_NULL);
        g_object_set(source, "device", devices.value(front ? 1 : 0).toUtf8().constData(), nullptr);
        gst_element_set_locked_state(source, FALSE);
        gst_element_sync_state_with_parent(source);
        return front;
    }
    front = !front;
    applyTestLook();
    return front;
}

std::shared_ptr<EncoderChain> LocalVideoCapture::encoder(const VideoEncoderSettings& settings)
{
    // Drops released encoders first, then shares a live one whose settings match exactly. A new
    // chain is owned by whoever asked: the list holds weak references and keeps none alive.
    chains.removeIf([](const std::weak_ptr<EncoderChain>& w) { return w.expired(); });
    for (auto& weak : chains)
        if (auto chain = weak.lock(); chain && chain->settings() == settings)
            return chain;
    auto chain = EncoderChain::createVideo(pipeline, tee, settings, size, fps);
    chains.append(chain);
    return chain;
}

int LocalVideoCapture::encoderCount() const
{
    int count = 0;
    // Expired entries can linger until the next encoder() call, so they are skipped rather than
    // counted.
    for (const auto& weak : chains)
        count += weak.expired() ? 0 : 1;
    return count;
}

// Changes an encoder in place when only one subscriber would notice. False means nothing was
// changed and the caller needs another encoder for these settings.
bool LocalVideoCapture::retune(const std::shared_ptr<EncoderChain>& chain, const VideoEncoderSettings& settings)
{
    // A size change goes to a fresh encoder (switched to at its first key frame): x264enc
    // retuned to a larger size in place kept sending the old one here.
    if (!chain || chain->subscriberCount() > 1 || chain->settings().scale != settings.scale)
        return false;
    // Another live encoder already has these settings: refusing avoids two identical ones, as
    // encoder() can hand that one out.
    for (auto& weak : chains)
        if (auto other = weak.lock(); other && other != chain && other->settings() == settings)
            return false;
    chain->reconfigure(settings, size, fps);
    return true;
}

} // namespace nidora::media
