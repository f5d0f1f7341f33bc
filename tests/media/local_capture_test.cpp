// Local capture with the test sources: what getUserMedia gives, frame capture at a requested
// size, and the controls the station uses (camera switch, torch, constraints, motion and loud
// sound injection, disabling).

#include "loopback_pair.h"
#include "test_picture_ball.h"
#include "test_picture_clock.h"

#include <QGuiApplication>
#include <QImage>
#include <QtTest>

using namespace nidora::media;
using namespace nidora::media::testing;

namespace {

// Gray samples of a frame scaled to 32x24, the way the motion detector looks at it.
QList<int> graySamples(const QByteArray& png)
{
    const QImage image = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGBA8888);
    QList<int> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); x += 4) {
            const QColor c = image.pixelColor(x, y);
            out << (30 * c.red() + 59 * c.green() + 11 * c.blue()) / 100;
        }
    return out;
}

double meanDifference(const QList<int>& a, const QList<int>& b)
{
    if (a.size() != b.size() || a.isEmpty())
        return -1;
    double sum = 0;
    for (int i = 0; i < a.size(); ++i)
        sum += qAbs(a[i] - b[i]);
    return sum / a.size();
}

QByteArray capture(MediaStreamTrack& track, QSize size = {32, 24})
{
    return QCoro::waitFor(track.captureFrame(size));
}

QList<int> settledSamples(MediaStreamTrack& track)
{
    // A property change shows from the next frame on: wait for a few new frames.
    const quint64 start = track.frameCount();
    QDeadlineTimer deadline(5000);
    while (track.frameCount() < start + 3 && !deadline.hasExpired())
        QTest::qWait(20);
    return graySamples(capture(track));
}

} // namespace

class LocalCaptureTest : public QObject {
    Q_OBJECT
    std::unique_ptr<GstMediaEngine> engine;
    std::shared_ptr<MediaStream> stream;
    std::shared_ptr<MediaStreamTrack> video, audio;

private slots:
    void initTestCase()
    {
        engine = std::make_unique<GstMediaEngine>(loopbackOptions());
        stream = QCoro::waitFor(engine->getUserMedia(
            {{"audio", QVariantMap{{"echoCancellation", true}}},
             {"video", QVariantMap{{"facingMode", "environment"},
                                   {"width", QVariantMap{{"ideal", 320}}},
                                   {"height", QVariantMap{{"ideal", 240}}},
                                   {"frameRate", QVariantMap{{"ideal", 15}, {"max", 15}}}}}}));
        video = stream->getVideoTracks().value(0);
        audio = stream->getAudioTracks().value(0);
        QVERIFY(video && audio);
    }

    void streamHasOneTrackOfEachKind()
    {
        QCOMPARE(stream->getTracks().size(), 2);
        QCOMPARE(video->kind(), QString("video"));
        QCOMPARE(audio->kind(), QString("audio"));
        QVERIFY(video->id() != audio->id());
        QVERIFY(!video->isRemote());
        QVERIFY(video->enabled() && audio->enabled());
        const QVariantMap settings = video->getSettings();
        QCOMPARE(settings.value("width").toInt(), 320);
        QCOMPARE(settings.value("height").toInt(), 240);
        QCOMPARE(settings.value("frameRate").toInt(), 15);
        QCOMPARE(settings.value("facingMode").toString(), QString("environment"));
    }

    void constraintsTableForGetUserMedia_data()
    {
        QTest::addColumn<QVariantMap>("constraints");
        QTest::addColumn<int>("audioTracks");
        QTest::addColumn<int>("videoTracks");
        QTest::addColumn<bool>("fails");
        QTest::newRow("microphone only") << QVariantMap{{"audio", QVariantMap{{"autoGainControl", true}}}, {"video", false}} << 1 << 0 << false;
        QTest::newRow("camera only, exact size") << QVariantMap{{"video", QVariantMap{{"width", QVariantMap{{"exact", 160}}}, {"height", 120}}}} << 0 << 1 << false;
        QTest::newRow("nothing asked") << QVariantMap{{"audio", false}, {"video", false}} << 0 << 0 << true;
        QTest::newRow("empty map") << QVariantMap{} << 0 << 0 << true;
    }
    void constraintsTableForGetUserMedia()
    {
        QFETCH(QVariantMap, constraints);
        QFETCH(int, audioTracks);
        QFETCH(int, videoTracks);
        QFETCH(bool, fails);
        if (fails) {
            QVERIFY(!QCoro::waitFor(failureOf(engine->getUserMedia(constraints))).isEmpty());
            return;
        }
        auto s = QCoro::waitFor(engine->getUserMedia(constraints));
        QCOMPARE(s->getAudioTracks().size(), audioTracks);
        QCOMPARE(s->getVideoTracks().size(), videoTracks);
        s->dispose();
        QVERIFY(s->getTracks().isEmpty());
    }

