// Recording a live camera with nidora-cli viewer: the real relay, camera station and desktop
// recorder, the files checked with ffprobe. Sound comes through a private PulseAudio server: the
// viewer plays the station's tone and the recorder hears what the computer plays.

#include "live_cli_process.h"
#include "media_file_probe.h"
#include "relay_process.h"

#include <QDir>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int sessionMs = 30000;
// A file of two seconds' length: long enough to hold several frames and the sound.
const QString segmentSeconds = QStringLiteral("2");

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("nidora_*.mp4")}, QDir::Files, QDir::Name);
}

int number(const QString& value)
{
    bool ok = false;
    const int n = value.toInt(&ok);
    return ok ? n : -1;
}

QString stationPin(LiveCliProcess& camera)
{
    if (!QTest::qWaitFor([&camera] { return camera.field("pin").size() == 6; }, sessionMs))
        return {};
    return camera.field("pin");
}

// Every file of a finished series: H.264 pictures that decode and an AAC track, segments
// numbered from 0 without gaps, at most the frame rate's worth of frames per second.
void verifySeries(const QString& folder, int minimumFiles, int fps)
{
    const QStringList files = filesIn(folder);
    QVERIFY2(files.size() >= minimumFiles, qPrintable(folder + ": " + files.join(' ')));
    QStringList suffixes;
    for (int i = 0; i < files.size(); ++i)
        suffixes << files.at(i).section(QLatin1Char('_'), -1);
    std::sort(suffixes.begin(), suffixes.end(), [](const QString& a, const QString& b) {
        return a.mid(1).section('.', 0, 0).toInt() < b.mid(1).section('.', 0, 0).toInt();
    });
    for (int i = 0; i < suffixes.size(); ++i)
        QCOMPARE(suffixes.at(i), QStringLiteral("s%1.mp4").arg(i));
    for (const QString& name : files) {
        const QString path = QDir(folder).filePath(name);
        const MediaFileProbe probe = MediaFileProbe::of(path);
        QVERIFY2(probe.video.size() == 1 && probe.video.first().codec == QLatin1String("h264"), qPrintable(probe.raw));
        QVERIFY2(probe.audio.size() == 1 && probe.audio.first().codec == QLatin1String("aac"), qPrintable(probe.raw));
        QCOMPARE(probe.audio.first().channels, 1);
        const int frames = MediaFileProbe::decodedFrames(path);
        QVERIFY2(frames >= 1, qPrintable(path));
        // A file that took another camera's frames too would hold more than its own rate allows.
        QVERIFY2(frames <= fps * (probe.duration + 1), qPrintable(QStringLiteral("%1: %2 frames in %3 s").arg(path).arg(frames).arg(probe.duration)));
    }
}

// Threads and open descriptors of a running process.
struct Resources
{
    qsizetype threads = 0;
    qsizetype descriptors = 0;

    bool within(const Resources& start) const { return threads <= start.threads && descriptors <= start.descriptors; }
    QString text() const { return QStringLiteral("%1 threads, %2 descriptors").arg(threads).arg(descriptors); }
};

Resources resourcesOf(QProcess& process)
{
    const QString proc = QStringLiteral("/proc/%1/").arg(process.processId());
    const auto entries = [&proc](const char* folder) {
        return QDir(proc + QLatin1String(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
    };
    return {entries("task"), entries("fd")};
}

// Writes a file that leaves `room` bytes free on its disk.
bool fillLeaving(const QString& path, qint64 room)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray chunk(64 * 1024, 'x');
    qint64 left = QStorageInfo(QFileInfo(path).absolutePath()).bytesAvailable() - room;
    while (left > 0) {
        const qint64 piece = std::min<qint64>(left, chunk.size());
        if (file.write(chunk.constData(), piece) != piece)
            return false;
        left -= piece;
    }
    return file.flush();
}

} // namespace

