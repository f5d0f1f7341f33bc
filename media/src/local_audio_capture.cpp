/*
 * Runs a GStreamer pipeline that takes sound from a microphone or a generated tone, brings it to
 * 48 kHz mono, applies mute, measures the peak and hands the result to a tee that feeds the
 * encoder. create() picks the source and build() wires and starts the pipeline; from then on
 * refresh() pushes mute and loudness into the running elements. The enabled flag and the level are
 * atomics behind shared pointers, because the pipeline's callbacks use them without holding the
 * capture object itself.
 */
#include "local_audio_capture.h"

#include "engine_shared.h"
#include "gst_ptr.h"
#include "gst_support.h"

#include <cmath>

namespace nidora::media {

namespace {

constexpr double kQuietTone = 0.03; // peak stays under any loud-sound threshold
constexpr double kLoudTone = 0.6;

// Runs a device monitor just long enough to list the audio sources. A monitor that does not start
// counts as no microphone, which sends create() to the tone.
bool haveMicrophone()
{
    const GstPtr<GstDeviceMonitor> monitor = adoptGst(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), "Audio/Source", nullptr);
    bool found = false;
    if (gst_device_monitor_start(monitor.get())) {
        GList* list = gst_device_monitor_get_devices(monitor.get());
        found = list != nullptr;
        g_list_free_full(list, gst_object_unref);
        gst_device_monitor_stop(monitor.get());
    }
    return found;
}

} // namespace

// Takes the loudest channel. A `level` message without a "peak" field also gives -1, while an
// empty array gives 0, so callers can tell "no reading" from silence.
double linearPeakFromLevelMessage(GstMessage* message)
{
    const GstStructure* s = gst_message_get_structure(message);
    if (!s || !gst_structure_has_name(s, "level"))
        return -1.0;
    const GValue* peaks = gst_structure_get_value(s, "peak");
    if (!peaks)
        return -1.0;
    double best = 0.0;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (G_VALUE_TYPE(peaks) == g_value_array_get_type()) {
        GValueArray* array = static_cast<GValueArray*>(g_value_get_boxed(peaks));
        for (guint i = 0; array && i < array->n_values; ++i) {
            const double db = g_value_get_double(g_value_array_get_nth(array, i));
            // Decibels to linear amplitude: 0 dB gives 1.0, -20 dB gives 10^-1 = 0.1, and the
            // minus infinity of pure silence gives 0.
            best = std::max(best, std::pow(10.0, db / 20.0));
        }
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    return std::clamp(best, 0.0, 1.0);
}

std::shared_ptr<LocalAudioCapture> LocalAudioCapture::create(std::shared_ptr<EngineShared> engine)
{
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<LocalAudioCapture> capture(new LocalAudioCapture);
    capture->engine = engine;
    capture->testTone = engine->options.captureSource == MediaEngineOptions::CaptureSource::TestPattern;
    if (!capture->testTone && !haveMicrophone()) {
        qCInfo(lcMedia) << "No microphone found: using the test tone";
        capture->testTone = true;
    }
    capture->build();
    return capture;
}

void LocalAudioCapture::build()
{
    pipeline = gst_pipeline_new("audio-capture");
    if (testTone) {
        source = makeElement("audiotestsrc");
        // At 48 kHz, 480 samples make a 10 ms buffer.
        g_object_set(source, "is-live", TRUE, "freq", 440.0, "samplesperbuffer", 480, nullptr);
        if (engine->options.testAudio == MediaEngineOptions::TestAudio::Silence)
            gst_util_set_object_arg(G_OBJECT(source), "wave", "silence");
    } else {
        source = makeElement("autoaudiosrc");
    }
    GstElement* convert = makeElement("audioconvert");
    GstElement* resample = makeElement("audioresample");
    GstElement* caps = makeElement("capsfilter");
    const GstPtr<GstCaps> raw = adoptGst(gst_caps_from_string("audio/x-raw,rate=48000,channels=1"));
    g_object_set(caps, "caps", raw.get(), nullptr);
    volume = makeElement("volume");
    GstElement* meter = makeElement("level");
    // One level message every 250 ms, so audioLevel() changes about four times a second.
    g_object_set(meter, "interval", guint64(250 * GST_MSECOND), "post-messages", TRUE, nullptr);
    tee = makeElement("tee");
    g_object_set(tee, "allow-not-linked", TRUE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, convert, resample, caps, volume, meter, tee, nullptr);
    gst_element_link_many(source, convert, resample, caps, volume, meter, tee, nullptr);
    refresh();
    // A disabled track sends nothing instead of encoded silence: a station then decodes nothing
    // for each listening viewer's muted talk-back, and the connection stays alive on RTCP.
    const GstPtr<GstPad> teeSink = adoptGst(gst_element_get_static_pad(tee, "sink"));
    // The probe gets its own heap copy of the shared pointer, freed by the destroy notify, so the
    // flag lives as long as the probe does.
    gst_pad_add_probe(
        teeSink.get(), GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer user) -> GstPadProbeReturn {
            return (*static_cast<std::shared_ptr<std::atomic<bool>>*>(user))->load() ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
        },
        new std::shared_ptr<std::atomic<bool>>(onRef),
        [](gpointer user) { delete static_cast<std::shared_ptr<std::atomic<bool>>*>(user); });

    // Held weakly: a message handled after the capture is gone finds nothing to lock and is
    // ignored.
    std::weak_ptr<std::atomic<double>> weakLevel = levelRef;
    watchBus(pipeline, QStringLiteral("Audio capture"), [weakLevel](GstMessage* message) {
        const double peak = linearPeakFromLevelMessage(message);
        if (auto target = weakLevel.lock(); target && peak >= 0)
            target->store(peak);
    });
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        disposePipeline(pipeline);
        throw std::runtime_error("Could not start the microphone");
    }
}

LocalAudioCapture::~LocalAudioCapture()
{
    stop();
}

std::shared_ptr<EncoderChain> LocalAudioCapture::encoder(const VideoEncoderSettings&)
{
    // The settings are for video and are ignored here. The chain is kept weakly, so once the last
    // sender lets go the next call builds a new one.
    if (auto shared = chain.lock())
        return shared;
    auto made = EncoderChain::createAudio(pipeline, tee);
    chain = made;
    return made;
}

void LocalAudioCapture::stop()
{
    disposePipeline(pipeline);
    // The elements went with the pipeline; a stopped track still hears mute and loudness changes.
    source = volume = tee = nullptr;
    level = 0.0;
}

void LocalAudioCapture::setEnabled(bool enabled)
{
    *onRef = enabled;
    refresh();
}

void LocalAudioCapture::refresh()
{
    // Either switch mutes. The volume element sits before the meter, so a muted track also reports
    // a silent level.
    if (volume)
        g_object_set(volume, "mute", gboolean(!*onRef || engine->deviceMute), nullptr);
    if (testTone && source && engine->options.testAudio == MediaEngineOptions::TestAudio::Tone)
        g_object_set(source, "volume", engine->loud ? kLoudTone : kQuietTone, nullptr);
}

QVariantMap LocalAudioCapture::settings() const
{
    return {{"sampleRate", 48000}, {"channelCount", 1}, {"deviceId", testTone ? "tone" : "default"}};
}

} // namespace nidora::media
