#pragma once

#include "helper_process.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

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
        , m_process(m_logDir.filePath(QStringLiteral("relay.log")).toStdString())
    {
        start(extraArguments);
    }

    QUrl endpoint() const
    {
        return QUrl(baseUrl() + QStringLiteral("?token=") + QLatin1String(token));
    }
    QString baseUrl() const { return QStringLiteral("%1://127.0.0.1:%2/signal.php").arg(m_scheme).arg(m_port); }
    const QString& dataDir() const { return m_dataDir; }
    int port() const { return m_port; }
    // What the relay logged since it started (one JSON event a line).
    QString log() const { return QString::fromStdString(m_process.output()); }

    void stop() { m_process.stop(); }

private:
    void start(const QStringList& extraArguments)
    {
        HelperProcess::Launch launch;
        launch.argv = {NIDORA_RELAY_BINARY, "--address", "127.0.0.1", "--port", std::to_string(m_port), "--data-dir",
                       m_dataDir.toStdString()};
        for (const QString& argument : extraArguments)
            launch.argv.push_back(argument.toStdString());
        launch.environment = {{"NIDORA_RELAY_TOKEN", token}};
        m_process.start(launch);
        static const std::regex listening(R"re("event":"listening".*?"port":(\d+))re");
        m_port = std::stoi(m_process.waitForOutput(listening, std::chrono::seconds(10))[1]);
    }

    QTemporaryDir m_tempDir;
    QTemporaryDir m_logDir;
    QString m_dataDir;
    QString m_scheme;
    int m_port = 0;
    HelperProcess m_process; // last: it ends before the folders go
};
