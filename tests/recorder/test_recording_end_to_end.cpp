// A viewer's recording from a live test-pattern track through the desktop recorder channel to
// a file that plays with picture and sound.
#include "media_file_probe.h"
#include "qt/desktop_recorder_method_channel.h"
#include "run_task.h"
#include "temp_preferences.h"

#include "gstreamer/gst_recorder_backend.h"
#include "services/recording/parent_local_recording_service.h"

#include <media/gst_media_engine.h>
#include <media/media_stream.h>
#include <media/media_stream_track.h>

#include <QTemporaryDir>
#include <QTest>

using namespace nidora;
using namespace std::chrono_literals;

class TestRecordingEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void cameraRecordsToAPlayableFile()
    {
        media::MediaEngineOptions options;
        options.playRemoteAudio = false;
        options.warmUpCertificate = false;
        media::GstMediaEngine engine(options);
        QVariantMap video{{"width", 320}, {"height", 240}, {"frameRate", 15}};
        QVariantMap constraints{{"audio", false}, {"video", video}};
        auto stream = QCoro::waitFor(engine.getUserMedia(constraints));
        auto track = stream->getVideoTracks().value(0);
        QVERIFY(track);

        QTemporaryDir dir;
        TempPreferences prefs;
        recorder::DesktopRecorderMethodChannel channel(std::make_shared<recorder::GstRecorderBackend>());
        ParentLocalRecordingService service(&channel, prefs.source());
        runTask(service.start(dir.path(), RecordingQuality::high, track));
        QTRY_VERIFY_WITH_TIMEOUT(service.framesWritten() >= 24 && service.hasAudio(), 15000);
        const std::optional<QString> path = runTask(service.stop());
        QVERIFY(path);
        const int frames = service.framesWritten();

        const MediaFileProbe probe = MediaFileProbe::of(*path);
        QVERIFY2(probe.video.size() == 1 && probe.audio.size() == 1, qPrintable(probe.raw));
        QCOMPARE(probe.video[0].codec, QStringLiteral("h264"));
        QCOMPARE(probe.video[0].width, 320);
        QCOMPARE(probe.video[0].height, 240);
        QCOMPARE(probe.video[0].packets, frames);
        QCOMPARE(probe.audio[0].codec, QStringLiteral("aac"));
        QCOMPARE(probe.audio[0].channels, 1);
        QVERIFY2(qAbs(probe.video[0].duration - frames / 8.0) < 0.3, qPrintable(probe.raw));
        QVERIFY(MediaFileProbe::maxVolume(*path) > -30);
    }
};

QTEST_MAIN(TestRecordingEndToEnd)
#include "test_recording_end_to_end.moc"
