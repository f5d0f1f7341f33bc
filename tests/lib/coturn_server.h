/*
 * The constructor picks a port, writes the config, starts the server and returns only once a TCP
 * connection to it succeeds, so a test can use port() straight away. Each step that fails throws
 * std::runtime_error, with the server's output added once the process has started. The destructor
 * stops the process before the folder holding its files is removed.
 */
#pragma once

// A TURN server (coturn's turnserver) for one test: loopback only, a free port, long-term
// credentials, its config, database and pid file in a throw-away folder.

#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <stdexcept>

#ifndef NIDORA_TURNSERVER
// Without a path from the build, the program is looked up by name in PATH.
#define NIDORA_TURNSERVER "turnserver"
#endif

class CoturnServer
{
public:
    CoturnServer(const QString& user, const QString& credential)
    {
        // Chosen first because the config below has to name it.
        m_port = freePort();
        QFile config(m_dir.filePath(QStringLiteral("turnserver.conf")));
        if (!config.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the TURN server's config");
        // Loopback peers are refused by default; here both devices are on this machine.
        config.write(QStringLiteral("listening-ip=127.0.0.1\n"
                                    "relay-ip=127.0.0.1\n"
                                    "listening-port=%1\n"
                                    "realm=nidora.test\n"
                                    "lt-cred-mech\n"
                                    "user=%2:%3\n"
                                    "fingerprint\n"
                                    "no-tls\nno-dtls\nno-cli\nno-rfc5780\n"
                                    "allow-loopback-peers\n"
                                    "userdb=%4\n"
                                    "pidfile=%5\n"
                                    "log-file=stdout\nsimple-log\nverbose\n")
                         .arg(m_port)
                         .arg(user, credential, m_dir.filePath(QStringLiteral("turndb")),
                              m_dir.filePath(QStringLiteral("turnserver.pid")))
                         .toUtf8());
        // Closing flushes QFile's buffer; the server must find the whole config on disk when it
        // starts.
        config.close();
        // Error output joins standard output, so log() shows both.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(NIDORA_TURNSERVER), {QStringLiteral("-c"), config.fileName()});
        if (!m_process.waitForStarted(10000))
            throw std::runtime_error("turnserver did not start (scripts/setup installs coturn)");
        // Polls until the port accepts connections. The pauses alone add up to 200 × 50 ms = 10 s;
        // probes that time out can add 200 ms each.
        for (int i = 0; i < 200 && !listening(); ++i) {
            // A server that quits early, over a bad config for example, is reported at once with
            // its log instead of using up the whole wait.
            if (m_process.state() != QProcess::Running)
                throw std::runtime_error("turnserver exited: " + log().toStdString());
            QTest::qWait(50);
        }
        if (!listening())
            throw std::runtime_error("turnserver is not listening: " + log().toStdString());
    }

    ~CoturnServer()
    {
        // Asks politely first and kills after 5 s. Both branches wait, so the process has normally
        // ended before the members are destroyed.
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    quint16 port() const { return m_port; }
    // What the server printed so far (verbose: one line per request it processed).
    QString log()
    {
        // readAll() empties the process's buffer, so the text is collected in m_log and every call
        // returns the output from the start.
        m_log += QString::fromUtf8(m_process.readAll());
        return m_log;
    }

private:
    // A port free for both UDP and TCP on loopback at this moment.
    static quint16 freePort()
    {
        // The system picks a free TCP port, then the same number is tried for UDP. If UDP is
        // taken, the next round asks for another, up to 20 times. Both sockets close on return,
        // which releases the port for the server.
        for (int i = 0; i < 20; ++i) {
            QTcpServer tcp;
            if (!tcp.listen(QHostAddress::LocalHost, 0))
                continue;
            QUdpSocket udp;
            if (udp.bind(QHostAddress::LocalHost, tcp.serverPort()))
                return tcp.serverPort();
        }
        throw std::runtime_error("no free loopback port");
    }

    bool listening() const
    {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        return probe.waitForConnected(200);
    }

    // Comes before m_process so that it is destroyed after it: the folder outlives the process
    // using it.
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_log;
};
