// The desktop recorder end to end on Linux: the channel as the library sees it, GStreamer
// encoding real files, loopback sound from a private PulseAudio daemon (with_pulse.sh), and
// every file read back with ffprobe and gst-discoverer-1.0.
#include "media_file_probe.h"
#include "png_frames.h"
#include "qt/desktop_recorder_method_channel.h"
#include "run_task.h"

#include "gstreamer/gst_recorder_backend.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace nidora;
using namespace nidora::recorder;

namespace {

// With the default of 8 fps, 16 pictures make two seconds of video, which is what the duration
// checks count on.
QVariantMap startArguments(const QString& path, const QString& track, bool audio, double fps = 8)
{
    return {{"path", path}, {"fps", fps}, {"videoTrackId", track}, {"peerConnectionId", QVariant()}, {"enableAudio", audio}};
}

} // namespace

// Each test records through the method channel with the real backend and then reads the file with
// separate programs. Qt runs the slots in the order they are declared, and the last one changes
// the environment of the whole process, so a test that needs sound has to stand before it.
class TestGstDesktopRecorder : public QObject
{
    Q_OBJECT

private:
    // Waits for the channel's task to end. An error reply comes out of here as an exception, which
    // badInputLeavesTheRecordingGoing catches.
    QVariantMap call(const QString& method, const QVariantMap& arguments)
    {
        return runTask(m_channel->invokeMethod(method, arguments)).toMap();
    }
    QVariantMap append(const QByteArray& png, const QString& track)
    {
        return call("appendPng", {{"bytes", png}, {"videoTrackId", track}});
    }

    // Shared by all tests of the run, so each test picks file names of its own.
    QTemporaryDir m_dir;
    std::unique_ptr<DesktopRecorderMethodChannel> m_channel;

private slots:
    void init()
    {
        m_channel = std::make_unique<DesktopRecorderMethodChannel>(std::make_shared<GstRecorderBackend>());
    }
    void cleanup()
    {
        // A failed check returns from the test before its stop call, so the channel is dropped
        // here and the next test starts with a new one.
        m_channel.reset();
    }

    void recordsPictureAndLoopbackSound()
    {
        const QString path = m_dir.filePath("sound.mp4");
        QCOMPARE(call("start", startArguments(path, "cam", true)).value("hasAudioTrack"), QVariant(true));
        // Real-time pace, so the capture thread hears the tone that the private server plays.
        int frames = 0;
        bool heard = false;
        // Ends once sound was heard and 24 pictures, three seconds at 8 fps, are in the file.
        // Without sound it gives up after 80 rounds, at least eight seconds.
        for (int i = 0; i < 80 && !(heard && frames >= 24); ++i) {
            const QVariantMap counts = append(pngFrame(QSize(640, 360), i), "cam");
            frames = counts.value("frames").toInt();
            heard = counts.value("hasAudio").toBool();
            QTest::qWait(100);
        }
        QVERIFY2(heard, "no loopback sound reached the file");
        const QVariantMap stopped = call("stop", {{"videoTrackId", "cam"}});
        QCOMPARE(stopped.value("frames").toInt(), frames);
        QCOMPARE(stopped.value("hasAudio"), QVariant(true));

        const MediaFileProbe probe = MediaFileProbe::of(path);
        QVERIFY2(probe.video.size() == 1 && probe.audio.size() == 1, qPrintable(probe.raw));
        QCOMPARE(probe.video[0].codec, QStringLiteral("h264"));
        QCOMPARE(probe.video[0].width, 640);
        QCOMPARE(probe.video[0].height, 360);
        // One packet for each picture: the count in the replies has to match what is really in the
        // file.
        QCOMPARE(probe.video[0].packets, frames);
        QCOMPARE(probe.audio[0].codec, QStringLiteral("aac"));
        QCOMPARE(probe.audio[0].channels, 1);
        QCOMPARE(probe.audio[0].sampleRate, 48000);
        // Picture time is frames / fps; sound time counts samples, so on a busy machine, where
        // frames come slower than 8 a second, the sound track runs longer.
        QVERIFY2(qAbs(probe.video[0].duration - frames / 8.0) < 0.3, qPrintable(probe.raw));
        // The tone is in the file, not just silence.
        QVERIFY(MediaFileProbe::maxVolume(path) > -30);

        const QString discovered = MediaFileProbe::run("gst-discoverer-1.0", {path});
        // Leaving out the first letter matches both "Error" and "error".
        QVERIFY2(discovered.contains("H.264") && discovered.contains("AAC") && !discovered.contains("rror"), qPrintable(discovered));
    }

