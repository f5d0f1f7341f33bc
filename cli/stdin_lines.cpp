#include "stdin_lines.h"

#include <unistd.h>

namespace nidora::cli {

StdinLines::StdinLines()
    : m_notifier(STDIN_FILENO, QSocketNotifier::Read)
{
    connect(&m_notifier, &QSocketNotifier::activated, this, &StdinLines::readAvailable);
}

void StdinLines::readAvailable()
{
    char chunk[4096];
    const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (count <= 0) {
        m_notifier.setEnabled(false);
        if (!m_buffer.trimmed().isEmpty())
            Q_EMIT line(std::exchange(m_buffer, {}));
        Q_EMIT finished();
        return;
    }
    m_buffer.append(chunk, count);
    qsizetype end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray next = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        if (!next.trimmed().isEmpty())
            Q_EMIT line(next);
    }
}

} // namespace nidora::cli
