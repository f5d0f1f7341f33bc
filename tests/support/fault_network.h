#pragma once

#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QtGlobal>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <utility>
#include <vector>

// A small private network for tests and benchmarks on impaired links: the camera station's, the
// viewer's and the relay's network namespaces. Each side reaches the relay over a veth uplink of
// its own; media goes over the station–viewer link (the programs gather ICE candidates on its
// addresses only), which passes through a fourth namespace, "wire", where it can be shaped. So
// one link can be cut, thinned or slowed while the others stay healthy.
//
//   station [st-media] ── [st-wire] wire: br-media [vw-wire] ── [vw-media] viewer
//
// Loss and cuts are nftables rules on the output of both ends of a link. Delay, jitter and a
// bandwidth limit come from wirefilter, as the kernel here has no netem: shaping splits the wire
// in two bridges joined through a vde hub and a wirefilter, which delays both directions.
//
//   shaped: st-wire + tap-st on br-station; tap-st ⇄ vde_switch ⇄ wirefilter ⇄ tap-vw on br-media
//
// Build it only inside enterPrivateNamespaces(): the namespaces get fixed names, which the
// private mount namespace keeps apart from the host's and from parallel tests.
class FaultNetwork
{
public:
    enum class Host { station, viewer, relay };
    enum class Link { media, stationUplink, viewerUplink };

    // What wirefilter does to the media link, in each direction.
    struct Shape
    {
        int delayMs = 0;
        int jitterMs = 0; // the delay varies by up to this much either way
        int kbitPerSecond = 0; // the line rate; 0: no limit
        int queueBytes = 0; // what waits behind a bandwidth limit before packets drop; 0: wirefilter's own
    };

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
            for (const QString& space : {name(Host::station), name(Host::viewer), name(Host::relay), wire()}) {
                run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("add"), space}, "create a network namespace");
                m_namespaces << space;
                ip(space, {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}, "bring up lo");
            }
            ip(wire(), {QStringLiteral("link"), QStringLiteral("add"), mediaBridge(), QStringLiteral("type"), QStringLiteral("bridge")},
               "create a bridge (kernel bridge support)");
            ip(wire(), {QStringLiteral("link"), QStringLiteral("set"), mediaBridge(), QStringLiteral("up")}, "bring up the bridge");
            for (const Host host : {Host::station, Host::viewer}) {
                const End end = ends(Link::media).first.host == host ? ends(Link::media).first : ends(Link::media).second;
                addVeth(end, wire(), wireSide(host));
                ip(wire(), {QStringLiteral("link"), QStringLiteral("set"), wireSide(host), QStringLiteral("master"), mediaBridge(),
                            QStringLiteral("up")},
                   "put a link on the bridge");
            }
            for (const Link link : {Link::stationUplink, Link::viewerUplink}) {
                const auto [a, b] = ends(link);
                addVeth(a, name(b.host), b.device);
                addressAndUp(b);
            }
            // The relay answers on one address of its own, reached over each side's uplink.
            ip(name(Host::relay), {QStringLiteral("addr"), QStringLiteral("add"), relayAddress() + QStringLiteral("/32"),
                                   QStringLiteral("dev"), QStringLiteral("lo")},
               "address the relay");
            for (const auto& [host, link] : {std::pair{Host::station, Link::stationUplink}, std::pair{Host::viewer, Link::viewerUplink}}) {
                ip(name(host), {QStringLiteral("route"), QStringLiteral("add"), relayAddress() + QStringLiteral("/32"),
                                QStringLiteral("via"), ends(link).second.address},
                   "route to the relay");
            }
            // One chain per link end, entered from the output hook; a fault is what that chain holds.
            for (const Host host : {Host::station, Host::viewer, Host::relay})
                nft(host, QStringLiteral("add table inet faults\n"
                                         "add chain inet faults out { type filter hook output priority 0; policy accept; }\n"),
                    "add an nftables table (nftables and kernel nf_tables)");
            for (const Link link : {Link::media, Link::stationUplink, Link::viewerUplink}) {
                const auto [a, b] = ends(link);
                for (const End& end : {a, b})
                    nft(end.host, QStringLiteral("add chain inet faults %1\nadd rule inet faults out oifname \"%1\" jump %1\n").arg(end.device),
                        "add an nftables chain");
            }
        } catch (...) {
            removeNamespaces();
            throw;
        }
    }

    ~FaultNetwork()
    {
        stopShaping();
        removeNamespaces();
    }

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

    void cut(Link link) { setFault(link, QStringLiteral("drop")); }
    // Drops this share of the packets in each direction, independently per packet.
    void lose(Link link, int percent)
    {
        if (percent <= 0 || percent >= 100)
            throw std::invalid_argument("lose() takes 1 to 99 percent; cut() drops everything");
        setFault(link, randomDrop(percent));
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
        const QString media = QStringLiteral("meta l4proto udp @th,64,8 128-191");
        setFault(link, {media + QLatin1Char(' ') + randomDrop(mediaPercent), media + QStringLiteral(" accept"), randomDrop(otherPercent)});
    }
    void heal(Link link)
    {
        const auto [a, b] = ends(link);
        for (const End& end : {a, b})
            nft(end.host, QStringLiteral("flush chain inet faults %1\n").arg(end.device), "remove a fault");
    }

    // Delay, jitter and a bandwidth limit on the media link, in both directions, until the next
    // shape() or unshape(). Loss and cuts stay independent of it.
    void shape(const Shape& shape)
    {
        if (shape.delayMs < 0 || shape.jitterMs < 0 || shape.jitterMs > shape.delayMs || shape.kbitPerSecond < 0 || shape.queueBytes < 0)
            throw std::invalid_argument("shape() takes a delay of at least its jitter, and no negative values");
        if (!m_hub)
            startHub();
        stopWirefilter();
        QStringList arguments{QStringLiteral("-v"), m_vdeSocket + QStringLiteral(":tap://") + tapSide(Host::viewer),
                              QStringLiteral("-d"), QStringLiteral("%1+%2").arg(shape.delayMs).arg(shape.jitterMs)};
        if (shape.kbitPerSecond > 0)
            arguments << QStringLiteral("-s") << QString::number(qint64(shape.kbitPerSecond) * 1000 / 8);
        if (shape.queueBytes > 0)
            arguments << QStringLiteral("-c") << QString::number(shape.queueBytes);
        m_wirefilter = startDaemon(QStringLiteral("wirefilter"), arguments);
        // Packets that come before it has opened its tap are lost.
        waitFor([] { return carrier(tapSide(Host::viewer)); }, "wirefilter did not open its tap", *m_wirefilter);
    }
    // Back to a plain wire.
    void unshape() { shape(Shape{}); }

