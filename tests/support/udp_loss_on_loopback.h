#pragma once

#include <QProcess>
#include <QString>
#include <QtGlobal>

// Drops `percent` of the UDP packets on this network namespace's loopback (100: all), as a lossy network
// would (nftables, each packet independently): two engines talking over it each lose that
// share in each direction. Only inside a namespace of the test's own (run_in_netns.sh sets
// NIDORA_PRIVATE_NETNS), never on the host. `error` is empty when the loss is in place.
class UdpLossOnLoopback
{
public:
    explicit UdpLossOnLoopback(int percent)
    {
        if (!qEnvironmentVariableIsSet("NIDORA_PRIVATE_NETNS")) {
            error = QStringLiteral("needs a private network namespace (tests/support/run_in_netns.sh with unshare permitted)");
            return;
        }
        // 100 %: a cut (numgen's range ends at 99).
        const QString share = percent >= 100 ? QString() : QStringLiteral("numgen random mod 100 < %1 ").arg(percent);
        error = nft(QStringLiteral("add table inet lossy\n"
                                   "add chain inet lossy out { type filter hook output priority 0; policy accept; }\n"
                                   "add rule inet lossy out oifname \"lo\" meta l4proto udp %1drop\n")
                        .arg(share));
        m_active = error.isEmpty();
    }
    ~UdpLossOnLoopback()
    {
        if (m_active)
            nft(QStringLiteral("delete table inet lossy\n"));
    }
    UdpLossOnLoopback(const UdpLossOnLoopback&) = delete;
    UdpLossOnLoopback& operator=(const UdpLossOnLoopback&) = delete;

    QString error;

private:
    static QString nft(const QString& script)
    {
        QProcess process;
        process.start(QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")});
        process.write(script.toUtf8());
        process.closeWriteChannel();
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return QStringLiteral("nft failed: ") + QString::fromUtf8(process.readAllStandardError()) + process.errorString();
        return {};
    }
    bool m_active = false;
};
