#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QQueue>
#include <QSocketNotifier>

#include <optional>

namespace nidora::cli {

// Reads standard input line by line without blocking the event loop; blank lines are skipped.
class StdinLines : public QObject
{
    Q_OBJECT
public:
    StdinLines();

    // The next line, in the order typed; nothing once input has ended and every line was taken,
    // or once close() was called.
    QCoro::Task<std::optional<QByteArray>> next();
    // Ends input now, as if it had ended: lines not taken yet are dropped.
    void close();

Q_SIGNALS:
    // A line arrived or input ended.
    void changed();

private:
    void readAvailable();
    void finish();

    QSocketNotifier m_notifier;
    QByteArray m_buffer;
    QQueue<QByteArray> m_lines;
    bool m_finished = false;
};

} // namespace nidora::cli
