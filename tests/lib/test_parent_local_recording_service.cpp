// The viewer's segment recorder over a scripted desktop recorder and a real test-pattern track:
// what it sends, which files it keeps, rotation, start failures and concurrent stops.
#include "fake_recorder_channel.h"
#include "manual_clock.h"
#include "run_task.h"
#include "temp_preferences.h"

#include "services/recording/parent_local_recording_service.h"

#include <media/gst_media_engine.h>
#include <media/media_stream.h>
#include <media/media_stream_track.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace nidora;
using namespace std::chrono_literals;

namespace {

// Sets only how start waits for its first picture. The other values keep the struct's defaults,
// and the cases about rotation set segmentLength themselves.
ParentLocalRecordingTimings quickTimings()
{
    ParentLocalRecordingTimings timings;
    timings.firstFrameWait = 1500ms;
    timings.firstFrameRetry = 20ms;
    return timings;
}

// Runs the task to its end and gives the text of the exception it threw. An empty text means it
// did not throw, so comparing with a message also proves that the failure happened.
QString failureOf(QCoro::Task<> task)
{
    try {
        runTask(std::move(task));
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// File names begin with the start time and end with the segment number, so sorting by name lists
// the segments of one recording in the order they were made. A folder that does not exist gives an
// empty list.
QStringList recordings(const QString& folder)
{
    return QDir(folder).entryList({"nidora_*.mp4"}, QDir::Files, QDir::Name);
}

} // namespace

// The engine, the track, the folder and the preferences are shared by the whole run, while the
// recorder channel and the service start fresh for each case. Because files stay in the shared
// folder, every case records into a subfolder with a name of its own; a reused name would upset
// the file counts.
class TestParentLocalRecordingService : public QObject
{
    Q_OBJECT

    std::unique_ptr<media::GstMediaEngine> m_engine;
    std::shared_ptr<media::MediaStreamTrack> m_track;
    QTemporaryDir m_dir;
    TempPreferences m_prefs;
    FakeRecorderChannel m_channel;
    // Declared after the channel and the preferences it works with, so it is destroyed before
    // them.
    std::unique_ptr<ParentLocalRecordingService> m_service;
    QStringList m_opened;

    // Builds a service on the real clock. Opening a folder is replaced by noting its path in
    // m_opened and reporting success, so no file manager appears during the run.
    std::unique_ptr<ParentLocalRecordingService> makeService(ParentLocalRecordingTimings timings = quickTimings())
    {
        return std::make_unique<ParentLocalRecordingService>(&m_channel, m_prefs.source(), &systemNow, timings,
            [this](const QString& folder) {
                m_opened.append(folder);
                return true;
            });
    }
    QString folder(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        media::MediaEngineOptions options;
        options.playRemoteAudio = false;
        options.warmUpCertificate = false;
        m_engine = std::make_unique<media::GstMediaEngine>(options);
        QVariantMap video{{"width", 160}, {"height", 120}, {"frameRate", 15}};
        QVariantMap constraints{{"audio", false}, {"video", video}};
        auto stream = QCoro::waitFor(m_engine->getUserMedia(constraints));
        // value(0) gives a null track when the stream has no video, so the check below fails with
        // a message instead of the list being read out of range. A failure here keeps all the
        // cases from running.
        m_track = stream->getVideoTracks().value(0);
        QVERIFY(m_track);
    }
    void init()
    {
        // The channel is assigned over, not replaced by another object, because services hold its
        // address. This clears the calls and the scripted behaviour of the previous case.
        m_channel = FakeRecorderChannel();
        m_opened.clear();
        m_service = makeService();
    }
    void cleanup()
    {
        // Some cases leave a recording running. Disposal is run to its end first, while the
        // channel still stands as the case left it. A case that destroys the service itself must
        // put a new one in its place, since this line needs one.
        runTask(m_service->dispose());
        m_service.reset();
    }

    void rateAndIntervalByQuality_data()
    {
        QTest::addColumn<RecordingQuality>("quality");
        QTest::addColumn<double>("fps");
        QTest::addColumn<int>("intervalMs");
        // The interval is 1000 ms divided by the rate and rounded: 1000 / 6 = 166.67 becomes 167,
        // where cutting off the fraction would give 166.
        QTest::newRow("low") << RecordingQuality::low << 4.0 << 250;
        QTest::newRow("medium") << RecordingQuality::medium << 6.0 << 167;
        QTest::newRow("high") << RecordingQuality::high << 8.0 << 125;
    }
    void rateAndIntervalByQuality()
    {
        QFETCH(RecordingQuality, quality);
        QFETCH(double, fps);
        QFETCH(int, intervalMs);
        QCOMPARE(int(ParentLocalRecordingService::frameInterval(quality).count()), intervalMs);
        runTask(m_service->start(folder("rates"), quality, m_track, QStringLiteral("pc-1")));
        const QVariantMap start = m_channel.calls.first().arguments;
        QCOMPARE(start.value("fps").typeId(), int(QMetaType::Double));
        QCOMPARE(start.value("fps").toDouble(), fps);
        QCOMPARE(start.value("videoTrackId").toString(), m_track->id());
        QCOMPARE(start.value("peerConnectionId").toString(), QStringLiteral("pc-1"));
        // Sound is asked for although the test stream was opened without any audio.
        QCOMPARE(start.value("enableAudio"), QVariant(true));
    }

    void fileNames()
    {
        const QDateTime at(QDate(2026, 3, 14), QTime(9, 26, 53, 589));
        QCOMPARE(ParentLocalRecordingService::fileName(at, 0), QStringLiteral("nidora_2026-03-14T09-26-53.589_s0.mp4"));
        // Taking 589 ms away leaves a whole second, and the name still carries ".000". The time
        // part keeps its length, so names sort by time.
        QCOMPARE(ParentLocalRecordingService::fileName(at.addMSecs(-589), 12), QStringLiteral("nidora_2026-03-14T09-26-53.000_s12.mp4"));
        // With the camera's name: two cameras in one folder are told apart; what no file system
        // takes (slashes, colons, quotes) becomes one "-", letters of any script stay.
        QCOMPARE(ParentLocalRecordingService::fileName(at, 0, QStringLiteral("Garáž")), QStringLiteral("nidora_2026-03-14T09-26-53.589_Garáž_s0.mp4"));
        // The blanks at the ends go, and each run of unusable characters becomes a single dash:
        // the colon and the space after it give one, and the question mark at the end leaves none.
        QCOMPARE(ParentLocalRecordingService::fileName(at, 3, QStringLiteral(" Kid's room: A/B? ")),
                 QStringLiteral("nidora_2026-03-14T09-26-53.589_Kid-s-room-A-B_s3.mp4"));
        // Nothing usable remains of this name, so its part is left out together with its
        // underscore, and no path step gets into the file name.
        QCOMPARE(ParentLocalRecordingService::fileName(at, 0, QStringLiteral("../..")), QStringLiteral("nidora_2026-03-14T09-26-53.589_s0.mp4"));
    }

    void recordsIntoTheTrimmedFolderAndKeepsTheFile()
    {
        // A clock that stands still makes the time in the file name known in advance.
        ManualClock clock;
        m_service = std::make_unique<ParentLocalRecordingService>(&m_channel, m_prefs.source(), clock.clock(), quickTimings());
        const QString target = folder("new/sub");
        runTask(m_service->start(QStringLiteral("  ") + target + QStringLiteral(" \t"), RecordingQuality::high, m_track));
        // Neither "new" nor "sub" existed before, so start has to create both levels.
        QVERIFY(QFileInfo(target).isDir());
        QCOMPARE(m_service->outputDirectoryPath(), std::optional<QString>(target));
        QCOMPARE(m_service->loadRememberedDirectory(), std::optional<QString>(target));
        // The raw key is read as well, so a change of its name, which would lose the folders users
        // have already chosen, shows up here.
        QCOMPARE(m_prefs.store()->getString("parent_local_recordings_dir"), std::optional<QString>(target));
        const QString expected = QDir(target).filePath(QStringLiteral("nidora_2026-03-14T09-26-53.589_s0.mp4"));
        QCOMPARE(m_service->currentPath(), std::optional<QString>(expected));
        // Checked straight after start returns: start does not finish until a first picture has
        // been accepted.
        QVERIFY(m_service->framesWritten() > 0);
        QVERIFY(m_service->isRunning());

        QTRY_VERIFY(m_channel.count("appendPng") >= 4); // the pump runs
        const int before = m_channel.count("appendPng");
        QCOMPARE(runTask(m_service->stop()), std::optional<QString>(expected));
        QVERIFY(m_channel.count("appendPng") >= before + 3); // the last pictures reach the file
        QCOMPARE(m_channel.methods().last(), QStringLiteral("stop"));
        QCOMPARE(m_channel.calls.last().arguments.value("videoTrackId").toString(), m_track->id());
        QVERIFY(!m_service->isRunning());
        QVERIFY(QFileInfo::exists(expected));
        QCOMPARE(m_service->lastFile(), std::optional<QString>(expected));
        // Nothing more to stop: the last file again.
        QCOMPARE(runTask(m_service->stop()), std::optional<QString>(expected));
        const int pumped = m_channel.count("appendPng");
        // At high quality a picture is due every 125 ms, so a pump still running would add about
        // two in these 300 ms.
        QTest::qWait(300);
        QCOMPARE(m_channel.count("appendPng"), pumped);
    }

    void startFailures()
    {
        QCOMPARE(failureOf(m_service->start(QStringLiteral("  "), RecordingQuality::low, m_track)),
            QStringLiteral("No save folder selected"));
        // The blank folder is refused before the recorder hears anything.
        QVERIFY(m_channel.calls.isEmpty());

        QCOMPARE(failureOf(m_service->start(folder("no-track"), RecordingQuality::low, nullptr)),
            QStringLiteral("No output directory / video track for parent-local recording"));

        // The recorder starts but refuses every picture, so start gives up once its wait for the
        // first one, 1500 ms here, is over. It must then clean up after itself: the recorder is
        // stopped and no file or current path stays behind.
        m_channel.acceptFrames = [](int) { return false; };
        QCOMPARE(failureOf(m_service->start(folder("dead"), RecordingQuality::high, m_track)),
            QStringLiteral("No video frames captured - is the camera stream live?"));
        QVERIFY(!m_service->isRunning());
        QVERIFY(!m_service->currentPath());
        QVERIFY(recordings(folder("dead")).isEmpty());
        QCOMPARE(m_channel.methods().last(), QStringLiteral("stop"));
    }

    void unusableFilesAreDeletedWithTheReason()
    {
        m_channel.bytesPerFrame = 10; // far below 1024 bytes
        runTask(m_service->start(folder("small"), RecordingQuality::high, m_track));
        // start returned on the first accepted picture. Refusing the rest from here on holds the
        // file at one picture of 10 bytes, the size quoted in the message.
        m_channel.acceptFrames = [](int) { return false; };
        // stop returns a path while failureOf takes a task without a result, hence the wrapper.
        // The lambda must outlive its coroutine, which reaches "this" through it; that holds
        // because failureOf finishes the task within this same expression.
        QCOMPARE(failureOf([this]() -> QCoro::Task<> { co_await m_service->stop(); }()),
            QStringLiteral("Recording produced no usable video (bytes=10)"));
        QVERIFY(recordings(folder("small")).isEmpty());

        // A fresh channel drops the refusal and the tiny pictures set above, so the error from
        // stop is the only thing wrong in this part.
        m_channel = FakeRecorderChannel();
        m_channel.stopError = QStringLiteral("writer gone");
        runTask(m_service->start(folder("stop-error"), RecordingQuality::high, m_track));
        QCOMPARE(failureOf([this]() -> QCoro::Task<> { co_await m_service->stop(); }()), QStringLiteral("writer gone"));
        QVERIFY(recordings(folder("stop-error")).isEmpty());
        // Neither recording was kept, so there is no last file to offer.
        QVERIFY(!m_service->lastFile());
    }

    void segmentsRotateAndEmptyOnesAreDropped()
    {
        ParentLocalRecordingTimings timings = quickTimings();
        // At 125 ms a picture, a segment of 600 ms has room for about four.
        timings.segmentLength = 600ms;
        m_service = makeService(timings);
        // The second file gets no frames: deleted at its rotation, and the third still begins.
        m_channel.acceptFrames = [](int start) { return start != 2; };
        runTask(m_service->start(folder("segments"), RecordingQuality::high, m_track));
        // Waits until the third file has a picture as well, so that the stop below finds something
        // worth keeping.
        QTRY_VERIFY_WITH_TIMEOUT(m_service->segmentIndex() >= 2 && m_service->framesWritten() > 0, 10000);
        const std::optional<QString> last = runTask(m_service->stop());
        QVERIFY(last);
        QVERIFY(last->endsWith(QStringLiteral("_s2.mp4")));
        const QStringList files = recordings(folder("segments"));
        // The recorder counts its starts from 1 and the file names count from 0, so the second
        // start is the missing "_s1". Its number is not given out again: the third file is "_s2".
        QCOMPARE(files.size(), 2);
        QVERIFY(files[0].endsWith(QStringLiteral("_s0.mp4")));
        QVERIFY(files[1].endsWith(QStringLiteral("_s2.mp4")));
        QCOMPARE(m_channel.starts, 3);
        // Rotations keep the recorder's sound capture for the next file; the last stop lets it go.
        QList<bool> nextSegment;
        for (const FakeRecorderChannel::Call& call : m_channel.calls)
            if (call.method == QLatin1String("stop"))
                nextSegment.append(call.arguments.value(QStringLiteral("nextSegment")).toBool());
        QCOMPARE(nextSegment, (QList<bool>{true, true, false}));
    }

    // Frames went in and the second file stayed empty: the recording stops and says so, the
    // first file stays, and a new recording can start once the disk has room.
    void aSegmentThatCannotBeWrittenStopsTheRecording()
    {
        ParentLocalRecordingTimings timings = quickTimings();
        timings.segmentLength = 600ms;
        m_service = makeService(timings);
        // Pictures are still accepted here, but the second file never gets any content. That sets
        // it apart from a segment without pictures, which is dropped while the recording goes on.
        m_channel.writesFiles = [](int start) { return start != 2; };
        QSignalSpy failed(m_service.get(), &ParentLocalRecordingService::failed);
        runTask(m_service->start(folder("full"), RecordingQuality::high, m_track));
        // Nobody calls stop: the service has to notice at the rotation and end by itself.
        QVERIFY(failed.wait(10000));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), ParentLocalRecordingService::segmentNotWrittenError);
        QVERIFY(!m_service->isRunning());
        // There was no third start, so the service did not try another file after the failure.
        QCOMPARE(m_channel.starts, 2);
        QCOMPARE(m_channel.methods().last(), QStringLiteral("stop"));
        const QStringList files = recordings(folder("full"));
        QCOMPARE(files.size(), 1);
        QVERIFY(files[0].endsWith(QStringLiteral("_s0.mp4")));
        QCOMPARE(m_service->lastFile(), std::optional(QDir(folder("full")).filePath(files[0])));

        m_channel.writesFiles = [](int) { return true; };
        runTask(m_service->start(folder("full"), RecordingQuality::high, m_track));
        QVERIFY(m_service->isRunning());
        QVERIFY(runTask(m_service->stop()));
        // The second recording ended well, so the count still stands at the one failure from
        // before.
        QCOMPARE(failed.size(), 1);
    }

