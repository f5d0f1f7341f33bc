#pragma once

#include "fault_network.h"

#include <QProcess>

#include <nlohmann/json.hpp>

// Bytes the station's end of the FaultNetwork media link has sent (its veth counters): what the
// station's sender put on the line, whatever the line then did with it. -1 when unreadable.
inline qint64 stationMediaBytesSent()
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), {QStringLiteral("-n"), FaultNetwork::name(FaultNetwork::Host::station), QStringLiteral("-s"),
                                    QStringLiteral("-j"), QStringLiteral("link"), QStringLiteral("show"), QStringLiteral("st-media")});
    ip.waitForFinished(10000);
    const auto links = nlohmann::json::parse(ip.readAllStandardOutput().toStdString(), nullptr, false);
    if (!links.is_array() || links.empty())
        return -1;
    return links[0].value("/stats64/tx/bytes"_json_pointer, qint64(-1));
}
