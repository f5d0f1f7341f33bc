// Recording control in live sessions: a real relay process and the fake media engine (the
// pictures recorded are its stills); the desktop recorder and the station's own recorder are
// stand-ins the tests script. Files from real media are proven by the recorder's and the CLI's
// end-to-end tests.

#include "fake_recorder_channel.h"
#include "live_device.h"
#include "relay_process.h"
#include "run_task.h"

#include "services/recording/local_recording_service.h"
#include "services/recording/parent_local_recording_service.h"

#include <media/media_stream.h>
#include <media/media_stream_track.h>
#include <media/rtc_peer_connection.h>
#include <media/video_renderer.h>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

using namespace nidora;
using Json = nlohmann::ordered_json;

namespace {

// Upper bound in milliseconds for the polling waits. The QTRY macros go on as soon as their
// condition holds, so a passing case does not spend this long; a failing one does.
constexpr int connectMs = 20000;

// Recording delays short enough for a test: ticks of 100 ms, the station's repeat every 600 ms.
RecordingControlOptions fastRecording()
{
    // Fields not set here keep their defaults, errorClear among them;
    // errorsClearThemselvesAndNeedAConnectedStation shortens that one itself.
    RecordingControlOptions options;
    options.tick = std::chrono::milliseconds(100);
    options.stateRepeat = std::chrono::milliseconds(600);
    options.startRetryStep = std::chrono::milliseconds(20);
    options.segments.firstFrameWait = std::chrono::milliseconds(1500);
    options.segments.firstFrameRetry = std::chrono::milliseconds(50);
    return options;
}

// A station recorder that records, as a phone's would.
class WorkingLocalRecorder : public LocalRecordingService
{
public:
    // Completes at once and writes nothing: a case learns that the station began recording from
    // the counter.
    QCoro::Task<> start() override
    {
        ++*starts;
        co_return;
    }
    QCoro::Task<> stop() override
    {
        ++*stops;
        co_return;
    }
    // The counters are shared so that a case can keep a copy of the pointer and read it without
    // touching the recorder, which is handed over as a unique_ptr.
    std::shared_ptr<int> starts = std::make_shared<int>(0);
    std::shared_ptr<int> stops = std::make_shared<int>(0);
};

// A desktop recorder whose "start" is refused for a reason no retry helps.
class RefusingRecorderChannel : public FakeRecorderChannel
{
public:
    // Every call but "start" goes on to the scripted base class. The localStartFailures row
    // "refused for good" uses this to check that the start is tried once and that the text shown
    // is "path required", without the "Exception: " prefix thrown below.
    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments) override
    {
        if (method == QLatin1String("start")) {
            // The base class does not see this call, so it is logged and counted here; otherwise
            // the case would find no start at all.
            calls.append({method, arguments});
            ++starts;
            // The body is a coroutine, so the exception is kept in the task and rethrown where the
            // caller awaits it, not out of the call itself.
            throw MethodChannelError(QStringLiteral("bad_args"), QStringLiteral("Exception: path required"));
        }
        co_return co_await FakeRecorderChannel::invokeMethod(method, arguments);
    }
};

// The "recording" and "recordingParentLocal" signals a controller's relay client receives.
class RecordingSignals
{
public:
    // Collects what arrives after construction, so a case creates it before the action whose
    // messages it wants to see.
    explicit RecordingSignals(WebRtcController& controller)
    {
        controller.signaling().addListener([this](const SignalingMessage& message) {
            if (message.type == PeerSignalType::recording || message.type == PeerSignalType::recordingParentLocal)
                received << message;
        });
    }
    QList<SignalingMessage> received;
};

// Gives the id of the first video track the viewer shows, or an empty string when there is no
// stream or the stream has no video track.
QString remoteVideoTrackId(const WebRtcController& viewer)
{
    const auto stream = viewer.remoteRenderer()->srcObject();
    return stream && !stream->getVideoTracks().isEmpty() ? stream->getVideoTracks().first()->id() : QString();
}

} // namespace