    void captureFrameGivesPngAtTheRequestedSize_data()
    {
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("motion sample") << QSize(32, 24) << QSize(32, 24);
        QTest::newRow("upscaled, aspect not kept") << QSize(640, 200) << QSize(640, 200);
        QTest::newRow("own size") << QSize() << QSize(320, 240);
    }
    void captureFrameGivesPngAtTheRequestedSize()
    {
        QFETCH(QSize, requested);
        QFETCH(QSize, expected);
        const QByteArray png = capture(*video, requested);
        QVERIFY(png.startsWith("\x89PNG"));
        QCOMPARE(QImage::fromData(png, "PNG").size(), expected);
        QVERIFY(!QCoro::waitFor(failureOf(audio->captureFrame({32, 24}))).isEmpty());
    }

    void smallFrameIsTheAverageOfItsArea()
    {
        QTRY_VERIFY_WITH_TIMEOUT(video->frameCount() > 0, 5000);
        const QImage full = video->currentFrame();
        const QImage small = video->currentFrame(QSize(32, 24));
        QCOMPARE(small.size(), QSize(32, 24));
        QCOMPARE(small.format(), QImage::Format_RGBA8888);
        // Against an exact box average of the same (or the next) frame: a moving ball may differ.
        const QImage reference = full.scaled(32, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        double difference = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x)
                difference += std::abs(qGray(small.pixel(x, y)) - qGray(reference.pixel(x, y)));
        difference /= 32 * 24;
        QVERIFY2(difference < 8.0, qPrintable(QString::number(difference)));
        // A larger size than the frame still gives that size; an empty one the frame itself.
        QCOMPARE(video->currentFrame(full.size() * 2).size(), full.size() * 2);
        QCOMPARE(video->currentFrame(QSize()).size(), full.size());
        QVERIFY(audio->currentFrame(QSize(32, 24)).isNull());
    }

    void testPatternMovesButStaysBelowTheMotionThreshold()
    {
        const QList<int> a = graySamples(capture(*video));
        QTest::qWait(600);
        const QList<int> b = settledSamples(*video);
        QVERIFY(a != b); // the ball moves
        QVERIFY2(meanDifference(a, b) < 14.0, qPrintable(QString::number(meanDifference(a, b))));
    }

