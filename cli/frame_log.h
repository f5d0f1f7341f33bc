#pragma once

#include <QFile>
#include <QObject>
#include <QString>

namespace nidora::media {
class VideoRenderer;
}

namespace nidora::cli {

// One JSON line per frame a camera's renderer shows, written as it comes:
// {"camera":1,"shownMs":123456,"latencyMs":87}. shownMs is the monotonic clock in milliseconds;
// latencyMs is the frame's age read from the capture time a station drew into it
// (--stamp-capture-time), null when the frame carries none.
class FrameLog : public QObject
{
    Q_OBJECT
public:
    // Throws std::runtime_error naming the file when it cannot be written.
    explicit FrameLog(const QString& path);

    void watch(int camera, media::VideoRenderer* renderer);

private:
    void write(int camera, qint64 shownNs, const QImage& frame);

    QFile m_file;
};

} // namespace nidora::cli