// Each case builds its own devices as locals with startedStation and joinedViewer, so they are
// gone before cleanupTestCase ends the relay they share. The usual order is station, viewers,
// waitForPicture, then setRecording.
class TestWebRtcControllerRecording : public QObject
{
    Q_OBJECT

    std::unique_ptr<RelayProcess> relay;

    // Without a recorder factory the station has nothing to record itself with and answers such a
    // request with the "only supported on Android/iOS" text. The session is started before
    // returning because joinedViewer needs the station's PIN.
    std::unique_ptr<FakeMediaDevice> startedStation(std::function<std::unique_ptr<LocalRecordingService>()> recorder = {})
    {
        auto station = std::make_unique<FakeMediaDevice>(DeviceRole::baby, relay->endpoint(), std::nullopt, nullptr,
                                                    [recorder](WebRtcController::Dependencies& dependencies) {
                                                        dependencies.recording = fastRecording();
                                                        dependencies.localRecorder = recorder;
                                                    });
        runTask(station->controller->initRenderers());
        runTask(station->controller->startSession());
        return station;
    }

    // A null desktopRecorder stands for a machine without one, as in the "none" row of
    // localStartFailures. On return the session has been started, but pictures may not be flowing
    // yet, so cases call waitForPicture next.
    std::unique_ptr<FakeMediaDevice> joinedViewer(const FakeMediaDevice& station, std::shared_ptr<MethodChannel> desktopRecorder,
                                             RecordingControlOptions options = fastRecording())
    {
        auto viewer = std::make_unique<FakeMediaDevice>(DeviceRole::parent, relay->endpoint(), std::nullopt, nullptr,
                                                   [desktopRecorder, options](WebRtcController::Dependencies& dependencies) {
                                                       dependencies.recording = options;
                                                       dependencies.desktopRecorder = desktopRecorder;
                                                   });
        runTask(viewer->controller->initRenderers());
        // The station's PIN puts this viewer in the station's room; several viewers may join the
        // same one.
        runTask(viewer->controller->startSession(station.controller->pin()));
        return viewer;
    }

    // Waits for drawn frames and not just for the link, because a local recording takes the track
    // this viewer's remote renderer shows.
    static void waitForPicture(const WebRtcController& viewer)
    {
        QTRY_VERIFY_WITH_TIMEOUT(isUp(viewer) && viewer.remoteRenderer()->frameCount() > 5, connectMs);
    }

private Q_SLOTS:
    // One relay for every case: each case pairs in a room of its own (a fresh PIN).
    void initTestCase() { relay = std::make_unique<RelayProcess>(); }
    void cleanupTestCase() { relay.reset(); }

