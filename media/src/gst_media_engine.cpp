/*
 * Turns constraint maps into capture tracks and opens peer connections, with the state they have
 * in common kept in one EngineShared behind d. Captures are created with that state and listed in
 * it weakly, so device mute, loudness, scene changes and encoder counts reach them through
 * forEachAudio() and forEachVideo(). The constructor initialises GStreamer and, if the options ask
 * for it, starts a certificate warm-up whose end certificateReady() waits for.
 */
#include "media/gst_media_engine.h"

#include "certificate_warm_up.h"
#include "constraint_values.h"
#include "engine_shared.h"
#include "gst_support.h"
#include "local_audio_capture.h"
#include "local_video_capture.h"
#include "main_thread_result.h"
#include "memory_pools.h"
#include "ready_task.h"
#include "media/media_stream.h"
#include "gst_peer_connection.h"

#include <QCoro/QCoroTimer>

namespace nidora::media {

namespace {

// Takes both constraint forms: a plain string, or a map in which exact wins over ideal, so {ideal:
// "user"} gives "user". A missing value ends as an empty string, which getUserMediaImpl() treats
// as not front.
QString facingOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        return map.value("exact", map.value("ideal")).toString();
    }
    return value.toString();
}

} // namespace

GstMediaEngine::GstMediaEngine(MediaEngineOptions options, QObject* parent)
    : MediaEngine(parent), d(std::make_shared<EngineShared>())
{
    boundMemoryPools();
    ensureGstInitialized();
    d->options = std::move(options);
    if (d->options.warmUpCertificate) {
        // The callback holds the flag weakly, so a warm-up that ends after the flag's last holder
        // is gone writes nothing. The flag is a plain bool, hence the write is posted to the main
        // thread.
        std::weak_ptr<bool> ready = d->certificateReady;
        warmUpCertificate([ready] {
            postToMainThread([ready] {
                if (auto flag = ready.lock())
                    *flag = true;
            });
        });
    }
}

GstMediaEngine::~GstMediaEngine() = default;

const MediaEngineOptions& GstMediaEngine::options() const
{
    return d->options;
}

std::shared_ptr<EngineShared> GstMediaEngine::shared() const
{
    return d;
}

QCoro::Task<std::shared_ptr<MediaStream>> GstMediaEngine::getUserMedia(QVariantMap constraints)
{
    // Not a coroutine: the argument reaches the coroutine as an lvalue copy. g++ 12 destroys a
    // prvalue argument of a coroutine twice (a temporary map or description at the call site).
    QVariantMap held = std::move(constraints);
    return getUserMediaImpl(held);
}

QCoro::Task<std::shared_ptr<MediaStream>> GstMediaEngine::getUserMediaImpl(QVariantMap constraints)
{
    const bool audio = wantsTrack(constraints.value("audio"));
    const bool video = wantsTrack(constraints.value("video"));
    if (!audio && !video)
        throw std::runtime_error("getUserMedia: neither audio nor video requested");
    auto shared = d;
    QList<std::shared_ptr<MediaStreamTrack>> tracks;
    if (audio) {
        auto capture = LocalAudioCapture::create(shared);
        // Entries are weak and outlive their captures; pruning before each append keeps the list
        // from growing with every stream opened.
        shared->audioCaptures.removeIf([](const auto& w) { return w.expired(); });
        shared->audioCaptures.append(capture);
        tracks << std::make_shared<MediaStreamTrack>(randomId(), capture);
    }
    if (video) {
        // A value that is not a map, such as a bare true, becomes an empty map here, and
        // constraintValue() is left with 640, 480 and 30 to work from.
        const QVariantMap v = constraints.value("video").toMap();
        LocalVideoCapture::Request request;
        request.size = QSize(constraintValue(v.value("width"), 640), constraintValue(v.value("height"), 480));
        // The rate is clamped, not refused: 120 becomes 60 and 0 becomes 1. The size is refused
        // instead when either side is under 16, so 640x8 throws.
        request.fps = qBound(1, constraintValue(v.value("frameRate"), 30), 60);
        request.front = facingOf(v.value("facingMode")) == "user";
        if (request.size.width() < 16 || request.size.height() < 16)
            throw std::runtime_error("getUserMedia: video size out of range");
        auto capture = LocalVideoCapture::create(shared, request);
        shared->videoCaptures.removeIf([](const auto& w) { return w.expired(); });
        shared->videoCaptures.append(capture);
        tracks << std::make_shared<MediaStreamTrack>(randomId(), capture);
    }
    co_return std::make_shared<MediaStream>(randomId(), tracks);
}

