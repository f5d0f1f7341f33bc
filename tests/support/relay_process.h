/*
 * Runs the relay program as a child process and gives a test the URL, port and log text it needs
 * to talk to it. The constructor blocks until the relay prints a JSON "listening" event, and the
 * port from that event goes into every URL built afterwards. The destructor stops the process, so
 * the object must outlive its clients.
 */
#pragma once

#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <stdexcept>

// A real nidora-relay on a free loopback port with its own data folder, for as long as it lives.
class RelayProcess
{
public:
    static constexpr const char* token = "test-relay-token";

    // `port` 0: a free one. A restart over the same data folder and port keeps what the relay stores.
    explicit RelayProcess(QStringList extraArguments = {}, QString dataDir = {}, int port = 0)
        : m_dataDir(dataDir.isEmpty() ? m_tempDir.path() : dataDir)
        , m_scheme(extraArguments.contains(QStringLiteral("--tls-cert")) ? QStringLiteral("https") : QStringLiteral("http"))
        , m_port(port)
    {
        start(extraArguments);
    }
    ~RelayProcess() { stop(); }

    QUrl endpoint() const
    {
        return QUrl(baseUrl() + QStringLiteral("?token=") + QLatin1String(token));
    }
    QString baseUrl() const { return QStringLiteral("%1://127.0.0.1:%2/signal.php").arg(m_scheme).arg(m_port); }
    const QString& dataDir() const { return m_dataDir; }
    int port() const { return m_port; }
    // What the relay logged on standard output since it started (one JSON event a line).
    QString log()
    {
        // Reading drains the process buffer, so m_log keeps what earlier calls took and repeated
        // calls return a growing text.
        m_log += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_log);
    }

    void stop()
    {
        // Makes a second call harmless, such as the destructor running after a test has already
        // called stop().
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    void start(const QStringList& extraArguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NIDORA_RELAY_TOKEN"), QLatin1String(token));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setReadChannel(QProcess::StandardOutput);
        m_process.start(QStringLiteral(NIDORA_RELAY_BINARY),
                        QStringList{QStringLiteral("--address"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                    QString::number(m_port), QStringLiteral("--data-dir"), m_dataDir}
                            + extraArguments);
        if (!m_process.waitForStarted(10000))
            throw std::runtime_error("nidora-relay did not start");
        // A failed wait can still leave a complete line in the buffer, so canReadLine() gives it a
        // last chance. The ten seconds apply to each wait, not to the whole startup.
        while (m_process.waitForReadyRead(10000) || m_process.canReadLine()) {
            while (m_process.canReadLine()) {
                // With exceptions off, a line that is not JSON yields a discarded value, which
                // fails is_object() and is skipped.
                const auto line = nlohmann::json::parse(m_process.readLine().toStdString(), nullptr, false);
                if (line.is_object() && line.value("event", "") == "listening") {
                    // Replaces a requested port of 0 with the one actually bound.
                    m_port = line.value("port", 0);
                    return;
                }
            }
        }
        throw std::runtime_error("nidora-relay did not report its port: "
                                 + m_process.readAllStandardError().toStdString());
    }

    // Must stay declared before m_dataDir, whose initializer may read its path.
    QTemporaryDir m_tempDir;
    QString m_dataDir;
    QString m_scheme;
    QProcess m_process;
    int m_port = 0;
    QByteArray m_log;
};
