#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>

namespace nidora::cli {

// Standard input line by line, without blocking the event loop; `finished` at end of input.
class StdinLines : public QObject
{
    Q_OBJECT
public:
    StdinLines();

Q_SIGNALS:
    void line(const QByteArray& line);
    void finished();

private:
    void readAvailable();

    QSocketNotifier m_notifier;
    QByteArray m_buffer;
};

} // namespace nidora::cli