class TestCliRecording : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aViewerRecordsItsCameraIntoSegmentFiles()
    {
        RelayProcess relay;
        QTemporaryDir folder;
        LiveCliProcess camera({QStringLiteral("camera"), QStringLiteral("--open")}, relay.baseUrl());
        const QString pin = stationPin(camera);
        LiveCliProcess viewer({QStringLiteral("viewer"), QStringLiteral("--pin"), pin, QStringLiteral("--segment-length"), segmentSeconds},
                              relay.baseUrl(), LiveCliProcess::Sound::played);
        LiveCliProcess watcher({QStringLiteral("viewer"), QStringLiteral("--pin"), pin}, relay.baseUrl());
        QTRY_VERIFY_WITH_TIMEOUT(viewer.frames() > 10 && watcher.frames() > 0, sessionMs);

        viewer.process().write(QStringLiteral("record start high %1\n").arg(folder.path()).toUtf8());
        QTRY_COMPARE_WITH_TIMEOUT(viewer.recording("local"), QStringLiteral("true"), sessionMs);
        QCOMPARE(viewer.recording("sink"), QStringLiteral("parentLocal"));
        QCOMPARE(viewer.recording("quality"), QStringLiteral("high"));
        // The station registers it and tells its other viewer.
        QTRY_COMPARE_WITH_TIMEOUT(camera.recording("sink"), QStringLiteral("parentLocal"), sessionMs);
        QCOMPARE(camera.recording("active"), QStringLiteral("true"));
        QTRY_COMPARE_WITH_TIMEOUT(watcher.recording("byAnotherViewer"), QStringLiteral("true"), sessionMs);
        QCOMPARE(watcher.recording("local"), QStringLiteral("false"));

        // Into the third file, then stop: the last file is kept and named.
        QTRY_VERIFY_WITH_TIMEOUT(number(viewer.recording("segment")) >= 2, sessionMs);
        viewer.process().write("record stop\n");
        QTRY_COMPARE_WITH_TIMEOUT(viewer.recording("active"), QStringLiteral("false"), sessionMs);
        const QString lastFile = viewer.recording("lastFile");
        QVERIFY2(QFileInfo::exists(lastFile), qPrintable(lastFile));
        QCOMPARE(viewer.recording("error"), QStringLiteral(""));
        QTRY_COMPARE_WITH_TIMEOUT(camera.recording("active"), QStringLiteral("false"), sessionMs);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.recording("active"), QStringLiteral("false"), sessionMs);

        verifySeries(folder.path(), 3, 8);
        QVERIFY(lastFile.endsWith(QStringLiteral("_s%1.mp4").arg(filesIn(folder.path()).size() - 1)));
        // The station's tone, played by the viewer, is in the files.
        const QString first = QDir(folder.path()).filePath(filesIn(folder.path()).first());
        QVERIFY2(MediaFileProbe::maxVolume(first) > -45, qPrintable(QString::number(MediaFileProbe::maxVolume(first))));

        // A desktop station cannot record itself, and says so.
        viewer.process().write("record station\n");
        QTRY_COMPARE_WITH_TIMEOUT(viewer.recording("error"),
                                  QStringLiteral("Camera-station recording is only supported on Android/iOS"), sessionMs);
        QCOMPARE(viewer.recording("active"), QStringLiteral("false"));
        QCOMPARE(camera.recording("active"), QStringLiteral("false"));
    }

    // A disk that fills while recording: the recording stops and says why, in the state and the
    // event log; the files before stay and play; once there is room it records again.
    void aFullDiskStopsTheRecordingAndKeepsTheEarlierFiles()
    {
        const QString disk = qEnvironmentVariable("NIDORA_TEST_SMALL_DISK");
        if (disk.isEmpty())
            QSKIP("needs a small disk of its own (tests/support/with_small_disk.sh)");
        const QString folder = QDir(disk).filePath(QStringLiteral("recordings"));
        // Room for a few segments only.
        const QString filler = QDir(disk).filePath(QStringLiteral("filler"));
        QVERIFY(fillLeaving(filler, 1024 * 1024));

        RelayProcess relay;
        LiveCliProcess camera({QStringLiteral("camera"), QStringLiteral("--open")}, relay.baseUrl());
        const QString pin = stationPin(camera);
        LiveCliProcess viewer({QStringLiteral("viewer"), QStringLiteral("--pin"), pin, QStringLiteral("--segment-length"), segmentSeconds},
                              relay.baseUrl());
        QTRY_VERIFY_WITH_TIMEOUT(viewer.frames() > 10, sessionMs);
        viewer.process().write(QStringLiteral("record start high %1\n").arg(folder).toUtf8());
        QTRY_COMPARE_WITH_TIMEOUT(viewer.recording("active"), QStringLiteral("true"), sessionMs);

        QTRY_COMPARE_WITH_TIMEOUT(viewer.recording("active"), QStringLiteral("false"), 4 * sessionMs);
        QCOMPARE(viewer.recording("error"), QStringLiteral("segment_not_written"));
        QCOMPARE(viewer.last().value("lastEvent", nlohmann::json()).value("kind", ""), "recordingStopped");
        QTRY_COMPARE_WITH_TIMEOUT(camera.recording("active"), QStringLiteral("false"), sessionMs);
        const QStringList kept = filesIn(folder);
        QVERIFY2(!kept.isEmpty(), "no file kept");
        for (const QString& name : kept)
            QVERIFY2(MediaFileProbe::decodedFrames(QDir(folder).filePath(name)) >= 1, qPrintable(name));

        QVERIFY(QFile::remove(filler));
        viewer.process().write(QStringLiteral("record start high %1\n").arg(folder).toUtf8());
        QTRY_COMPARE_WITH_TIMEOUT(viewer.recording("active"), QStringLiteral("true"), sessionMs);
        QCOMPARE(viewer.recording("error"), QStringLiteral(""));
        viewer.process().write("record stop\n");
        QTRY_COMPARE_WITH_TIMEOUT(viewer.recording("active"), QStringLiteral("false"), sessionMs);
        QCOMPARE(viewer.recording("error"), QStringLiteral(""));
        QVERIFY(filesIn(folder).size() > kept.size());
    }

    // Many segments, viewers leaving and joining, recordings stopped and started again, with no
    // sound server to capture from: afterwards the station and the recording viewer hold no more
    // threads and descriptors than before, and each recording tried the sound source once.
    void segmentsViewersAndRestartsLeaveNothingBehind()
    {
        const QByteArray soundServer = qgetenv("PULSE_SERVER");
        const auto restore = qScopeGuard([soundServer] { qputenv("PULSE_SERVER", soundServer); });
        qputenv("PULSE_SERVER", "unix:/nonexistent/nidora-test/native");
        RelayProcess relay;
        QTemporaryDir folder;
        LiveCliProcess camera({QStringLiteral("camera"), QStringLiteral("--open")}, relay.baseUrl());
        const QString pin = stationPin(camera);
        LiveCliProcess viewer({QStringLiteral("viewer"), QStringLiteral("--pin"), pin, QStringLiteral("--segment-length"), QStringLiteral("1")},
                              relay.baseUrl());
        const QStringList watching{QStringLiteral("viewer"), QStringLiteral("--pin"), pin};
        auto watcher = std::make_unique<LiveCliProcess>(watching, relay.baseUrl());
        QTRY_VERIFY_WITH_TIMEOUT(viewer.frames() > 10 && watcher->frames() > 0, sessionMs);
        const QByteArray start = QStringLiteral("record start low %1\n").arg(folder.path()).toUtf8();
        Resources stationStart;
        Resources recorderStart;
        constexpr int rounds = 4;

        // Counted between recordings, where every round ends alike; the first round lets the
        // thread pools grow to what such a session needs.
        for (int round = 0; round < rounds; ++round) {
            viewer.process().write(start);
            QTRY_VERIFY_WITH_TIMEOUT(number(viewer.recording("segment")) >= 4, sessionMs);
            watcher->process().closeWriteChannel(); // hangs up
            QVERIFY(watcher->process().waitForFinished(sessionMs));
            QTRY_COMPARE_WITH_TIMEOUT(camera.field("viewers"), QStringLiteral("1"), sessionMs);
            watcher = std::make_unique<LiveCliProcess>(watching, relay.baseUrl());
            QTRY_VERIFY_WITH_TIMEOUT(watcher->frames() > 0 && camera.field("viewers") == QLatin1String("2"), sessionMs);
            viewer.process().write("record stop\n");
            QTRY_COMPARE_WITH_TIMEOUT(viewer.recording("active"), QStringLiteral("false"), sessionMs);
            if (round == 0) {
                stationStart = resourcesOf(camera.process());
                recorderStart = resourcesOf(viewer.process());
            }
        }
        QTRY_VERIFY2_WITH_TIMEOUT(resourcesOf(viewer.process()).within(recorderStart),
                                  qPrintable(resourcesOf(viewer.process()).text() + " now, " + recorderStart.text() + " before"),
                                  sessionMs);
        QCOMPARE(viewer.recording("error"), QStringLiteral(""));
        QCOMPARE(viewer.errors().count(QStringLiteral("nidora.recorder: no loopback sound")), rounds);
        // A departed viewer's streaming threads wind down after its connection closes.
        QTRY_VERIFY2_WITH_TIMEOUT(resourcesOf(camera.process()).within(stationStart),
                                  qPrintable(resourcesOf(camera.process()).text() + " now, " + stationStart.text() + " before"),
                                  sessionMs);
    }

    void twoCamerasRecordedAtOnceGiveTwoSeries()
    {
        RelayProcess relay;
        QTemporaryDir folder;
        LiveCliProcess nursery({QStringLiteral("camera"), QStringLiteral("--open")}, relay.baseUrl());
        LiveCliProcess hall({QStringLiteral("camera"), QStringLiteral("--open")}, relay.baseUrl());
        const QString nurseryPin = stationPin(nursery);
        const QString hallPin = stationPin(hall);
        LiveCliProcess viewer({QStringLiteral("viewer"), QStringLiteral("--pin"), nurseryPin, QStringLiteral("--pin"), hallPin,
                               QStringLiteral("--segment-length"), segmentSeconds},
                              relay.baseUrl(), LiveCliProcess::Sound::played);
        QTRY_VERIFY_WITH_TIMEOUT(viewer.lastOf(1).value("framesDecoded", 0) > 10 && viewer.lastOf(2).value("framesDecoded", 0) > 10,
                                 sessionMs);

        viewer.process().write(QStringLiteral("record start low %1\n").arg(folder.path()).toUtf8());
        QTRY_VERIFY_WITH_TIMEOUT(viewer.recording("local", 1) == QLatin1String("true") && viewer.recording("local", 2) == QLatin1String("true"), sessionMs);
        QTRY_VERIFY_WITH_TIMEOUT(number(viewer.recording("segment", 1)) >= 1 && number(viewer.recording("segment", 2)) >= 1,
                                 sessionMs);
        viewer.process().write("record stop\n");
        QTRY_VERIFY_WITH_TIMEOUT(viewer.recording("active", 1) == QLatin1String("false") && viewer.recording("active", 2) == QLatin1String("false"), sessionMs);
        QVERIFY2(viewer.errors().isEmpty(), qPrintable(viewer.errors()));

        verifySeries(QDir(folder.path()).filePath(QStringLiteral("camera-1")), 2, 4);
        verifySeries(QDir(folder.path()).filePath(QStringLiteral("camera-2")), 2, 4);
    }
};

QTEST_GUILESS_MAIN(TestCliRecording)
#include "test_cli_recording.moc"
