/*
 * Polls the session four times a second for a live picture, with a single-shot deadline as the
 * upper limit, then grabs the window, writes the image and ends the event loop. Both timers lead
 * into save(), which takes at most one picture. The exit code tells the outcome: 0 for a live
 * picture, 3 for one saved without it, 1 when writing failed.
 */
#include "main/launch_screenshot.h"

#include "providers/session_holder.h"
#include "services/webrtc/webrtc_controller.h"

#include <media/video_renderer.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTextStream>

namespace nidora {

namespace {

// About a second of video at the test pattern's rate.
constexpr quint64 liveFrames = 24;

} // namespace

LaunchScreenshot::LaunchScreenshot(QQuickWindow& window, SessionHolder& session, QString path,
                                   std::chrono::milliseconds wait, QObject* parent)
    : QObject(parent)
    , m_window(&window)
    , m_session(&session)
    , m_path(std::move(path))
{
    m_poll.setInterval(std::chrono::milliseconds(250));
    QObject::connect(&m_poll, &QTimer::timeout, this, &LaunchScreenshot::check);
    m_poll.start();
    m_deadline.setSingleShot(true);
    QObject::connect(&m_deadline, &QTimer::timeout, this, [this] { save(false); });
    m_deadline.start(wait);
}

// A station is judged by its local renderer, a viewer by the remote renderer of its first camera.
// A missing provider, controller or camera counts as not live yet.
bool LaunchScreenshot::livePictureShown() const
{
    if (!m_session || !m_session->hasProvider())
        return false;
    SessionProvider& session = m_session->provider();
    if (m_session->launchState() == SessionHolder::LaunchState::Station && session.babyController())
        return session.babyController()->localRenderer()->frameCount() >= liveFrames;
    if (m_session->launchState() == SessionHolder::LaunchState::Viewer && !session.parentCams().isEmpty())
        return session.parentCams().constFirst()->remoteRenderer()->frameCount() >= liveFrames;
    return false;
}

void LaunchScreenshot::check()
{
    // A destroyed session holder is treated as Failed, which ends the wait at once. Failed, None
    // and Pairing do not wait for the deadline; other states keep polling.
    const auto state = m_session ? m_session->launchState() : SessionHolder::LaunchState::Failed;
    if (livePictureShown() || state == SessionHolder::LaunchState::Failed || state == SessionHolder::LaunchState::None
        || state == SessionHolder::LaunchState::Pairing)
        save(livePictureShown());
}

void LaunchScreenshot::save(bool live)
{
    if (m_done || !m_window)
        return;
    // Set before the grab, so a later call from either timer returns early.
    m_done = true;
    m_poll.stop();
    m_deadline.stop();
    QTextStream out(stdout);
    // Saving an image does not create missing folders, so they are made first.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const QImage image = m_window->grabWindow();
    if (image.isNull() || !image.save(m_path)) {
        QTextStream(stderr) << "nidora: the screenshot could not be written to " << m_path << "\n";
        QGuiApplication::exit(1);
        return;
    }
    out << "screenshot: " << QFileInfo(m_path).absoluteFilePath()
        << (live ? " (live picture)" : " (no live picture in time)") << "\n";
    out.flush();
    QGuiApplication::exit(live ? 0 : 3);
}

} // namespace nidora
