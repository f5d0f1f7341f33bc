/*
 * Turns SIGINT and SIGTERM into a Qt signal by way of a pipe. The handler writes the signal number
 * as one byte, the notifier wakes readPipe() on the event loop, and the first byte read is
 * remembered and announced. The pipe and the saved actions are shared by the whole process, so the
 * constructor and destructor must stay paired around them.
 */
#include "termination_signals.h"

#include "platform/next_signal.h"

#include <QSocketNotifier>

#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace nidora::cli {

namespace {

constexpr int handledSignals[] = {SIGINT, SIGTERM};

// The handler may only write to a pipe; the event loop reads the other end.
int pipeFds[2] = {-1, -1};
struct sigaction previousActions[std::size(handledSignals)];
bool installed[std::size(handledSignals)] = {};

void onSignal(int signalNumber)
{
    // write() may change errno, and the interrupted code may be about to read its own value.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
    errno = savedErrno;
}

// Clearing each flag while testing it makes a second call harmless; both readPipe() and the
// destructor call this.
void restorePreviousActions()
{
    for (std::size_t i = 0; i < std::size(handledSignals); ++i) {
        if (std::exchange(installed[i], false))
            sigaction(handledSignals[i], &previousActions[i], nullptr);
    }
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    if (pipeFds[0] != -1)
        throw std::logic_error("TerminationSignals: one instance at a time");
    // Non-blocking on both ends: the handler cannot hang on a full pipe, and the read loop stops
    // once the pipe is empty.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot create the signal pipe");
    m_notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);

    struct sigaction action = {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(handledSignals); ++i) {
        // A signal ignored from the start (a background job of a script) stays ignored.
        sigaction(handledSignals[i], nullptr, &previousActions[i]);
        if (previousActions[i].sa_handler == SIG_IGN)
            continue;
        sigaction(handledSignals[i], &action, nullptr);
        installed[i] = true;
    }
}

TerminationSignals::~TerminationSignals()
{
    // The handlers go first, so none can write to a closed pipe; the notifier goes before the
    // descriptor it watches.
    restorePreviousActions();
    delete m_notifier;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

QCoro::Task<> TerminationSignals::wait()
{
    // A signal that came earlier is not emitted again, so waiting without this check could last
    // forever.
    if (!hasArrived())
        co_await nidora::nextSignal(this, &TerminationSignals::arrived);
}

QString TerminationSignals::name(int signalNumber)
{
    switch (signalNumber) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    default:
        return QStringLiteral("signal %1").arg(signalNumber);
    }
}

void TerminationSignals::readPipe()
{
    unsigned char byte = 0;
    while (::read(pipeFds[0], &byte, 1) == 1) {
        if (m_arrived != 0)
            continue;
        m_arrived = byte;
        // Restored on the first signal, so a second Ctrl-C gets the earlier action even if the
        // orderly shutdown hangs.
        restorePreviousActions();
        if (!m_endAtOncePrefix.isEmpty()) {
            const QByteArray line = (m_endAtOncePrefix + QStringLiteral(": ") + name(m_arrived) + QStringLiteral(", ended\n")).toLocal8Bit();
            [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
            // The default action again: the process ends as a signal ends it, now.
            ::raise(m_arrived);
        }
        Q_EMIT arrived(m_arrived);
    }
}

} // namespace nidora::cli