    // The odd first size, 641 × 481, becomes 640 × 480, and the larger pictures that follow are
    // fitted to it instead of changing the file's format.
    void firstPictureSetsTheSizeWithoutSound()
    {
        const QString path = m_dir.filePath("silent.mp4");
        QCOMPARE(call("start", startArguments(path, "cam", false, 4)).value("hasAudioTrack"), QVariant(false));
        append(pngFrame(QSize(641, 481), 0), "cam");
        for (int i = 1; i < 12; ++i)
            append(pngFrame(QSize(1280, 720), i), "cam");
        QCOMPARE(call("stop", {{"videoTrackId", "cam"}}).value("frames").toInt(), 12);

        const MediaFileProbe probe = MediaFileProbe::of(path);
        QVERIFY2(probe.video.size() == 1 && probe.audio.isEmpty(), qPrintable(probe.raw));
        QCOMPARE(probe.video[0].width, 640);
        QCOMPARE(probe.video[0].height, 480);
        QCOMPARE(probe.video[0].packets, 12);
        QVERIFY2(qAbs(probe.video[0].duration - 3.0) < 0.3, qPrintable(probe.raw)); // 12 frames at 4 fps
    }

    void camerasRecordSideBySide()
    {
        const QString first = m_dir.filePath("cam1.mp4");
        const QString second = m_dir.filePath("cam2.mp4");
        call("start", startArguments(first, "track-1", true));
        call("start", startArguments(second, "track-2", true));
        for (int i = 0; i < 16; ++i) {
            QCOMPARE(append(pngFrame(QSize(320, 240), i), "track-1").value("frames").toInt(), i + 1);
            // The second camera gets a picture in even rounds, i = 0, 2 .. 14, so it ends with 8
            // while the first has 16. At i = 6 its count is 6 / 2 + 1 = 4. Unequal numbers would
            // show pictures landing in the wrong file.
            if (i % 2 == 0)
                QCOMPARE(append(pngFrame(QSize(480, 270), i), "track-2").value("frames").toInt(), i / 2 + 1);
        }
        QCOMPARE(call("stop", {{"videoTrackId", "track-1"}}).value("frames").toInt(), 16);
        QCOMPARE(call("stop", {{"videoTrackId", "track-2"}}).value("frames").toInt(), 8);

        const MediaFileProbe one = MediaFileProbe::of(first);
        const MediaFileProbe two = MediaFileProbe::of(second);
        QVERIFY2(one.video.size() == 1 && one.audio.size() == 1, qPrintable(one.raw));
        QVERIFY2(two.video.size() == 1 && two.audio.size() == 1, qPrintable(two.raw));
        QCOMPARE(one.video[0].width, 320);
        QCOMPARE(one.video[0].packets, 16);
        QCOMPARE(two.video[0].width, 480);
        QCOMPARE(two.video[0].packets, 8);
    }

