#pragma once

#include <QObject>
#include <QSocketNotifier>

namespace nidora::cli {

// SIGINT and SIGTERM delivered on the event loop (a self-pipe), so a command can hang up cleanly.
class StopSignals : public QObject
{
    Q_OBJECT
public:
    StopSignals();
    ~StopSignals() override;

Q_SIGNALS:
    void received(int signal);

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace nidora::cli
