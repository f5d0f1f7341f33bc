/*
 * Keeps the screen awake by asking the desktop's screen saver for an inhibit and holding the
 * cookie it returns. enable() stores that cookie and disable() hands it back; the stored cookie is
 * the only record that a lock is held. Both go through callScreenSaver(), which returns nothing
 * without a session bus.
 */
#include "platform/desktop_wake_lock.h"

#include <QCoroDBusPendingReply>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QLoggingCategory>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcKeepAlive, "nidora.keepalive")

namespace nidora {

namespace {

// A plain method call: QDBusInterface would first introspect the service with a blocking call.
std::optional<QDBusPendingCall> callScreenSaver(const QString& method, const QVariantList& arguments)
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCInfo(lcKeepAlive) << "No session bus: the screen wake lock is a no-op";
        return std::nullopt;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), method);
    message.setArguments(arguments);
    // Returns before the service has answered; a failure shows up in the reply that the caller
    // awaits.
    return bus.asyncCall(message);
}

} // namespace

QCoro::Task<> DesktopWakeLock::enable()
{
    // A second enable() while a cookie is held must not replace it, or the first inhibit could no
    // longer be released.
    if (m_cookie)
        co_return;
    auto call = callScreenSaver(QStringLiteral("Inhibit"),
                                {QStringLiteral("Nidora"), QStringLiteral("Camera station running")});
    // No cookie is stored here, so a later disable() does nothing and a later enable() looks for
    // the bus again.
    if (!call)
        co_return;
    QDBusPendingReply<uint> reply = *call;
    co_await reply;
    if (reply.isError())
        throw std::runtime_error("Wake lock failed: " + reply.error().message().toStdString());
    m_cookie = reply.value();
}

QCoro::Task<> DesktopWakeLock::disable()
{
    if (!m_cookie)
        co_return;
    const uint cookie = *m_cookie;
    // Cleared before the wait, so a second disable() during it, or after a failed release, does
    // not send the same cookie again.
    m_cookie.reset();
    auto call = callScreenSaver(QStringLiteral("UnInhibit"), {cookie});
    if (!call)
        co_return;
    QDBusPendingReply<> reply = *call;
    co_await reply;
    if (reply.isError())
        throw std::runtime_error("Wake lock release failed: " + reply.error().message().toStdString());
}

} // namespace nidora
