#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

// A small private network for fault tests: three network namespaces, the camera station's, the
// viewer's and the relay's, each pair joined by a veth link. Media goes over the station–viewer
// link (the programs gather ICE candidates on its addresses only); each side reaches the relay
// over its own uplink, so one link can be cut or thinned while the others stay healthy.
//
// Faults are classic BPF filters on the egress of both ends of a link (clsact + cls_bpf in
// direct-action mode): one that drops every packet cuts the link, one that drops on a random
// draw loses a share of the packets in each direction. tc's netem is missing from some kernels
// (this build machine's among them); clsact and cls_bpf are in far more.
//
// Build it only inside enterPrivateNamespaces(): the namespaces get fixed names, which the
// private mount namespace keeps apart from the host's and from parallel tests.
class FaultNetwork
{
public:
    enum class Host { station, viewer, relay };
    enum class Link { media, stationUplink, viewerUplink };

    // Re-runs the program in a network and mount namespace of its own (with only `lo`, and a
    // private /run/netns for the named namespaces), so nothing a test creates touches the host.
    // Returns only inside that copy; exits with a message when the machine does not allow it.
    static void enterPrivateNamespaces(int argc, char** argv)
    {
        if (qEnvironmentVariableIsSet(isolatedVariable))
            return;
        if (std::system("unshare --net --mount --propagation private true") != 0) {
            std::fprintf(stderr, "FAIL: fault tests need private network and mount namespaces "
                                 "(unshare --net --mount, as root), which this machine refused\n");
            std::exit(1);
        }
        char self[4096] = {};
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0) {
            std::perror("FAIL: readlink /proc/self/exe");
            std::exit(1);
        }
        setenv(isolatedVariable, "1", 1);
        const char* script = "set -e; mkdir -p /run/netns; mount -t tmpfs -o size=1m nidora-faults /run/netns; "
                             "ip link set lo up; exec \"$0\" \"$@\"";
        std::vector<char*> arguments{const_cast<char*>("unshare"), const_cast<char*>("--net"), const_cast<char*>("--mount"),
                                     const_cast<char*>("--propagation"), const_cast<char*>("private"),
                                     const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>(script), self};
        for (int i = 1; i < argc; ++i)
            arguments.push_back(argv[i]);
        arguments.push_back(nullptr);
        execvp("unshare", arguments.data());
        std::perror("FAIL: exec unshare");
        std::exit(1);
    }

    // Throws std::runtime_error naming the step this machine cannot do.
    FaultNetwork()
    {
        if (!qEnvironmentVariableIsSet(isolatedVariable))
            throw std::runtime_error("FaultNetwork outside enterPrivateNamespaces(): refusing to touch the host network");
        try {
            for (const Host host : {Host::station, Host::viewer, Host::relay}) {
                run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("add"), name(host)}, "create a network namespace");
                m_namespaces << name(host);
                inside(host, {QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")},
                       "bring up lo");
            }
            for (const Link link : {Link::media, Link::stationUplink, Link::viewerUplink}) {
                const auto [a, b] = ends(link);
                run({QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("add"), a.device, QStringLiteral("netns"), name(a.host),
                     QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), b.device,
                     QStringLiteral("netns"), name(b.host)},
                    "create a veth pair (kernel veth support)");
                for (const End& end : {a, b}) {
                    inside(end.host, {QStringLiteral("ip"), QStringLiteral("addr"), QStringLiteral("add"), end.address + QStringLiteral("/24"),
                                      QStringLiteral("dev"), end.device},
                           "address a veth end");
                    inside(end.host, {QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"), end.device, QStringLiteral("up")},
                           "bring up a veth end");
                    inside(end.host, {QStringLiteral("tc"), QStringLiteral("qdisc"), QStringLiteral("add"), QStringLiteral("dev"), end.device,
                                      QStringLiteral("clsact")},
                           "add a clsact qdisc (kernel sch_ingress)");
                }
            }
            // The relay answers on one address of its own, reached over each side's uplink.
            inside(Host::relay, {QStringLiteral("ip"), QStringLiteral("addr"), QStringLiteral("add"), relayAddress() + QStringLiteral("/32"),
                                 QStringLiteral("dev"), QStringLiteral("lo")},
                   "address the relay");
            for (const auto& [host, link] : {std::pair{Host::station, Link::stationUplink}, std::pair{Host::viewer, Link::viewerUplink}}) {
                inside(host, {QStringLiteral("ip"), QStringLiteral("route"), QStringLiteral("add"), relayAddress() + QStringLiteral("/32"),
                              QStringLiteral("via"), ends(link).second.address},
                       "route to the relay");
            }
            // A filter that passes everything, so a machine without cls_bpf fails here, before any test.
            setFilter(Link::media, passAll);
            heal(Link::media);
        } catch (...) {
            removeNamespaces();
            throw;
        }
    }

    ~FaultNetwork() { removeNamespaces(); }

    FaultNetwork(const FaultNetwork&) = delete;
    FaultNetwork& operator=(const FaultNetwork&) = delete;

    static QString name(Host host)
    {
        switch (host) {
        case Host::station:
            return QStringLiteral("station");
        case Host::viewer:
            return QStringLiteral("viewer");
        case Host::relay:
            break;
        }
        return QStringLiteral("relay");
    }

    // The station's and the viewer's address on the media link; ICE gathers there.
    static QString mediaAddress(Host host)
    {
        return host == Host::station ? QStringLiteral("198.18.0.1") : QStringLiteral("198.18.0.2");
    }
    static QString relayAddress() { return QStringLiteral("198.18.9.1"); }

    // The command line that runs `program` inside the host's namespace (ip netns exec replaces
    // itself with the program, so the process id is the program's).
    static QStringList command(Host host, const QString& program, const QStringList& arguments)
    {
        return QStringList{QStringLiteral("netns"), QStringLiteral("exec"), name(host), program} + arguments;
    }
    static QString launcher() { return QStringLiteral("ip"); }

    void cut(Link link) { setFilter(link, dropAll); }
    // Drops this share of the packets in each direction, independently per packet.
    void lose(Link link, int percent)
    {
        if (percent <= 0 || percent >= 100)
            throw std::invalid_argument("lose() takes 1 to 99 percent; cut() drops everything");
        // ld rand; jge threshold → pass; drop; pass.
        setFilter(link, QStringLiteral("4,32 0 0 4294963256,53 1 0 %1,6 0 0 2,6 0 0 0").arg(randomThreshold(percent)));
    }
    // Drops `mediaPercent` of the RTP/RTCP packets (UDP whose first payload byte is 128–191)
    // and `otherPercent` of everything else (STUN, DTLS), each independently per packet. The DTLS
    // element reports no path MTU, so OpenSSL sends every handshake flight as six to eight
    // datagrams of at most 256 bytes, and a flight counts only when all of them arrive.
    void loseMedia(Link link, int mediaPercent, int otherPercent)
    {
        for (int percent : {mediaPercent, otherPercent}) {
            if (percent <= 0 || percent >= 100)
                throw std::invalid_argument("loseMedia() takes 1 to 99 percent; cut() drops everything");
        }
        // Offsets from the Ethernet header: type at 12, IPv4 protocol at 23, UDP payload at
        // 14 + IP header length + 8. Non-IPv4 passes; non-UDP counts as "other".
        setFilter(link, QStringLiteral("15,40 0 0 12,21 0 12 2048,48 0 0 23,21 0 7 17,177 0 0 14,80 0 0 22,"
                                       "53 0 4 128,37 3 0 191,32 0 0 4294963256,53 4 0 %1,6 0 0 2,"
                                       "32 0 0 4294963256,53 1 0 %2,6 0 0 2,6 0 0 0")
                            .arg(randomThreshold(mediaPercent))
                            .arg(randomThreshold(otherPercent)));
    }
    void heal(Link link)
    {
        const auto [a, b] = ends(link);
        for (const End& end : {a, b}) {
            inside(end.host, {QStringLiteral("tc"), QStringLiteral("filter"), QStringLiteral("del"), QStringLiteral("dev"), end.device,
                              QStringLiteral("egress")},
                   "remove a packet filter");
        }
    }

