#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace nidora::media {

// The W3C ICE server list rewritten into what webrtcbin takes: one STUN server
// (stun://host:port) and any number of TURN servers (turn(s)://user:pass@host:port?transport=).
struct IceServerConfig {
    QString stunServer;
    QStringList turnServers;
    QStringList skipped; // entries that could not be used, with the reason (no secrets)
    bool relayOnly = false;

    static IceServerConfig fromConfiguration(const QVariantMap& configuration);
};

} // namespace nidora::media