    void aViewerRecordsLocallyAndTheStationTellsEveryone()
    {
        // Three devices take part: v records on its own machine, s keeps the registration, and
        // other learns of it from the station. What v knows by itself is checked at once; what has
        // to cross the relay is polled.
        QTemporaryDir folder;
        auto channel = std::make_shared<FakeRecorderChannel>();
        auto station = startedStation();
        WebRtcController& s = *station->controller;
        auto recorderViewer = joinedViewer(*station, channel);
        auto otherViewer = joinedViewer(*station, std::make_shared<FakeRecorderChannel>());
        WebRtcController& v = *recorderViewer->controller;
        WebRtcController& other = *otherViewer->controller;
        waitForPicture(v);
        waitForPicture(other);

        // The spaces around the path must be trimmed: both the current folder and the remembered
        // one are compared with the bare path below.
        const QString padded = QStringLiteral("  ") + folder.path() + QStringLiteral(" ");
        // When this task finishes the local recording is already running, so the checks on v need
        // no waiting and do not depend on the station's answer.
        QVERIFY(runTask(v.setRecording(true, RecordingQuality::high, RecordingSink::parentLocal, padded)));
        QVERIFY(v.recordingActive());
        QVERIFY(v.recordingLocally());
        QCOMPARE(v.recordingSinkName(), QStringLiteral("parentLocal"));
        QCOMPARE(v.recordingQualityName(), QStringLiteral("high"));
        QCOMPARE(v.recordingsFolder(), folder.path());
        QCOMPARE(v.loadRememberedRecordingsDirectory(), folder.path());
        // The desktop recorder records the picture this viewer shows, at the quality's rate.
        const QVariantMap start = channel->calls.first().arguments;
        // These arguments come from the first call the channel logged, so a recorder call made
        // ahead of the start would break the checks.
        QCOMPARE(start.value("videoTrackId").toString(), remoteVideoTrackId(v));
        // High quality has to reach the recorder as 8 frames per second.
        QCOMPARE(start.value("fps").toDouble(), 8.0);
        QVERIFY(v.recordingFile().startsWith(folder.path() + "/nidora_"));

        // The station registers it for that viewer and every viewer sees it.
        QTRY_VERIFY_WITH_TIMEOUT(s.recordingActive(), connectMs);
        QCOMPARE(s.recordingSink(), RecordingSink::parentLocal);
        QCOMPARE(s.recordingOwnerPeerId(), std::optional<QString>(v.signaling().peerId()));
        QTRY_VERIFY_WITH_TIMEOUT(other.recordingActive(), connectMs);
        QVERIFY(other.recordedByAnotherViewer());
        QVERIFY(!other.recordingLocally());
        QVERIFY(!v.recordedByAnotherViewer());
        // 150 ms lies past the first 100 ms tick, so the elapsed time has to keep moving and not
        // merely start.
        QTRY_VERIFY_WITH_TIMEOUT(v.recordingElapsedMs() > 150, connectMs);

        // Stopping what another viewer records is not this viewer's to do.
        QVERIFY(runTask(other.setRecording(false, std::nullopt, RecordingSink::parentLocal)));
        QVERIFY(other.recordingActive());
        QVERIFY(!other.recordingError());
        // Nor can the station record itself meanwhile: it says it is busy, to everyone.
        QVERIFY(runTask(s.setRecording(true, RecordingQuality::low)));
        QCOMPARE(s.recordingError(), std::optional<QString>(QStringLiteral("recording_busy")));
        QTRY_COMPARE_WITH_TIMEOUT(other.recordingErrorText(), QStringLiteral("recording_busy"), connectMs);
        QCOMPARE(s.recordingOwnerPeerId(), std::optional<QString>(v.signaling().peerId()));

        // A few frames must reach the recorder before the stop, as the finished file is later
        // required to hold at least 1024 bytes.
        QTRY_VERIFY_WITH_TIMEOUT(channel->frames > 3, connectMs);
        // The station's state messages sent before it hears of the stop must not mark the
        // finished recording as running again.
        bool runningAgain = false;
        // Active but not local is how v would look if it believed an outdated state message. The
        // flag is updated on every change and stays set, so even a brief relapse is caught that a
        // check at the end would miss.
        QObject::connect(&v, &WebRtcController::changed, &v, [&] {
            runningAgain = runningAgain || (v.recordingActive() && !v.recordingLocally());
        });
        // No sink is named here, and the stop still ends the viewer's own local recording.
        QVERIFY(runTask(v.setRecording(false)));
        QVERIFY(!v.recordingActive());
        QVERIFY(!v.recordingError());
        QVERIFY(QFileInfo(v.lastRecordingFile()).size() >= 1024);
        QCOMPARE(channel->methods().last(), QStringLiteral("stop"));
        QTRY_VERIFY_WITH_TIMEOUT(!s.recordingActive(), connectMs);
        QVERIFY(!s.recordingOwnerPeerId());
        QTRY_VERIFY_WITH_TIMEOUT(!other.recordingActive(), connectMs);
        QVERIFY(!other.recordedByAnotherViewer());
        // Checked after the station and the other viewer have both gone idle, which gives outdated
        // state messages time to reach v.
        QVERIFY(!runningAgain);
        QVERIFY(!v.recordingActive());
    }

