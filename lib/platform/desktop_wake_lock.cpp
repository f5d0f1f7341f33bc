#include "platform/desktop_wake_lock.h"

#include <QCoroDBusPendingReply>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusPendingReply>
#include <QLoggingCategory>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcKeepAlive, "nidora.keepalive")

namespace nidora {

namespace {

std::unique_ptr<QDBusInterface> screenSaver()
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCInfo(lcKeepAlive) << "No session bus: the screen wake lock is a no-op";
        return nullptr;
    }
    return std::make_unique<QDBusInterface>(QStringLiteral("org.freedesktop.ScreenSaver"),
                                            QStringLiteral("/org/freedesktop/ScreenSaver"),
                                            QStringLiteral("org.freedesktop.ScreenSaver"), bus);
}

} // namespace

QCoro::Task<> DesktopWakeLock::enable()
{
    if (m_cookie)
        co_return;
    auto iface = screenSaver();
    if (!iface)
        co_return;
    QDBusPendingReply<uint> reply = iface->asyncCall(QStringLiteral("Inhibit"), QStringLiteral("Nidora"),
                                                     QStringLiteral("Camera station running"));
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
    m_cookie.reset();
    auto iface = screenSaver();
    if (!iface)
        co_return;
    QDBusPendingReply<> reply = iface->asyncCall(QStringLiteral("UnInhibit"), cookie);
    co_await reply;
    if (reply.isError())
        throw std::runtime_error("Wake lock release failed: " + reply.error().message().toStdString());
}

} // namespace nidora
