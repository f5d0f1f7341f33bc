/*
 * Holds the host's channels in one process-wide table, created on first use. A lookup only finds
 * what was registered before it, so callers must handle a null result.
 */
#include "platform/method_channel_registry.h"

#include "config/defaults.h"

namespace nidora {

MethodChannelRegistry& MethodChannelRegistry::instance()
{
    static MethodChannelRegistry registry;
    return registry;
}

void MethodChannelRegistry::registerChannel(const QString& name, std::shared_ptr<MethodChannel> channel)
{
    // Registering a name again replaces the earlier channel; holders of the old one keep it alive
    // through their shared pointer.
    m_channels.insert(name, std::move(channel));
}

std::shared_ptr<MethodChannel> MethodChannelRegistry::channel(const QString& name) const
{
    return m_channels.value(name);
}

QString MethodChannelRegistry::desktopRecorderChannelName()
{
    return QString::fromLatin1(defaults::applicationId) + QStringLiteral("/desktop_recorder");
}

} // namespace nidora