    void aSecondViewerIsRefusedUntilTheOwnerHangsUp()
    {
        // The station holds one registration at a time, but that does not limit what viewers write
        // on their own machines: both record here, and the station knows just the first as owner.
        QTemporaryDir folder;
        auto station = startedStation();
        WebRtcController& s = *station->controller;
        auto owner = joinedViewer(*station, std::make_shared<FakeRecorderChannel>());
        auto second = joinedViewer(*station, std::make_shared<FakeRecorderChannel>());
        waitForPicture(*owner->controller);
        waitForPicture(*second->controller);
        // Both listeners are in place before the first start, so no answer can slip by unseen.
        RecordingSignals toSecond(*second->controller);
        RecordingSignals toOwner(*owner->controller);

        QVERIFY(runTask(owner->controller->setRecording(true, RecordingQuality::low, RecordingSink::parentLocal,
                                                        folder.path())));
        QTRY_VERIFY_WITH_TIMEOUT(s.recordingActive(), connectMs);
        // The second viewer's request: refused to it alone, its own files go on.
        QVERIFY(runTask(second->controller->setRecording(true, RecordingQuality::low, RecordingSink::parentLocal,
                                                         folder.path() + "/second")));
        // The list is tested for being empty first, because last() must not be called on an empty
        // list.
        QTRY_VERIFY_WITH_TIMEOUT(!toSecond.received.isEmpty() && toSecond.received.last().payload->contains("error"),
                                 connectMs);
        QCOMPARE(toSecond.received.last().payload->value("error", ""), std::string("recording_busy"));
        QVERIFY(second->controller->recordingLocally());
        QCOMPARE(s.recordingOwnerPeerId(), std::optional<QString>(owner->controller->signaling().peerId()));
        // That a message does not come cannot be polled for, so a fixed pause gives a misdirected
        // error time to arrive before the owner's messages are searched.
        QTest::qWait(300);
        for (const SignalingMessage& message : toOwner.received)
            QVERIFY2(!message.payload->contains("error"), message.payload->dump().c_str());

        // A stop from a viewer that does not own the registration changes nothing.
        runTask(second->controller->setRecording(false));
        QTest::qWait(300);
        QVERIFY(s.recordingActive());

        // The owner hanging up frees the station; its file was finished first.
        runTask(owner->controller->hangUp());
        QVERIFY(!owner->controller->recordingActive());
        QVERIFY(!owner->controller->lastRecordingFile().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!s.recordingActive(), connectMs);
        QVERIFY(!s.recordingOwnerPeerId());
    }

    void aLostLinkEndsTheLocalRecordingAndFreesTheStation()
    {
        QTemporaryDir folder;
        auto channel = std::make_shared<FakeRecorderChannel>();
        auto station = startedStation();
        WebRtcController& s = *station->controller;
        auto viewer = joinedViewer(*station, channel);
        WebRtcController& v = *viewer->controller;
        waitForPicture(v);
        QVERIFY(runTask(v.setRecording(true, RecordingQuality::medium, RecordingSink::parentLocal, folder.path())));
        // Waits for both sides: the station must hold a registration that can be freed, and the
        // recorder must have frames so that there is a file to finish.
        QTRY_VERIFY_WITH_TIMEOUT(s.recordingActive() && channel->frames > 3, connectMs);

        // The media stops while the relay still carries signals.
        for (const WebRtcController* device : {&s, &v})
            for (const auto& link : device->peers())
                link->pc->setNetworkBlockedForTesting(true);
        // No stop is requested in this case: the viewer has to end its recording by itself once
        // media is blocked at both ends, and the file must remain on disk.
        QTRY_VERIFY_WITH_TIMEOUT(!v.recordingActive(), connectMs);
        QVERIFY(!v.recordingLocally());
        QVERIFY(QFileInfo::exists(v.lastRecordingFile()));
        QTRY_VERIFY_WITH_TIMEOUT(!s.recordingActive(), connectMs);
        QVERIFY(!s.recordingOwnerPeerId());
    }

