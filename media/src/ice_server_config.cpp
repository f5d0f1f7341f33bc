/*
 * Translates a W3C-style ICE configuration into server URLs with explicit ports. Each entry is
 * flattened to its URLs, and each URL is split into scheme, address and query and then handled by
 * scheme. A URL that can't be used adds a reason to the skipped list, and parsing goes on.
 */
#include "ice_server_config.h"

#include <QUrl>

namespace nidora::media {

namespace {

QStringList urlsOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return {value.toString()};
    // A missing value gives an empty list, so its entry adds nothing.
    return value.toStringList();
}

// "stun:host:port" / "turn:host:port?transport=udp" → scheme, host:port, query.
bool splitIceUrl(const QString& url, QString& scheme, QString& hostPort, QString& query)
{
    const int colon = url.indexOf(':');
    if (colon <= 0)
        return false;
    scheme = url.left(colon).toLower();
    QString rest = url.mid(colon + 1);
    if (rest.startsWith("//"))
        rest = rest.mid(2);
    const int q = rest.indexOf('?');
    hostPort = q >= 0 ? rest.left(q) : rest;
    query = q >= 0 ? rest.mid(q + 1) : QString();
    if (hostPort.isEmpty())
        return false;
    // A bracketed IPv6 address contains colons of its own, so there only "]:" marks a port.
    const bool bracketed = hostPort.startsWith('[');
    const bool hasPort = bracketed ? hostPort.contains("]:") : hostPort.contains(':');
    // "turn:host" becomes host:3478 and "turns:host" becomes host:5349.
    if (!hasPort)
        hostPort += (scheme == "turns" || scheme == "stuns") ? ":5349" : ":3478";
    return true;
}

} // namespace

IceServerConfig IceServerConfig::fromConfiguration(const QVariantMap& configuration)
{
    IceServerConfig out;
    out.relayOnly = configuration.value("iceTransportPolicy").toString() == "relay";
    for (const QVariant& entry : configuration.value("iceServers").toList()) {
        const QVariantMap server = entry.toMap();
        const QString username = server.value("username").toString();
        const QString credential = server.value("credential").toString();
        // "url" is consulted only when "urls" is absent.
        for (const QString& url : urlsOf(server.value("urls", server.value("url")))) {
            QString scheme, hostPort, query;
            if (!splitIceUrl(url.trimmed(), scheme, hostPort, query)) {
                out.skipped << QStringLiteral("malformed ICE server URL");
                continue;
            }
            if (scheme == "stun" || scheme == "stuns") {
                if (out.stunServer.isEmpty())
                    out.stunServer = QStringLiteral("stun://") + hostPort;
                else
                    out.skipped << QStringLiteral("stun://%1 (only one STUN server is used)").arg(hostPort);
            } else if (scheme == "turn" || scheme == "turns") {
                // UDP applies unless the query names a transport; if it names several, the last
                // one wins.
                QString transport = QStringLiteral("udp");
                for (const QString& part : query.split('&', Qt::SkipEmptyParts))
                    if (part.startsWith("transport="))
                        transport = part.mid(10).toLower();
                // Encoding keeps ":" or "@" in a credential from being taken for a URL separator:
                // "a:b" becomes "a%3Ab".
                const QString user = QString::fromUtf8(QUrl::toPercentEncoding(username));
                const QString pass = QString::fromUtf8(QUrl::toPercentEncoding(credential));
                // All values go into one arg call on purpose. With chained calls, a "%3A" from an
                // encoded credential could be mistaken for place marker 3.
                out.turnServers << QStringLiteral("%1://%2:%3@%4?transport=%5")
                                       .arg(scheme, user, pass, hostPort, transport);
            } else {
                out.skipped << QStringLiteral("unsupported scheme %1").arg(scheme);
            }
        }
    }
    return out;
}

} // namespace nidora::media