    // Covers three kinds of bad input: a path that cannot be opened and bytes that are no usable
    // picture leave the count as it was, while an argument of the wrong type is an error to the
    // caller. After all of them the recording still takes pictures.
    void badInputLeavesTheRecordingGoing()
    {
        // A folder that cannot exist: the parent is a file. Frames are dropped, nothing fails.
        QFile blocker(m_dir.filePath("not-a-folder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // This raises no error although the path is impossible; the trouble shows in the counts,
        // which stay at 0.
        call("start", startArguments(m_dir.filePath("not-a-folder/x.mp4"), "cam", true));
        QCOMPARE(append(pngFrame(QSize(64, 48), 0), "cam").value("frames").toInt(), 0);
        QVariantMap stopped = call("stop", {{"videoTrackId", "cam"}});
        QCOMPARE(stopped.value("frames").toInt(), 0);
        QCOMPARE(stopped.value("hasAudio"), QVariant(false));

        const QString path = m_dir.filePath("after.mp4");
        call("start", startArguments(path, "cam", false));
        const QByteArray good = pngFrame(QSize(64, 48), 1);
        append(good, "cam");
        QByteArray truncated = good.left(good.size() / 2);
        QByteArray huge = good;
        // Byte 16 follows the 8-byte signature, the chunk length and the chunk type, so it is the
        // high byte of the big-endian width. The 64 pixels become 0x7f000040.
        huge[16] = char(0x7f); // IHDR width above two thousand million
        for (const QByteArray& bad : {QByteArray("\x89PNG"), truncated, huge, QByteArray(100, 'x'), pngFrame(QSize(1, 1), 0)})
            QCOMPARE(append(bad, "cam").value("frames").toInt(), 1);
        // Null, text and empty bytes are refused with an exception, unlike the broken pictures
        // above, which are dropped with a normal reply.
        for (const QVariant& bytes : {QVariant(), QVariant(QString("text")), QVariant(QByteArray())}) {
            try {
                call("appendPng", {{"bytes", bytes}, {"videoTrackId", "cam"}});
                // QFAIL returns from the test, so a call that wrongly succeeds cannot pass
                // unnoticed.
                QFAIL("no error");
            } catch (const MethodChannelError& error) {
                QCOMPARE(error.code(), QStringLiteral("bad_args"));
                QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("bytes required"));
            }
        }
        try {
            call("record", {});
            QFAIL("no error");
        } catch (const MethodNotImplementedError&) {
        }
        QCOMPARE(append(good, "cam").value("frames").toInt(), 2);
        QCOMPARE(call("stop", {{"videoTrackId", "cam"}}).value("frames").toInt(), 2);
        // value(0) gives an empty Stream when the file has no video, so the comparison fails with
        // 0 packets instead of reading past the list.
        QCOMPARE(MediaFileProbe::of(path).video.value(0).packets, 2);
    }

    // The recording runs in a process of its own, because SIGKILL gives it no chance to close the
    // file. What is readable afterwards was already on its way to the file before the kill.
    void killedRecorderLeavesAPlayableFile()
    {
        const QString path = m_dir.filePath("killed.mp4");
        QProcess driver;
        driver.start(QStringLiteral(NIDORA_KILL_DRIVER), {path});
        QVERIFY(driver.waitForStarted());
        int frames = 0;
        // Also ends when the driver exits early, for example because its start failed; the
        // comparison below then reports the count reached.
        while (frames < 48 && driver.state() == QProcess::Running) {
            driver.waitForReadyRead(5000);
            // Lines read like "frames 12", and the part after the first space is the number. All
            // waiting lines are read, so the newest count wins.
            while (driver.canReadLine())
                frames = QString::fromUtf8(driver.readLine()).section(' ', 1).trimmed().toInt();
        }
        QCOMPARE(frames, 48); // six seconds at 8 fps
        driver.kill(); // SIGKILL: no stop, no finalizing
        driver.waitForFinished();

        const MediaFileProbe probe = MediaFileProbe::of(path);
        QVERIFY2(probe.video.size() == 1, qPrintable(probe.raw));
        // Everything up to two seconds before the kill is in the file and decodes.
        QVERIFY2(probe.video[0].packets >= frames - 16, qPrintable(probe.raw));
        // At least 48 - 16 = 32 pictures. Counting packets does not show that they decode, so the
        // frames are decoded and counted as well.
        QVERIFY(MediaFileProbe::decodedFrames(path) >= frames - 16);
        const QString discovered = MediaFileProbe::run("gst-discoverer-1.0", {path});
        QVERIFY2(discovered.contains("H.264"), qPrintable(discovered));
    }

    void withoutSoundServerTheTrackHoldsSilence()
    {
        // Last: no sound server from here on for this process.
        qputenv("PULSE_SERVER", "unix:/nonexistent/nidora-no-server");
        const QString path = m_dir.filePath("no-server.mp4");
        call("start", startArguments(path, "cam", true));
        // The replies must say that no sound was heard, although the file does get a sound track,
        // as the probe below checks.
        for (int i = 0; i < 16; ++i)
            QCOMPARE(append(pngFrame(QSize(160, 120), i), "cam").value("hasAudio"), QVariant(false));
        const QVariantMap stopped = call("stop", {{"videoTrackId", "cam"}});
        QCOMPARE(stopped.value("frames").toInt(), 16);
        QCOMPARE(stopped.value("hasAudio"), QVariant(false));
        const MediaFileProbe probe = MediaFileProbe::of(path);
        QVERIFY2(probe.video.size() == 1 && probe.audio.size() == 1, qPrintable(probe.raw));
        // 16 pictures at 8 fps. This is the duration of the whole file, so a silent track running
        // well past the video would show here.
        QVERIFY2(qAbs(probe.duration - 2.0) < 0.3, qPrintable(probe.raw));
    }
};

QTEST_MAIN(TestGstDesktopRecorder)
#include "test_gst_desktop_recorder.moc"