    void theStationRecordsItselfAndRepeatsItsState()
    {
        // Filled in when the controller calls the factory. It is a plain observer; the controller
        // receives the recorder itself.
        WorkingLocalRecorder* recorder = nullptr;
        auto station = startedStation([&recorder] {
            auto made = std::make_unique<WorkingLocalRecorder>();
            recorder = made.get();
            return made;
        });
        WebRtcController& s = *station->controller;
        // Read right after startedStation, so the factory must have been called by then. Keeping
        // the shared counter avoids using the raw pointer later.
        const auto starts = recorder->starts;
        auto viewer = joinedViewer(*station, std::make_shared<FakeRecorderChannel>());
        WebRtcController& v = *viewer->controller;
        waitForPicture(v);
        RecordingSignals received(v);

        // Success here means that the request went out; whether the station really records is
        // known when its state arrives, hence the polling that follows.
        QVERIFY(runTask(v.setRecording(true, RecordingQuality::high, RecordingSink::baby)));
        QTRY_VERIFY_WITH_TIMEOUT(v.recordingActive(), connectMs);
        // A single request must lead to exactly one start, with no repeat from the state messages.
        QCOMPARE(*starts, 1);
        QCOMPARE(s.recordingSink(), RecordingSink::baby);
        QCOMPARE(s.recordingQuality(), RecordingQuality::high);
        QCOMPARE(v.recordingQuality(), RecordingQuality::high);
        QCOMPARE(v.recordingSink(), RecordingSink::baby);
        QVERIFY(!v.recordingLocally());

        // Repeated once per period while it records.
        QTRY_VERIFY_WITH_TIMEOUT(s.recordingElapsed() > std::chrono::milliseconds(1900), connectMs);
        QTRY_VERIFY_WITH_TIMEOUT(received.received.size() >= 4, connectMs);
        // The default of -1 makes a message without elapsedMs fail the check below instead of
        // passing as zero.
        const qint64 elapsedThen = received.received.last().payload->value("elapsedMs", qint64(-1));
        QVERIFY2(elapsedThen >= 600, qPrintable(QString::number(elapsedThen)));

        // A viewer joining late gets the state addressed to it and counts from the station's start.
        auto late = joinedViewer(*station, std::make_shared<FakeRecorderChannel>());
        QTRY_VERIFY_WITH_TIMEOUT(late->controller->recordingActive(), connectMs);
        // The station was already past 1900 ms when this viewer joined. A viewer counting from its
        // own arrival would begin near zero.
        QVERIFY2(late->controller->recordingElapsedMs() >= 1900, qPrintable(QString::number(late->controller->recordingElapsedMs())));

        QVERIFY(runTask(v.setRecording(false)));
        QVERIFY(!v.recordingActive());
        QTRY_VERIFY_WITH_TIMEOUT(!s.recordingActive(), connectMs);
        QTRY_VERIFY_WITH_TIMEOUT(!late->controller->recordingActive(), connectMs);
        // A missing "active" field reads as true here, so only a message that really says false
        // ends the wait.
        QTRY_COMPARE_WITH_TIMEOUT(received.received.last().payload->value("active", true), false, connectMs);
        const qsizetype afterStop = received.received.size();
        // 1500 ms spans two repeat periods, at 600 and 1200 ms, so a repeat left running after the
        // stop would raise the count.
        QTest::qWait(1500);
        QCOMPARE(received.received.size(), afterStop);
    }