private:
    static constexpr const char* isolatedVariable = "NIDORA_FAULTS_ISOLATED";
    // Classic BPF programs for cls_bpf direct-action: the return value is the tc verdict
    // (0 pass, 2 drop).
    static constexpr const char* passAll = "1,6 0 0 0";
    static constexpr const char* dropAll = "1,6 0 0 2";

    struct End
    {
        Host host;
        QString device;
        QString address;
    };

    // A random 32-bit draw below this drops the packet.
    static std::uint64_t randomThreshold(int percent) { return (std::uint64_t(1) << 32) * std::uint64_t(percent) / 100; }

    static std::pair<End, End> ends(Link link)
    {
        switch (link) {
        case Link::media:
            return {End{Host::station, QStringLiteral("st-media"), mediaAddress(Host::station)},
                    End{Host::viewer, QStringLiteral("vw-media"), mediaAddress(Host::viewer)}};
        case Link::stationUplink:
            return {End{Host::station, QStringLiteral("st-up"), QStringLiteral("198.18.1.1")},
                    End{Host::relay, QStringLiteral("rl-station"), QStringLiteral("198.18.1.2")}};
        case Link::viewerUplink:
            break;
        }
        return {End{Host::viewer, QStringLiteral("vw-up"), QStringLiteral("198.18.2.1")},
                End{Host::relay, QStringLiteral("rl-viewer"), QStringLiteral("198.18.2.2")}};
    }

    void setFilter(Link link, const QString& bytecode)
    {
        const auto [a, b] = ends(link);
        for (const End& end : {a, b}) {
            inside(end.host, {QStringLiteral("tc"), QStringLiteral("filter"), QStringLiteral("replace"), QStringLiteral("dev"), end.device,
                              QStringLiteral("egress"), QStringLiteral("pref"), QStringLiteral("1"), QStringLiteral("handle"),
                              QStringLiteral("1"), QStringLiteral("bpf"), QStringLiteral("da"), QStringLiteral("bytecode"), bytecode},
                   "attach a classic BPF packet filter (kernel cls_bpf)");
        }
    }

    // `ip` or `tc` acting inside the host's namespace.
    static void inside(Host host, const QStringList& commandLine, const char* step)
    {
        run(QStringList{commandLine.first(), QStringLiteral("-n"), name(host)} + commandLine.mid(1), step);
    }

    static void run(const QStringList& commandLine, const char* step)
    {
        QProcess process;
        process.start(commandLine.first(), commandLine.mid(1));
        const bool finished = process.waitForFinished(30000);
        if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            return;
        throw std::runtime_error(std::string("fault network: could not ") + step + ": `" + commandLine.join(QLatin1Char(' ')).toStdString()
                                 + "` " + (finished ? "failed: " + process.readAllStandardError().trimmed().toStdString()
                                                    : std::string("did not finish: ") + process.errorString().toStdString()));
    }

    void removeNamespaces()
    {
        // Deleting a namespace takes its ends of the links, and with them the whole pairs.
        for (const QString& name : std::exchange(m_namespaces, {}))
            QProcess::execute(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), name});
    }

    QStringList m_namespaces;
};