    // The clock sits in the middle third of the width and the middle half of the height, so a
    // portrait pane's cover crop of a landscape picture keeps it; each second paints differently.
    void theTestPictureClockSurvivesTheCropAndTicks()
    {
        const int width = 1280, height = 720;
        const auto paint = [&](int second) {
            QByteArray y(width * height, char(100)), u(width * height / 4, char(90)), v(width * height / 4, char(90));
            std::tm time{};
            time.tm_hour = 21;
            time.tm_min = 5;
            time.tm_sec = second;
            paintTestPictureClock({reinterpret_cast<std::uint8_t*>(y.data()), width, reinterpret_cast<std::uint8_t*>(u.data()),
                                   reinterpret_cast<std::uint8_t*>(v.data()), width / 2, width, height},
                                  time);
            return y;
        };
        const QByteArray first = paint(7);
        QRect painted;
        int textPixels = 0;
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column) {
                const auto luma = quint8(first[row * width + column]);
                if (luma != 100)
                    painted |= QRect(column, row, 1, 1);
                textPixels += luma > 200;
            }
        QVERIFY(textPixels > 1000); // large enough to read
        QVERIFY2(QRect(width / 3, height / 4, width / 3, height / 2).contains(painted),
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(painted.x()).arg(painted.y()).arg(painted.width()).arg(painted.height())));
        QVERIFY(paint(8) != first);
        QCOMPARE(paint(7), first);
    }

    // The ball reaches every edge of odd-sized frames over its path without painting past a
    // plane, and it does move.
    void theTestPictureBallStaysInsideItsFrame()
    {
        const int width = 161, height = 91, chromaWidth = 81, chromaHeight = 46;
        const int guard = 64;
        QByteArray y(width * height + guard, char(100)), u(chromaWidth * chromaHeight + guard, char(90)),
            v(chromaWidth * chromaHeight + guard, char(90));
        const I420Planes planes{reinterpret_cast<std::uint8_t*>(y.data()), width, reinterpret_cast<std::uint8_t*>(u.data()),
                                reinterpret_cast<std::uint8_t*>(v.data()), chromaWidth, width, height};
        const BallColour colour = ballColourOf(0xfff0f0f0);
        QRect reached;
        QByteArray previous;
        int moves = 0;
        for (double seconds = 0; seconds < 12; seconds += 0.05) {
            std::fill_n(y.data(), width * height, char(100));
            paintTestPictureBall(planes, seconds, colour);
            for (int i = 0; i < width * height; ++i)
                if (quint8(y[i]) == colour.y)
                    reached |= QRect(i % width, i / width, 1, 1);
            moves += previous.isEmpty() || y != previous ? 1 : 0;
            previous = y;
        }
        QCOMPARE(reached, QRect(0, 0, width, height));
        QVERIFY(moves > 200);
        QCOMPARE(y.right(guard), QByteArray(guard, char(100)));
        QCOMPARE(u.right(guard), QByteArray(guard, char(90)));
        QCOMPARE(v.right(guard), QByteArray(guard, char(90)));
    }

    void injectedMotionIsASceneChange()
    {
        const QList<int> before = settledSamples(*video);
        engine->injectMotion();
        const QList<int> after = settledSamples(*video);
        QVERIFY2(meanDifference(before, after) >= 14.0, qPrintable(QString::number(meanDifference(before, after))));
    }

    void switchCameraChangesThePictureVisibly()
    {
        const QList<int> rear = settledSamples(*video);
        QCOMPARE(QCoro::waitFor(video->switchCamera()), true);
        QCOMPARE(video->getSettings().value("facingMode").toString(), QString("user"));
        const QList<int> front = settledSamples(*video);
        QVERIFY2(meanDifference(rear, front) >= 14.0, qPrintable(QString::number(meanDifference(rear, front))));
        QCOMPARE(QCoro::waitFor(video->switchCamera()), false);
        QCOMPARE(video->getSettings().value("facingMode").toString(), QString("environment"));
    }

    void torchFailsWithoutATorch()
    {
        QVERIFY(!QCoro::waitFor(failureOf(video->setTorch(true))).isEmpty());
        QVERIFY(!QCoro::waitFor(failureOf(audio->setTorch(true))).isEmpty());
    }

    void applyConstraintsResizesTheCapture()
    {
        QCoro::waitFor(video->applyConstraints({{"width", 160}, {"height", QVariantMap{{"ideal", 120}}}, {"frameRate", 10}}));
        QTRY_COMPARE_WITH_TIMEOUT(video->currentFrame().size(), QSize(160, 120), 5000);
        QCOMPARE(video->getSettings().value("frameRate").toInt(), 10);
        QVERIFY(!QCoro::waitFor(failureOf(video->applyConstraints({{"width", 0}}))).isEmpty());
        QCoro::waitFor(video->applyConstraints({{"width", 320}, {"height", 240}, {"frameRate", 15}}));
        QTRY_COMPARE_WITH_TIMEOUT(video->currentFrame().size(), QSize(320, 240), 5000);
    }

    void disabledVideoIsBlack()
    {
        video->setEnabled(false);
        QList<int> samples = settledSamples(*video);
        QVERIFY(*std::max_element(samples.begin(), samples.end()) < 24);
        video->setEnabled(true);
        samples = settledSamples(*video);
        QVERIFY(*std::max_element(samples.begin(), samples.end()) > 100);
    }

    void loudSoundRaisesTheLevel()
    {
        QTRY_VERIFY_WITH_TIMEOUT(audio->audioLevel() > 0.005, 3000);
        QVERIFY(audio->audioLevel() < 0.072);
        engine->setLoudSound(true);
        QTRY_VERIFY_WITH_TIMEOUT(audio->audioLevel() > 0.3, 3000);
        engine->setLoudSound(false);
        QTRY_VERIFY_WITH_TIMEOUT(audio->audioLevel() < 0.072, 3000);
    }

    void stoppedTrackEnds()
    {
        QSignalSpy ended(video.get(), &MediaStreamTrack::ended);
        stream->dispose();
        QCOMPARE(ended.size(), 1);
        QVERIFY(video->isEnded());
        QVERIFY(!QCoro::waitFor(failureOf(video->captureFrame({32, 24}))).isEmpty());
        // Engine-wide changes still reach the ended (but held) captures: their pipelines are gone.
        engine->injectMotion();
        engine->setLoudSound(true);
        QCoro::waitFor(engine->setDeviceMicrophoneMute(true));
        engine->setLoudSound(false);
    }
};

QTEST_MAIN(LocalCaptureTest)
#include "local_capture_test.moc"
