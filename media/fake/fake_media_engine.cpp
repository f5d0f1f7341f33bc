/*
 * Serves made-up captures and connections, and drives their pictures from one timer. A tick pumps
 * the local captures first and the connections second, so a received track copies the image its
 * origin was given in the same tick. The engine lists both by weak pointer: tracks and connections
 * live as long as their users hold them, and expired entries are swept out when a list is next
 * used.
 */
#include "media/fake_media_engine.h"

#include "fake_capture.h"
#include "fake_peer_connection.h"
#include "constraint_values.h"
#include "gst_support.h"
#include "ready_task.h"

#include "media/media_stream.h"
#include "media/media_stream_track.h"

#include <QCoroSignal>
#include <QPainter>

#include <algorithm>

namespace nidora::media {

namespace {

// Ten pictures a second, whatever frame rate a capture's settings report.
constexpr std::chrono::milliseconds frameInterval(100);

template <typename T>
void forgetExpired(std::vector<std::weak_ptr<T>>& list)
{
    std::erase_if(list, [](const std::weak_ptr<T>& entry) { return entry.expired(); });
}

} // namespace

FakeMediaEngine::FakeMediaEngine(MediaEngineOptions options, QObject* parent)
    : MediaEngine(parent), m_options(std::move(options))
{
    ensureGstInitialized(); // frame sources hold GStreamer samples; nothing else of it runs
    m_frameTimer.setInterval(frameInterval);
    QObject::connect(&m_frameTimer, &QTimer::timeout, this, &FakeMediaEngine::pumpFrames);
    m_frameTimer.start();
}

FakeMediaEngine::~FakeMediaEngine() = default;

QImage FakeMediaEngine::picture() const
{
    // A grey field with a bright block that moves with every scene change.
    QImage image(160, 90, QImage::Format_RGBA8888);
    image.fill(QColor(90, 90, 90));
    QPainter painter(&image);
    // The remainders keep the 40 × 40 block wholly inside the 160 × 90 field: x is at most 119 and
    // y at most 49. Scene 3 puts it at x = 141 % 120 = 21, y = 87 % 50 = 37.
    const int x = (m_scene * 47) % 120;
    const int y = (m_scene * 29) % 50;
    painter.fillRect(x, y, 40, 40, QColor(240, 240, 240));
    return image;
}

double FakeMediaEngine::soundLevel() const
{
    return m_loud ? 0.8 : 0.02;
}

void FakeMediaEngine::injectMotion()
{
    ++m_scene;
}

void FakeMediaEngine::holdCaptures(bool held)
{
    // Stored before the signal, so that a capture woken by it finds the hold lifted and leaves its
    // loop.
    m_capturesHeld = held;
    if (!held)
        emit capturesReleased();
}

QCoro::Task<std::shared_ptr<MediaStream>> FakeMediaEngine::getUserMedia(QVariantMap constraints)
{
    // Not a coroutine: the argument reaches the coroutine as an lvalue copy (g++ 12 destroys a
    // prvalue argument of a coroutine twice).
    QVariantMap held = std::move(constraints);
    return capture(held);
}

QCoro::Task<std::shared_ptr<MediaStream>> FakeMediaEngine::capture(QVariantMap constraints)
{
    QPointer<FakeMediaEngine> self(this);
    // A loop, as captures may be held again before a waiting one resumes. The engine can be
    // destroyed during the wait, so the guard is tested before a member is read again.
    while (m_capturesHeld) {
        co_await qCoro(this, &FakeMediaEngine::capturesReleased);
        if (!self)
            throw std::runtime_error("getUserMedia: the engine is gone");
    }
    QList<std::shared_ptr<MediaStreamTrack>> tracks;
    for (const char* kind : {"audio", "video"}) {
        if (!wantsTrack(constraints.value(QLatin1String(kind))))
            continue;
        auto backend = std::make_shared<FakeCapture>(QLatin1String(kind), this);
        forgetExpired(m_captures);
        m_captures.push_back(backend);
        tracks << std::make_shared<MediaStreamTrack>(randomId(), backend);
    }
    // Thrown inside the coroutine, so the caller meets the error when it awaits the task.
    if (tracks.isEmpty())
        throw std::runtime_error("getUserMedia: neither audio nor video requested");
    co_return std::make_shared<MediaStream>(randomId(), tracks);
}

std::shared_ptr<RtcPeerConnection> FakeMediaEngine::openPeerConnection(const QVariantMap&)
{
    auto connection = std::make_shared<FakePeerConnection>(this);
    forgetExpired(m_connections);
    m_connections.push_back(connection);
    ++m_opened;
    return connection;
}

QCoro::Task<void> FakeMediaEngine::setMicrophoneMute(std::shared_ptr<MediaStreamTrack> track, bool mute)
{
    // The mute disables this one track, whereas the device-wide mute below just stores a flag and
    // leaves the tracks enabled.
    if (!track || track->kind() != QLatin1String("audio"))
        return failedTask("setMicrophoneMute needs an audio track");
    track->setEnabled(!mute);
    return doneTask();
}

QCoro::Task<void> FakeMediaEngine::setDeviceMicrophoneMute(bool mute)
{
    m_deviceMute = mute;
    return doneTask();
}

QCoro::Task<void> FakeMediaEngine::setMicrophoneMuteMode(QString mode)
{
    m_muteMode = std::move(mode);
    return doneTask();
}

QCoro::Task<void> FakeMediaEngine::certificateReady()
{
    return doneTask();
}

void FakeMediaEngine::pumpFrames()
{
    forgetExpired(m_captures);
    for (const auto& entry : m_captures) {
        if (const auto capture = entry.lock())
            capture->pumpFrame();
    }
    forgetExpired(m_connections);
    for (const auto& entry : m_connections) {
        if (const auto connection = entry.lock())
            connection->pumpFrames();
    }
}

} // namespace nidora::media
