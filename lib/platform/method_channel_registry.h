#pragma once

#include "platform/method_channel.h"

#include <QHash>
#include <QString>

#include <memory>

namespace nidora {

// The channels the host program serves, by name ("<application id>/desktop_recorder"). The host
// registers them at start-up; the library looks them up when it needs one.
class MethodChannelRegistry
{
public:
    static MethodChannelRegistry& instance();

    void registerChannel(const QString& name, std::shared_ptr<MethodChannel> channel);
    // Nothing when the host serves no channel of that name.
    std::shared_ptr<MethodChannel> channel(const QString& name) const;

    // The application identifier followed by "/desktop_recorder".
    static QString desktopRecorderChannelName();

private:
    QHash<QString, std::shared_ptr<MethodChannel>> m_channels;
};

} // namespace nidora
