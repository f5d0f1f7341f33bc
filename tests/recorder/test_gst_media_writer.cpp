// The GStreamer writer when the file does not keep up: the file is a pipe that nobody reads
// until the test says so, so the encoder stalls exactly as it would on a disk that hangs.
#include "gstreamer/gst_media_writer.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

using namespace nidora::recorder;

namespace {

constexpr int width = 320;
constexpr int height = 240;
constexpr std::size_t frameBytes = std::size_t(width) * height * 3 / 2;
constexpr std::int64_t frameTicks = 1'250'000; // 8 fps in 100-ns units

// Noise: the encoder's output stays large, so the pipe fills within a few fragments.
std::vector<std::uint8_t> noiseFrame(std::mt19937& random)
{
    std::vector<std::uint8_t> frame(frameBytes);
    for (auto& byte : frame)
        byte = std::uint8_t(random());
    return frame;
}

// Reads the pipe to its end once started, so the stalled writer can go on.
class PipeDrain
{
public:
    explicit PipeDrain(int fd) : m_fd(fd) {}
    ~PipeDrain()
    {
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }
    void start()
    {
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
        m_thread = std::thread([this] {
            char buffer[65536];
            while (::read(m_fd, buffer, sizeof buffer) > 0) {
            }
        });
    }

private:
    int m_fd;
    std::thread m_thread;
};

} // namespace

class TestGstMediaWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(gst_init_check(nullptr, nullptr, nullptr)); }

    void aStalledFileCostsFramesNotMemory()
    {
        QTemporaryDir dir;
        const QByteArray path = dir.filePath("stalled.mp4").toUtf8();
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        // Open for reading first, so the writer's open does not wait for a reader.
        PipeDrain drain(::open(path.constData(), O_RDONLY | O_NONBLOCK));

        GstMediaWriterLimits limits;
        limits.video = {2 * frameBytes, std::chrono::milliseconds(20)};
        const WriterSettings settings{path.toStdString(), width, height, width, 8, false};
        const std::unique_ptr<GstMediaWriter> writer = GstMediaWriter::create(settings, limits);
        QVERIFY(writer);

        std::mt19937 random(7);
        std::int64_t index = 0;
        auto write = [&] {
            const std::vector<std::uint8_t> frame = noiseFrame(random);
            const bool taken = writer->writeVideo(frame.data(), frame.size(), index * frameTicks, frameTicks);
            index += taken ? 1 : 0;
            return taken;
        };
        // Nobody reads: the queue fills up to its bound and no further, then frames are dropped.
        for (int i = 0; i < 500 && writer->droppedVideoBuffers() < 3; ++i) {
            write();
            QVERIFY2(writer->queuedVideoBytes() <= limits.video.maxBytes,
                qPrintable(QString::number(writer->queuedVideoBytes())));
        }
        QCOMPARE(writer->droppedVideoBuffers(), std::uint64_t(3));

        // Once the file is read again, frames go through again.
        drain.start();
        bool taken = false;
        for (int i = 0; i < 100 && !taken; ++i)
            taken = write();
        QVERIFY(taken);
        writer->finalize();
    }
};

QTEST_GUILESS_MAIN(TestGstMediaWriter)
#include "test_gst_media_writer.moc"
