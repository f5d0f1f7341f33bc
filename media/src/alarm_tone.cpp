/*
 * Plays a short sine beep through a GStreamer pipeline that is built for each beep and disposed of
 * after it. play() builds and starts the pipeline; the bus sync handler sees its end or an error
 * on whichever thread posted the message and queues finish() on the main thread. While m_pipeline
 * is set, play() does nothing.
 */
#include "alarm_tone.h"

#include "gst_ptr.h"
#include "gst_support.h"

namespace nidora::media {

namespace {

constexpr int sampleRate = 44100;
// A tenth of a second: 44100 / 10 = 4410 samples, so six buffers hold 26460 samples, or 0.6 s.
constexpr int samplesPerBuffer = sampleRate / 10;
constexpr int beepBuffers = 6; // 0.6 s
constexpr double beepFrequency = 880.0;
constexpr double beepVolume = 0.9;

} // namespace

AlarmTone::AlarmTone(bool toSpeaker)
    : m_toSpeaker(toSpeaker)
{
}

// Clears the shared pointer first: a finish() already queued can still lock it while the bus
// handler holds its own copy.
AlarmTone::~AlarmTone()
{
    *m_self = nullptr;
    disposePipeline(m_pipeline);
}

void AlarmTone::play()
{
    if (m_pipeline)
        return;
    GstPtr<GstElement> pipeline = adoptGst(gst_pipeline_new("alarm-tone"));
    try {
        GstElement* source = makeElement("audiotestsrc");
        // The limit on buffers makes the source send end-of-stream by itself; without it the tone
        // would go on endlessly.
        g_object_set(source, "wave", 0 /* sine */, "freq", beepFrequency, "volume", beepVolume, "num-buffers",
                     beepBuffers, "samplesperbuffer", samplesPerBuffer, nullptr);
        GstElement* convert = makeElement("audioconvert");
        GstElement* resample = makeElement("audioresample");
        GstElement* sink = m_toSpeaker ? gst_element_factory_make("autoaudiosink", nullptr) : nullptr;
        // Also taken when autoaudiosink cannot be created. With sync off the buffers are dropped
        // without waiting for the clock, so the end comes sooner than 0.6 s.
        if (!sink) {
            sink = makeElement("fakesink");
            g_object_set(sink, "sync", FALSE, nullptr);
        }
        gst_bin_add_many(GST_BIN(pipeline.get()), source, convert, resample, sink, nullptr);
        if (!gst_element_link_many(source, convert, resample, sink, nullptr))
            throw std::runtime_error("alarm tone: elements do not link");
    } catch (const std::exception& error) {
        qCWarning(lcMedia).noquote() << "Alarm tone unavailable:" << error.what();
        return;
    }

    const GstPtr<GstBus> bus = adoptGst(gst_element_get_bus(pipeline.get()));
    gst_bus_set_sync_handler(
        bus.get(),
        [](GstBus*, GstMessage* msg, gpointer user) -> GstBusSyncReply {
            const auto type = GST_MESSAGE_TYPE(msg);
            if (type == GST_MESSAGE_ERROR) {
                GError* err = nullptr;
                gst_message_parse_error(msg, &err, nullptr);
                qCWarning(lcMedia).noquote() << "Alarm tone failed:" << (err ? err->message : "");
                g_clear_error(&err);
            }
            if (type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR) {
                std::weak_ptr<AlarmTone*> self = *static_cast<std::shared_ptr<AlarmTone*>*>(user);
                const bool completed = type == GST_MESSAGE_EOS;
                // A streaming thread that stops its own pipeline would wait for itself, so the
                // teardown moves to the main thread.
                postToMainThread([self, completed] {
                    if (auto alive = self.lock(); alive && *alive)
                        (*alive)->finish(completed);
                });
            }
            gst_message_unref(msg); // dropped here, so ours to release
            return GST_BUS_DROP;
        },
        new std::shared_ptr<AlarmTone*>(m_self), [](gpointer user) { delete static_cast<std::shared_ptr<AlarmTone*>*>(user); });

    m_pipeline = pipeline.release();
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        qCWarning(lcMedia).noquote() << "Alarm tone: the output refused to start";
        disposePipeline(m_pipeline);
    }
}

void AlarmTone::finish(bool completed)
{
    disposePipeline(m_pipeline);
    if (completed)
        ++m_played;
}

} // namespace nidora::media
