#pragma once

#include "relay_process.h"

#include <QList>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

// A command's process with its own app data, reading its JSON state lines as they come.
class LiveCliProcess
{
public:
    LiveCliProcess(const QStringList& arguments, const QString& relayUrl)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NIDORA_RELAY_TOKEN"), QLatin1String(RelayProcess::token));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(NIDORA_CLI_BINARY),
                        arguments + QStringList{QStringLiteral("--relay"), relayUrl, QStringLiteral("--ice-address"),
                                                QStringLiteral("127.0.0.1"), QStringLiteral("--no-sound-output")});
    }
    ~LiveCliProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // The latest state line, after reading what arrived.
    nlohmann::json last()
    {
        m_out += m_process.readAllStandardOutput();
        const auto lines = m_out.trimmed().split('\n');
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            const auto line = nlohmann::json::parse(it->toStdString(), nullptr, false);
            if (line.is_object())
                return line;
        }
        return nlohmann::json::object();
    }
    QString field(const char* key)
    {
        const auto line = last();
        const auto it = line.find(key);
        if (it == line.end())
            return {};
        return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
    }
    qint64 frames() { return field("framesDecoded").toLongLong(); }
    QString errors()
    {
        m_err += m_process.readAllStandardError();
        return QString::fromUtf8(m_err);
    }
    QProcess& process() { return m_process; }
    void write(const char* line) { m_process.write(QByteArray(line) + '\n'); }

    // Where the lines read so far end; seen() looks at the lines after such a mark.
    qsizetype mark()
    {
        lines();
        return m_lines.size();
    }
    // Whether some state line since `from` had `key` equal to `value` (as field() shows it).
    bool seen(qsizetype from, const char* key, const QString& value)
    {
        const auto all = lines();
        for (qsizetype i = from; i < all.size(); ++i) {
            const auto it = all[i].find(key);
            if (it != all[i].end()
                && (it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump())) == value)
                return true;
        }
        return false;
    }

private:
    // Every JSON line so far.
    const QList<nlohmann::json>& lines()
    {
        m_out += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_out.indexOf('\n', m_parsed)) >= 0) {
            const auto line = nlohmann::json::parse(m_out.mid(m_parsed, end - m_parsed).toStdString(), nullptr, false);
            if (line.is_object())
                m_lines << line;
            m_parsed = end + 1;
        }
        return m_lines;
    }

    QTemporaryDir m_home;
    QList<nlohmann::json> m_lines;
    qsizetype m_parsed = 0;
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

