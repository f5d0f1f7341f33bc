#pragma once

// A live-session command of nidora-cli (camera, viewer) as its own process, with its own app data,
// reading its JSON state lines as they come.

#include "relay_process.h"

#include <nlohmann/json.hpp>

#include <QList>
#include <QProcess>
#include <QTemporaryDir>

class LiveCliProcess
{
public:
    enum class Sound { off, played }; // played: received sound goes to the default output

    // `home`: the app data and config folders' parent, kept by the caller across restarts; none:
    // a folder of this process alone.
    LiveCliProcess(const QStringList& arguments, const QString& relayUrl, Sound sound = Sound::off, QString home = {})
    {
        if (home.isEmpty())
            home = m_home.path();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NIDORA_RELAY_TOKEN"), QLatin1String(RelayProcess::token));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        m_process.setProcessEnvironment(environment);
        QStringList all = arguments
                          + QStringList{QStringLiteral("--relay"), relayUrl, QStringLiteral("--ice-address"), QStringLiteral("127.0.0.1")};
        if (sound == Sound::off)
            all << QStringLiteral("--no-sound-output");
        m_process.start(QStringLiteral(NIDORA_CLI_BINARY), all);
    }
    ~LiveCliProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // The latest state line, after reading what arrived.
    nlohmann::json last() { return lastWhere([](const nlohmann::json&) { return true; }); }
    // The latest state line of a viewer's camera (numbered from 1).
    nlohmann::json lastOf(int camera)
    {
        return lastWhere([camera](const nlohmann::json& line) { return line.value("camera", 0) == camera; });
    }
    QString field(const char* key)
    {
        const auto line = last();
        const auto it = line.find(key);
        if (it == line.end())
            return {};
        return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
    }
    // A member of the "recording" state of the latest line (of camera N on a viewer).
    // Texts as they are, other values as JSON ("true", "2"); empty when absent.
    QString recording(const char* key, int camera = 0)
    {
        const auto line = camera > 0 ? lastOf(camera) : last();
        const auto value = line.value("recording", nlohmann::json::object()).value(key, nlohmann::json());
        if (value.is_null())
            return {};
        return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
    }
    qint64 frames() { return field("framesDecoded").toLongLong(); }
    QString errors()
    {
        m_err += m_process.readAllStandardError();
        return QString::fromUtf8(m_err);
    }
    QProcess& process() { return m_process; }
    // Sent at once, so a test that then blocks on another process does not hold it back.
    void write(const char* line)
    {
        m_process.write(QByteArray(line) + '\n');
        m_process.waitForBytesWritten(5000);
    }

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

private:
    template <typename Matches>
    nlohmann::json lastWhere(Matches matches)
    {
        const auto& all = lines();
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if (matches(*it))
                return *it;
        }
        return nlohmann::json::object();
    }
    QTemporaryDir m_home;
    QList<nlohmann::json> m_lines;
    qsizetype m_parsed = 0;
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