private:
    static constexpr const char* isolatedVariable = "NIDORA_FAULTS_ISOLATED";

    struct End
    {
        Host host;
        QString device;
        QString address;
    };

    static QString wire() { return QStringLiteral("wire"); }
    static QString mediaBridge() { return QStringLiteral("br-media"); }
    static QString stationBridge() { return QStringLiteral("br-station"); }
    static QString wireSide(Host host) { return host == Host::station ? QStringLiteral("st-wire") : QStringLiteral("vw-wire"); }
    static QString tapSide(Host host) { return host == Host::station ? QStringLiteral("tap-st") : QStringLiteral("tap-vw"); }

    static QString randomDrop(int percent) { return QStringLiteral("numgen random mod 100 < %1 drop").arg(percent); }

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

    // A veth pair from `end` to `peerDevice` in `peerSpace`; `end` addressed and up.
    void addVeth(const End& end, const QString& peerSpace, const QString& peerDevice)
    {
        run({QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("add"), end.device, QStringLiteral("netns"), name(end.host),
             QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), peerDevice,
             QStringLiteral("netns"), peerSpace},
            "create a veth pair (kernel veth support)");
        addressAndUp(end);
    }

    void addressAndUp(const End& end)
    {
        ip(name(end.host), {QStringLiteral("addr"), QStringLiteral("add"), end.address + QStringLiteral("/24"), QStringLiteral("dev"), end.device},
           "address a veth end");
        ip(name(end.host), {QStringLiteral("link"), QStringLiteral("set"), end.device, QStringLiteral("up")}, "bring up a veth end");
    }

    void setFault(Link link, const QStringList& rules)
    {
        const auto [a, b] = ends(link);
        for (const End& end : {a, b}) {
            QString script = QStringLiteral("flush chain inet faults %1\n").arg(end.device);
            for (const QString& rule : rules)
                script += QStringLiteral("add rule inet faults %1 %2\n").arg(end.device, rule);
            nft(end.host, script, "set a fault (nftables)");
        }
    }
    void setFault(Link link, const QString& rule) { setFault(link, QStringList{rule}); }

    // The station's side of the wire moves to a bridge of its own, joined to the rest through a
    // vde hub on a tap; wirefilter links the hub to a second tap on the media bridge.
    void startHub()
    {
        m_vdeDir = std::make_unique<QTemporaryDir>();
        if (!m_vdeDir->isValid())
            throw std::runtime_error("fault network: could not make a folder for the vde sockets");
        m_vdeSocket = m_vdeDir->filePath(QStringLiteral("hub"));
        ip(wire(), {QStringLiteral("link"), QStringLiteral("add"), stationBridge(), QStringLiteral("type"), QStringLiteral("bridge")},
           "create a bridge");
        ip(wire(), {QStringLiteral("link"), QStringLiteral("set"), stationBridge(), QStringLiteral("up")}, "bring up a bridge");
        for (const auto& [host, bridge] : {std::pair{Host::station, stationBridge()}, std::pair{Host::viewer, mediaBridge()}}) {
            ip(wire(), {QStringLiteral("tuntap"), QStringLiteral("add"), QStringLiteral("dev"), tapSide(host), QStringLiteral("mode"),
                        QStringLiteral("tap")},
               "create a tap device (kernel tun support)");
            ip(wire(), {QStringLiteral("link"), QStringLiteral("set"), tapSide(host), QStringLiteral("master"), bridge, QStringLiteral("up")},
               "put a tap on a bridge");
        }
        m_hub = startDaemon(QStringLiteral("vde_switch"),
                            {QStringLiteral("--hub"), QStringLiteral("--tap"), tapSide(Host::station), QStringLiteral("--sock"), m_vdeSocket});
        waitFor([&] { return QFileInfo::exists(m_vdeSocket + QStringLiteral("/ctl")); }, "vde_switch did not open its socket", *m_hub);
        // Until wirefilter runs the station is cut off from the viewer: shape() starts it next.
        ip(wire(), {QStringLiteral("link"), QStringLiteral("set"), wireSide(Host::station), QStringLiteral("master"), stationBridge()},
           "move the station's side to its own bridge");
    }

    // A shaping program in the wire namespace. Its standard input stays an open pipe (wirefilter
    // and vde_switch read commands there and end when it closes), and it dies with this process.
    std::unique_ptr<QProcess> startDaemon(const QString& program, const QStringList& arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(launcher(), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), wire(), program} + arguments);
        if (!process->waitForStarted(10000))
            throw std::runtime_error("fault network: could not start " + program.toStdString() + " (Debian package vde2)");
        return process;
    }

    template <typename Condition>
    static void waitFor(Condition condition, const char* what, QProcess& process)
    {
        for (int i = 0; i < 1000 && !condition(); ++i) {
            if (process.state() == QProcess::NotRunning)
                throw std::runtime_error(std::string("fault network: ") + what + ": " + process.readAll().trimmed().toStdString());
            QThread::msleep(10);
        }
        if (!condition())
            throw std::runtime_error(std::string("fault network: ") + what);
    }

    // A tap device has carrier while a program holds it open.
    static bool carrier(const QString& device)
    {
        QProcess show;
        show.start(QStringLiteral("ip"), {QStringLiteral("-n"), wire(), QStringLiteral("link"), QStringLiteral("show"), device});
        show.waitForFinished(10000);
        return show.readAllStandardOutput().contains("LOWER_UP");
    }

    static void stop(std::unique_ptr<QProcess>& process)
    {
        if (!process)
            return;
        process->kill();
        process->waitForFinished(10000);
        process.reset();
    }
    void stopWirefilter() { stop(m_wirefilter); }
    void stopShaping()
    {
        stop(m_wirefilter);
        stop(m_hub);
    }

    static void ip(const QString& space, const QStringList& arguments, const char* step)
    {
        run(QStringList{QStringLiteral("ip"), QStringLiteral("-n"), space} + arguments, step);
    }

    static void nft(Host host, const QString& script, const char* step)
    {
        run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), name(host), QStringLiteral("nft"), QStringLiteral("-f"),
             QStringLiteral("-")},
            step, script.toUtf8());
    }

    static void run(const QStringList& commandLine, const char* step, const QByteArray& input = {})
    {
        QProcess process;
        process.start(commandLine.first(), commandLine.mid(1));
        if (process.waitForStarted(10000)) {
            process.write(input);
            process.closeWriteChannel();
        }
        const bool finished = process.waitForFinished(30000);
        if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            return;
        throw std::runtime_error(std::string("fault network: could not ") + step + ": `" + commandLine.join(QLatin1Char(' ')).toStdString()
                                 + (input.isEmpty() ? "" : " <<< " + input.trimmed().toStdString()) + "` "
                                 + (finished ? "failed: " + process.readAllStandardError().trimmed().toStdString()
                                             : std::string("did not finish: ") + process.errorString().toStdString()));
    }

    void removeNamespaces()
    {
        // Deleting a namespace takes its ends of the links, and with them the whole pairs.
        for (const QString& name : std::exchange(m_namespaces, {}))
            QProcess::execute(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), name});
    }

    QStringList m_namespaces;
    std::unique_ptr<QTemporaryDir> m_vdeDir;
    QString m_vdeSocket;
    std::unique_ptr<QProcess> m_hub;
    std::unique_ptr<QProcess> m_wirefilter;
};