    void concurrentStopsShareTheResult()
    {
        runTask(m_service->start(folder("twice"), RecordingQuality::high, m_track));
        // QCoro tasks begin running when they are called, so both stops are under way before the
        // first is awaited. The lambda is kept in a variable so that its captured "this" lasts
        // until the coroutine ends.
        auto both = [this]() -> QCoro::Task<QList<std::optional<QString>>> {
            QCoro::Task<std::optional<QString>> first = m_service->stop();
            QCoro::Task<std::optional<QString>> second = m_service->stop();
            const std::optional<QString> a = co_await std::move(first);
            const std::optional<QString> b = co_await std::move(second);
            co_return QList<std::optional<QString>>{a, b};
        };
        const QList<std::optional<QString>> results = runTask(both());
        QVERIFY(results[0]);
        QCOMPARE(results[1], results[0]);
        // The recorder was told to stop once, so the second caller got the result of the first and
        // did not close the file again.
        QCOMPARE(m_channel.count("stop"), 1);

        // A new service has nothing to give back.
        QCOMPARE(runTask(makeService()->stop()), std::optional<QString>());
    }

    void aStopWaitingForAnotherEndsWhenTheServiceGoes()
    {
        runTask(m_service->start(folder("gone"), RecordingQuality::high, m_track));
        // Until this promise is finished, the recorder's stop does not return.
        m_channel.stopGate = std::make_shared<QPromise<void>>();
        m_channel.stopGate->start();
        auto stopsAcrossDisposal = [this]() -> QCoro::Task<QList<std::optional<QString>>> {
            // The first stop waits for the recorder to close its file; the second waits for the first.
            QCoro::Task<std::optional<QString>> first = m_service->stop();
            QCoro::Task<std::optional<QString>> second = m_service->stop();
            // The service is destroyed while both stops are suspended. When they resume, they must
            // end without touching its members.
            m_service.reset();
            // The timer fires once control is back in the event loop, after this coroutine has
            // suspended on the first stop. It keeps its own reference to the promise.
            QTimer::singleShot(0, [gate = m_channel.stopGate] { gate->finish(); });
            const std::optional<QString> a = co_await std::move(first);
            const std::optional<QString> b = co_await std::move(second);
            co_return QList<std::optional<QString>>{a, b};
        };
        const QList<std::optional<QString>> results = runTask(stopsAcrossDisposal());
        // With the gate gone, later stops are not held back, and cleanup gets the service it needs
        // to dispose of.
        m_channel.stopGate.reset();
        m_service = makeService();
        // With the service gone there is no file to report, so both callers get an empty result
        // instead of waiting forever.
        QCOMPARE(results, (QList<std::optional<QString>>{std::nullopt, std::nullopt}));
    }

    void showInFolder()
    {
        runTask(m_service->start(folder("shown"), RecordingQuality::high, m_track));
        m_opened.clear();
        QVERIFY(m_service->revealInFinder()); // no file kept yet: the folder
        const std::optional<QString> file = runTask(m_service->stop());
        QVERIFY(m_service->revealInFinder()); // the kept file, shown in its folder
        // A folder passed in wins over the kept file. This one was never created, so the path is
        // handed to the opener as given.
        QVERIFY(m_service->revealInFinder(folder("elsewhere")));
        QCOMPARE(m_opened, (QStringList{folder("shown"), QFileInfo(*file).absolutePath(), folder("elsewhere")}));

        // A later process: only the remembered folder is known.
        m_opened.clear();
        // The reopened preferences and a new service stand for the next start of the app, where no
        // file of this run is known.
        m_prefs.reopen();
        QVERIFY(makeService()->revealInFinder());
        QCOMPARE(m_opened, QStringList{folder("shown")});
    }
};

QTEST_MAIN(TestParentLocalRecordingService)
#include "test_parent_local_recording_service.moc"
