/*
 * Cuts standard input into lines and hands them to a coroutine. The notifier fills a buffer,
 * complete lines move to a queue, and next() takes from it or waits for changed(). Ending input
 * sets a flag and wakes the waiter as well.
 */
#include "stdin_lines.h"

#include "platform/next_signal.h"

#include <cerrno>
#include <unistd.h>

#include <utility>

namespace nidora::cli {

StdinLines::StdinLines()
    : m_notifier(STDIN_FILENO, QSocketNotifier::Read)
{
    connect(&m_notifier, &QSocketNotifier::activated, this, &StdinLines::readAvailable);
}

QCoro::Task<std::optional<QByteArray>> StdinLines::next()
{
    // Checked again after each wake-up, because changed() can also mean that input ended.
    while (m_lines.isEmpty() && !m_finished)
        co_await nidora::nextSignal(this, &StdinLines::changed);
    if (m_lines.isEmpty())
        co_return std::nullopt;
    QByteArray line = m_lines.dequeue();
    co_return line;
}

void StdinLines::close()
{
    m_lines.clear();
    finish();
}

void StdinLines::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_notifier.setEnabled(false);
    Q_EMIT changed();
}

void StdinLines::readAvailable()
{
    char chunk[4096];
    // Reads once per activation: a second read could block, and the notifier fires again while
    // data remains.
    const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (count <= 0) {
        // A last line without a newline still counts.
        if (!m_buffer.trimmed().isEmpty())
            m_lines.enqueue(std::exchange(m_buffer, {}));
        finish();
        return;
    }
    m_buffer.append(chunk, count);
    const qsizetype before = m_lines.size();
    qsizetype end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray next = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        if (!next.trimmed().isEmpty())
            m_lines.enqueue(next);
    }
    if (m_lines.size() != before)
        Q_EMIT changed();
}

} // namespace nidora::cli