    void aStationThatCannotRecordSaysWhy()
    {
        auto station = startedStation();
        auto viewer = joinedViewer(*station, std::make_shared<FakeRecorderChannel>());
        WebRtcController& v = *viewer->controller;
        waitForPicture(v);
        // The viewer's request succeeds as a request; the refusal comes back from the station
        // afterwards, so the error text is polled and not checked at once.
        QVERIFY(runTask(v.setRecording(true, RecordingQuality::medium, RecordingSink::baby)));
        QTRY_COMPARE_WITH_TIMEOUT(v.recordingErrorText(),
                                  QStringLiteral("Camera-station recording is only supported on Android/iOS"), connectMs);
        QVERIFY(!v.recordingActive());
        QVERIFY(!station->controller->recordingActive());
    }

    // The station is asked to record the moment the viewer shows its own recording stopped: the
    // station must already have heard of the stop, so its answer is its own reason, not "busy".
    void aStationAskedRightAfterALocalStopIsNoLongerBusy()
    {
        QTemporaryDir folder;
        auto station = startedStation();
        auto viewer = joinedViewer(*station, std::make_shared<FakeRecorderChannel>());
        WebRtcController& v = *viewer->controller;
        waitForPicture(v);
        QVERIFY(runTask(v.setRecording(true, RecordingQuality::medium, RecordingSink::parentLocal, folder.path())));
        QTRY_VERIFY_WITH_TIMEOUT(station->controller->recordingActive(), connectMs);

        // Set before the new request is made, because that request can change the controller again
        // and re-enter this slot; the flag keeps it to one request.
        bool asked = false;
        QObject::connect(&v, &WebRtcController::changed, &v, [&] {
            if (!asked && !v.recordingActive()) {
                asked = true;
                // The returned task is dropped on purpose: a QCoro task starts running when called
                // and carries on without being awaited. Waiting here would block inside the change
                // signal of the stop still in progress.
                v.setRecording(true, RecordingQuality::medium, RecordingSink::baby); // as a person's next tap
            }
        });
        QVERIFY(runTask(v.setRecording(false, std::nullopt, RecordingSink::parentLocal)));
        // Whatever error text arrives ends the wait, so an answer of "recording_busy" fails at the
        // comparison below and not by timing out.
        QTRY_VERIFY_WITH_TIMEOUT(asked && !v.recordingErrorText().isEmpty(), connectMs);
        QCOMPARE(v.recordingErrorText(), QStringLiteral("Camera-station recording is only supported on Android/iOS"));
    }

