#pragma once

#include <QCoroTask>
#include <QObject>

class QSocketNotifier;

namespace nidora::cli {

// Turns SIGINT (Ctrl-C) and SIGTERM into a Qt signal on the event loop, so a long-running command
// ends the way it ends on end of input (hang up, leave the room) instead of dying mid-request.
// After the first one the previous action (normally the default) is back: a second Ctrl-C ends
// the process at once. A signal that was ignored at start (a script's background job) stays
// ignored. One instance at a time; the previous handlers return when it goes.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // Whether one arrived since construction (it may have come while nobody listened), and which.
    bool hasArrived() const { return m_arrived != 0; }
    int arrivedSignal() const { return m_arrived; }
    // Completes when one has arrived, at once if one already has.
    QCoro::Task<> wait();

    static QString name(int signalNumber);

    // While set, a signal ends the process at once, after the line "<prefix>: <signal>, ended": the
    // command is still reaching the relay or its stations, which can take many seconds, and has
    // no session to hang up yet. Empty: a signal is reported through arrived() again.
    void setEndAtOnce(const QString& prefix) { m_endAtOncePrefix = prefix; }

Q_SIGNALS:
    void arrived(int signalNumber);

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
    int m_arrived = 0;
    QString m_endAtOncePrefix;
};

} // namespace nidora::cli
