#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <csignal>
#include <sys/prctl.h>
#include <stdexcept>
#include <string>
#include <vector>

// One program of a fault test (relay, camera station, viewer), started by a command line such as
// FaultNetwork::command(): keeps every JSON line it prints on standard output, in order, and
// everything it writes on standard error, read as it comes while the test waits.
class NodeProcess : public QObject
{
public:
    NodeProcess(QString label, const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
        : m_label(std::move(label))
    {
        m_process.setProcessEnvironment(environment);
        // Should the test die first, the program goes with it instead of living on in its namespace.
        m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, this, [this] { readLines(); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError, this,
                         [this] { m_errors += m_process.readAllStandardError(); });
        m_process.start(program, arguments);
        if (!m_process.waitForStarted(10000))
            throw std::runtime_error(m_label.toStdString() + " did not start: " + m_process.errorString().toStdString());
    }

    ~NodeProcess() override { kill(); }

    const QString& label() const { return m_label; }
    const std::vector<nlohmann::json>& lines() const { return m_lines; }
    // The latest line, or an empty object before the first.
    nlohmann::json last() const { return m_lines.empty() ? nlohmann::json::object() : m_lines.back(); }
    // The latest line's text value under `key`, "" when missing.
    QString lastText(const char* key) const
    {
        const nlohmann::json line = last();
        return line.contains(key) && line[key].is_string() ? QString::fromStdString(line[key].get<std::string>()) : QString();
    }
    qint64 lastNumber(const char* key) const
    {
        const nlohmann::json line = last();
        return line.contains(key) && line[key].is_number() ? line[key].get<qint64>() : -1;
    }
    // Where the state stands now, for textsSince(): the index of the latest line.
    std::size_t mark() const { return m_lines.empty() ? 0 : m_lines.size() - 1; }
    // The text values under `key` from the line at `from` (a mark) on, without repeats in a row:
    // the value at the mark, then every change after it.
    QStringList textsSince(std::size_t from, const char* key) const
    {
        QStringList texts;
        for (std::size_t i = from; i < m_lines.size(); ++i) {
            const auto& line = m_lines[i];
            if (!line.contains(key) || !line[key].is_string())
                continue;
            const QString text = QString::fromStdString(line[key].get<std::string>());
            if (texts.isEmpty() || texts.last() != text)
                texts << text;
        }
        return texts;
    }
    const QByteArray& errors() const { return m_errors; }
    // The lines of standard error (its log) that contain `text`.
    QStringList logLines(const QString& text) const
    {
        QStringList found;
        for (const QString& line : QString::fromUtf8(m_errors).split(QLatin1Char('\n'))) {
            if (line.contains(text))
                found << line;
        }
        return found;
    }
    bool running() const { return m_process.state() != QProcess::NotRunning; }

    void write(const QByteArray& line) { m_process.write(line + '\n'); }

    // SIGKILL: the program gets no chance to say goodbye to anyone.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(10000);
        collect();
    }

    // Everything it said, for a failure message.
    QString transcript() const
    {
        QString text = QStringLiteral("---- %1 (%2) stdout:\n").arg(m_label, running() ? QStringLiteral("running") : QStringLiteral("ended"));
        for (const auto& line : m_lines)
            text += QString::fromStdString(line.dump()) + QLatin1Char('\n');
        text += QStringLiteral("---- %1 stderr:\n").arg(m_label) + QString::fromUtf8(m_errors);
        return text;
    }

private:
    void collect()
    {
        readLines();
        m_errors += m_process.readAllStandardError();
    }

    void readLines()
    {
        m_pending += m_process.readAllStandardOutput();
        for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
            const QByteArray line = m_pending.left(end).trimmed();
            m_pending.remove(0, end + 1);
            if (line.isEmpty())
                continue;
            auto parsed = nlohmann::json::parse(line.toStdString(), nullptr, false);
            if (parsed.is_discarded())
                parsed = nlohmann::json{{"unparsed", line.toStdString()}};
            m_lines.push_back(std::move(parsed));
        }
    }

    QString m_label;
    QProcess m_process;
    QByteArray m_pending;
    QByteArray m_errors;
    std::vector<nlohmann::json> m_lines;
};