QCoro::Task<std::shared_ptr<RtcPeerConnection>> GstMediaEngine::createPeerConnection(QVariantMap configuration)
{
    // Not a coroutine: the argument reaches the coroutine as an lvalue copy. g++ 12 destroys a
    // prvalue argument of a coroutine twice (a temporary map or description at the call site).
    QVariantMap held = std::move(configuration);
    return createPeerConnectionImpl(held);
}

// Nothing suspends here; being a coroutine only means that an exception from the connection's
// constructor reaches the caller through the task.
QCoro::Task<std::shared_ptr<RtcPeerConnection>> GstMediaEngine::createPeerConnectionImpl(QVariantMap configuration)
{
    co_return openPeerConnection(configuration);
}

std::shared_ptr<RtcPeerConnection> GstMediaEngine::openPeerConnection(const QVariantMap& configuration)
{
    return std::make_shared<GstPeerConnection>(d, configuration);
}

QCoro::Task<void> GstMediaEngine::setMicrophoneMute(std::shared_ptr<MediaStreamTrack> track, bool mute)
{
    // A null or non-audio track is reported through the returned task, so callers see it when they
    // await, not at the call.
    if (!track || track->kind() != "audio")
        return failedTask("setMicrophoneMute needs an audio track");
    track->setEnabled(!mute);
    return doneTask();
}

QCoro::Task<void> GstMediaEngine::setDeviceMicrophoneMute(bool mute)
{
    // refresh() takes no argument, so the new value has to be in the shared state before the
    // captures are told. setLoudSound() keeps the same order.
    d->deviceMute = mute;
    d->forEachAudio([](LocalAudioCapture& c) { c.refresh(); });
    co_return;
}

bool GstMediaEngine::deviceMicrophoneMuted() const
{
    return d->deviceMute;
}

QCoro::Task<void> GstMediaEngine::setMicrophoneMuteMode(QString mode)
{
    d->muteMode = mode;
    return doneTask();
}

int GstMediaEngine::videoEncoderCount() const
{
    int count = 0;
    d->forEachVideo([&count](LocalVideoCapture& c) { count += c.encoderCount(); });
    return count;
}

int GstMediaEngine::audioEncoderCount() const
{
    int count = 0;
    d->forEachAudio([&count](LocalAudioCapture& c) { count += c.encoderCount(); });
    return count;
}

void GstMediaEngine::injectMotion()
{
    // One new number goes to all the captures visited: if the scene was 4, each is set to 5.
    ++d->scene;
    const int scene = d->scene;
    d->forEachVideo([scene](LocalVideoCapture& c) { c.setScene(scene); });
}

void GstMediaEngine::setLoudSound(bool loud)
{
    d->loud = loud;
    d->forEachAudio([](LocalAudioCapture& c) { c.refresh(); });
}

void GstMediaEngine::playAlarmTone()
{
    // The tone is created on first use, so playRemoteAudio is read once, at that moment; until
    // then alarmTonesPlayed() reports 0.
    if (!d->alarmTone)
        d->alarmTone = std::make_unique<AlarmTone>(d->options.playRemoteAudio);
    d->alarmTone->play();
}

int GstMediaEngine::alarmTonesPlayed() const
{
    return d->alarmTone ? d->alarmTone->played() : 0;
}

QCoro::Task<void> GstMediaEngine::certificateReady()
{
    // The local copy keeps the flag alive across the sleeps, and the loop reads nothing else, so
    // it does not touch the engine after a suspension. The flag is polled every 20 ms.
    auto flag = d->certificateReady;
    if (!d->options.warmUpCertificate)
        co_return;
    while (!*flag)
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
}

} // namespace nidora::media