    // "recorder" chooses the channel built in localStartFailures. "folder" is passed literally,
    // except "dir", which is replaced by the temporary folder. "starts" is how many times "start"
    // must have reached the channel.
    void localStartFailures_data()
    {
        QTest::addColumn<QString>("recorder");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("starts");
        // Two spaces trim to nothing, so the start fails before the recorder is called.
        QTest::newRow("no folder") << "fake" << "  " << "No save folder selected" << 0;
        // The recorder accepts the start but takes no frame, so the start is tried three times
        // before the controller gives up.
        QTest::newRow("no frame ever") << "blind" << "dir" << "No video frames captured - is the camera stream live?" << 3;
        // There is no channel to count on in this row. Its zero matters when the case decides
        // below whether the station was told.
        QTest::newRow("no desktop recorder") << "none" << "dir" << "Desktop recorder unavailable" << 0;
        // One start and no more: a refusal for good must not be retried.
        QTest::newRow("refused for good") << "refusing" << "dir" << "path required" << 1;
    }
    void localStartFailures()
    {
        QFETCH(QString, recorder);
        QFETCH(QString, folder);
        QFETCH(QString, error);
        QFETCH(int, starts);
        QTemporaryDir dir;
        std::shared_ptr<FakeRecorderChannel> channel;
        if (recorder == "refusing")
            channel = std::make_shared<RefusingRecorderChannel>();
        else if (recorder != "none")
            channel = std::make_shared<FakeRecorderChannel>();
        // The channel exists here, since only "none" leaves it null. Turning every frame away
        // makes starts succeed while no picture is ever recorded.
        if (recorder == "blind")
            channel->acceptFrames = [](int) { return false; };

        auto station = startedStation();
        WebRtcController& s = *station->controller;
        auto viewer = joinedViewer(*station, channel);
        WebRtcController& v = *viewer->controller;
        waitForPicture(v);
        RecordingSignals atStation(s);

        const QString target = folder == "dir" ? dir.path() : folder;
        // A failed local start returns false, unlike a refusal by the station, and its error text
        // is ready when the task ends.
        QVERIFY(!runTask(v.setRecording(true, RecordingQuality::medium, RecordingSink::parentLocal, target)));
        QCOMPARE(v.recordingErrorText(), error);
        QVERIFY(!v.recordingActive());
        QVERIFY(!v.recordingLocally());
        if (channel)
            QCOMPARE(channel->count("start"), starts);
        // Failed attempts must leave no file behind in the chosen folder, not even after three
        // starts.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
        // Of the four rows, just "no folder" comes here. "none" also has zero starts, but there
        // the station is told of the failure, so it takes the other branch.
        if (starts == 0 && recorder != "none") {
            // Nothing was asked of the station either.
            QTest::qWait(300);
            QVERIFY(atStation.received.isEmpty());
        } else {
            // The station hears of the failure and records nothing for it.
            QTRY_VERIFY_WITH_TIMEOUT(!atStation.received.isEmpty(), connectMs);
            QCOMPARE(atStation.received.last().payload->value("error", ""), error.toStdString());
            // The default of true makes a message without "active" fail, so the failure has to be
            // reported as an explicit false.
            QCOMPARE(atStation.received.last().payload->value("active", true), false);
            QVERIFY(!s.recordingActive());
        }
    }

    void errorsClearThemselvesAndNeedAConnectedStation()
    {
        RecordingControlOptions options = fastRecording();
        // Short enough to see the error vanish within the 5000 ms waits below.
        options.errorClear = std::chrono::milliseconds(300);
        auto station = startedStation();
        // Not yet connected: nothing to ask.
        FakeMediaDevice alone(DeviceRole::parent, relay->endpoint(), std::nullopt, nullptr,
                         [options](WebRtcController::Dependencies& dependencies) { dependencies.recording = options; });
        // This viewer has not started a session, so the request fails on the spot with
        // "baby_not_connected" and no waiting is needed.
        QVERIFY(!runTask(alone.controller->setRecording(true, RecordingQuality::low, RecordingSink::baby)));
        QCOMPARE(alone.controller->recordingErrorText(), QStringLiteral("baby_not_connected"));
        QTRY_VERIFY_WITH_TIMEOUT(!alone.controller->recordingError(), 5000);

        // A connected viewer's own start errors clear the same way.
        auto viewer = joinedViewer(*station, std::make_shared<FakeRecorderChannel>(), options);
        WebRtcController& v = *viewer->controller;
        waitForPicture(v);
        // A null string counts as no folder, just like the blank one in localStartFailures.
        QVERIFY(!runTask(v.setRecording(true, RecordingQuality::low, RecordingSink::parentLocal, QString())));
        QCOMPARE(v.recordingErrorText(), QStringLiteral("No save folder selected"));
        QTRY_VERIFY_WITH_TIMEOUT(!v.recordingError(), 5000);
        // The error has already cleared itself; clearing it once more must change nothing.
        v.clearRecordingError();
        QVERIFY(!v.recordingError());
    }

