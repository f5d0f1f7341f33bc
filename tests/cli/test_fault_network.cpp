// The fault network itself: what its cuts, losses and shapes do to UDP between the station's and
// the viewer's namespaces, seen by a probe (this program again, run in the station's namespace)
// that sends datagrams to an echo (this program again, in the viewer's).

#include "fault_network.h"

#include <QProcess>
#include <QTest>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>

using Link = FaultNetwork::Link;
using Host = FaultNetwork::Host;

namespace {

constexpr int echoPort = 9000;

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

sockaddr_in addressOf(const QString& host, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr);
    return address;
}

// Sends every datagram back until standard input closes.
int runEcho()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in address = addressOf(FaultNetwork::mediaAddress(Host::viewer), echoPort);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return 1;
    std::cout << "ready" << std::endl;
    char buffer[65536];
    pollfd fds[2] = {{fd, POLLIN, 0}, {0, POLLIN, 0}};
    while (poll(fds, 2, -1) > 0) {
        if (fds[1].revents)
            return 0;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t size = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (size > 0)
            sendto(fd, buffer, size_t(size), 0, reinterpret_cast<const sockaddr*>(&from), length);
    }
    return 1;
}

// Sends `count` datagrams of `size` bytes to the echo, back to back when `burst`, else each after
// the previous one's answer (or 0.3 s without one); prints what came back as one JSON line.
int runProbe(int count, int size, bool burst)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in echo = addressOf(FaultNetwork::mediaAddress(Host::viewer), echoPort);
    std::vector<char> datagram(std::size_t(std::max(size, int(sizeof(double)))), 'x');
    std::vector<double> rtts;
    double first = -1, last = -1;
    const auto receive = [&](int timeoutMs) {
        pollfd fds{fd, POLLIN, 0};
        if (poll(&fds, 1, timeoutMs) <= 0)
            return false;
        std::vector<char> reply(datagram.size());
        if (recv(fd, reply.data(), reply.size(), 0) < ssize_t(sizeof(double)))
            return false;
        double sent = 0;
        std::memcpy(&sent, reply.data(), sizeof sent);
        last = nowMs();
        first = first < 0 ? last : first;
        rtts.push_back(last - sent);
        return true;
    };
    for (int i = 0; i < count; ++i) {
        const double sent = nowMs();
        std::memcpy(datagram.data(), &sent, sizeof sent);
        sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&echo), sizeof echo);
        if (!burst)
            receive(300);
    }
    while (receive(burst ? 3000 : 500)) {
    }
    std::sort(rtts.begin(), rtts.end());
    std::cout << nlohmann::json{{"received", rtts.size()},
                                {"minRttMs", rtts.empty() ? -1.0 : rtts.front()},
                                {"spanMs", rtts.empty() ? -1.0 : last - first}}
                     .dump()
              << std::endl;
    return 0;
}

} // namespace

class TestFaultNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        try {
            m_network = std::make_unique<FaultNetwork>();
        } catch (const std::exception& error) {
            QFAIL(error.what());
        }
        m_echo = std::make_unique<QProcess>();
        m_echo->start(FaultNetwork::launcher(), FaultNetwork::command(Host::viewer, QCoreApplication::applicationFilePath(), {"--echo"}));
        QVERIFY(m_echo->waitForReadyRead(30000));
        QCOMPARE(m_echo->readLine().trimmed(), QByteArray("ready"));
    }

    void cleanup()
    {
        m_echo->closeWriteChannel();
        m_echo->waitForFinished(10000);
        m_echo.reset();
        m_network.reset();
    }

    // A cut drops everything until healed; a loss drops some in each direction, and heals too.
    void cutAndLossHeal()
    {
        QCOMPARE(probe(20).value("received", 0), 20);
        m_network->cut(Link::media);
        QCOMPARE(probe(5).value("received", -1), 0);
        m_network->heal(Link::media);
        QCOMPARE(probe(20).value("received", 0), 20);

        // A round trip passes both directions: a quarter of them at 50 % each way.
        m_network->lose(Link::media, 50);
        const int received = probe(60).value("received", -1);
        QVERIFY2(received > 3 && received < 40, qPrintable(QString::number(received)));
        m_network->heal(Link::media);
        QCOMPARE(probe(20).value("received", 0), 20);
    }

    // A cut uplink leaves the media link alone.
    void uplinkCutSparesMedia()
    {
        m_network->cut(Link::stationUplink);
        m_network->cut(Link::viewerUplink);
        QCOMPARE(probe(20).value("received", 0), 20);
    }

    // The delay holds each direction back; lifting the shape leaves a working wire.
    void delayAddsToEachDirection()
    {
        m_network->shape({.delayMs = 40, .jitterMs = 5});
        const nlohmann::json shaped = probe(20);
        QCOMPARE(shaped.value("received", 0), 20);
        QVERIFY2(shaped.value("minRttMs", 0.0) >= 2 * 35, shaped.dump().c_str());
        m_network->unshape();
        QCOMPARE(probe(20).value("received", 0), 20);
        // Loss and shape apply together.
        m_network->shape({.delayMs = 10});
        m_network->cut(Link::media);
        QCOMPARE(probe(5).value("received", -1), 0);
    }

    // A burst through 1 Mbit/s takes at least as long as its bits need.
    void bandwidthLimitsABurst()
    {
        m_network->shape({.kbitPerSecond = 1000});
        QCOMPARE(probe(1).value("received", 0), 1); // addresses resolved before the burst
        const nlohmann::json burst = probe(100, 1000, true);
        qInfo("burst: %s", burst.dump().c_str());
        const int received = burst.value("received", 0);
        QVERIFY2(received > 50, burst.dump().c_str());
        const double needMs = (received - 1) * 1000 * 8 / 1000.0;
        QVERIFY2(burst.value("spanMs", 0.0) >= 0.8 * needMs, burst.dump().c_str());
    }

private:
    nlohmann::json probe(int count, int size = 64, bool burst = false)
    {
        QProcess probe;
        probe.start(FaultNetwork::launcher(),
                    FaultNetwork::command(Host::station, QCoreApplication::applicationFilePath(),
                                          {"--probe", QString::number(count), QString::number(size), burst ? "burst" : "paced"}));
        if (!probe.waitForFinished(120000))
            return nlohmann::json::object();
        return nlohmann::json::parse(probe.readAllStandardOutput().toStdString(), nullptr, false);
    }

    std::unique_ptr<FaultNetwork> m_network;
    std::unique_ptr<QProcess> m_echo;
};

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--echo") == 0)
        return runEcho();
    if (argc >= 5 && std::strcmp(argv[1], "--probe") == 0)
        return runProbe(std::atoi(argv[2]), std::atoi(argv[3]), std::strcmp(argv[4], "burst") == 0);
    FaultNetwork::enterPrivateNamespaces(argc, argv);
    QCoreApplication app(argc, argv);
    TestFaultNetwork test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_fault_network.moc"