    void theScreensDriveItThroughPropertiesAndInvokables()
    {
        QTemporaryDir folder;
        auto station = startedStation();
        auto viewer = joinedViewer(*station, std::make_shared<FakeRecorderChannel>());
        // Held as a plain QObject so that the calls below go by name through the meta-object, as
        // from QML. A renamed property or a method that is no longer invokable fails here at run
        // time, not when compiling.
        QObject& v = *viewer->controller;
        waitForPicture(*viewer->controller);
        // The arguments, as the three comparisons below show, are whether a start was asked for,
        // whether it succeeded, and the error text, empty on success.
        QSignalSpy finished(&v, SIGNAL(recordingRequestFinished(bool, bool, QString)));

        // A true result from invokeMethod says that the method was found and called, not that
        // recording began. The outcome comes with the finished signal, so each request is followed
        // by a wait for the next entry in the spy.
        QVERIFY(QMetaObject::invokeMethod(&v, "startRecording", Q_ARG(QString, "parentLocal"), Q_ARG(QString, "low"),
                                          Q_ARG(QString, QString())));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, connectMs);
        QCOMPARE(finished.at(0), (QVariantList{true, false, QStringLiteral("No save folder selected")}));
        QCOMPARE(v.property("recordingErrorText").toString(), QStringLiteral("No save folder selected"));
        QVERIFY(QMetaObject::invokeMethod(&v, "clearRecordingError"));
        QCOMPARE(v.property("recordingErrorText").toString(), QString());

        QVERIFY(QMetaObject::invokeMethod(&v, "startRecording", Q_ARG(QString, "parentLocal"), Q_ARG(QString, "low"),
                                          Q_ARG(QString, folder.path())));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, connectMs);
        QCOMPARE(finished.at(1), (QVariantList{true, true, QString()}));
        QVERIFY(v.property("recordingActive").toBool());
        QVERIFY(v.property("recordingLocally").toBool());
        QCOMPARE(v.property("recordingQualityName").toString(), QStringLiteral("low"));
        QCOMPARE(v.property("recordingSinkName").toString(), QStringLiteral("parentLocal"));
        QCOMPARE(v.property("recordingsFolder").toString(), folder.path());
        QVERIFY(v.property("recordingFile").toString().startsWith(folder.path()));
        QString remembered;
        // Taking a return value this way needs a direct call, which it is because the caller and
        // the controller share a thread.
        QVERIFY(QMetaObject::invokeMethod(&v, "loadRememberedRecordingsDirectory", Q_RETURN_ARG(QString, remembered)));
        QCOMPARE(remembered, folder.path());

        QVERIFY(QMetaObject::invokeMethod(&v, "stopRecording"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, connectMs);
        // A stop reports false as its first value and true as its second: not a start, and
        // successful.
        QCOMPARE(finished.at(2), (QVariantList{false, true, QString()}));
        QVERIFY(!v.property("recordingActive").toBool());
        QVERIFY(QFileInfo::exists(v.property("lastRecordingFile").toString()));
    }

    void disposingTheControllerFinishesTheFile()
    {
        QTemporaryDir folder;
        auto channel = std::make_shared<FakeRecorderChannel>();
        auto station = startedStation();
        auto viewer = joinedViewer(*station, channel);
        waitForPicture(*viewer->controller);
        QVERIFY(runTask(viewer->controller->setRecording(true, RecordingQuality::medium, RecordingSink::parentLocal,
                                                         folder.path())));
        QTRY_VERIFY_WITH_TIMEOUT(channel->frames > 3, connectMs);
        // Read now, because the controller that knows the path is gone by the time the file is
        // checked.
        const QString path = viewer->controller->recordingFile();
        // As the session provider ends a session: the engine lives on.
        viewer->controller.reset();
        // The destroyed controller cannot be awaited, so the stop is seen through the channel,
        // which this case also holds. The size check must follow it, since the file is complete
        // only after the stop.
        QTRY_COMPARE_WITH_TIMEOUT(channel->methods().last(), QStringLiteral("stop"), connectMs);
        QVERIFY(QFileInfo(path).size() >= 1024);
    }
};

// The application object is created before the test runs and outlives it, since signals, timers
// and the polling waits need its event loop. The exit code is the one from qExec, which is zero
// when every case passed.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    TestWebRtcControllerRecording test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_webrtc_controller_recording.moc"
