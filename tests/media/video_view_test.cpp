// Renderers hand frames to code and to the screen; the view covers its box and mirrors.

#include "loopback_pair.h"

#include "media/video_renderer.h"
#include "media/video_view.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QtTest>

using namespace nidora::media;
using namespace nidora::media::testing;

namespace {

// Spread of gray values in a region: the stamp's black and white blocks give a large one,
// the plain test-pattern background a small one.
int graySpread(const QImage& image, QRect region)
{
    int lo = 255, hi = 0;
    for (int y = region.top(); y <= region.bottom(); y += 2)
        for (int x = region.left(); x <= region.right(); x += 2) {
            const int g = qGray(image.pixel(x, y));
            lo = qMin(lo, g);
            hi = qMax(hi, g);
        }
    return hi - lo;
}

} // namespace

class VideoViewTest : public QObject {
    Q_OBJECT
    std::unique_ptr<GstMediaEngine> engine;
    std::shared_ptr<MediaStream> stream;

private slots:
    void initTestCase()
    {
        MediaEngineOptions options = loopbackOptions();
        options.stampFrameCounter = true; // black/white blocks along the top-left edge
        engine = std::make_unique<GstMediaEngine>(options);
        stream = QCoro::waitFor(engine->getUserMedia({{"video", QVariantMap{{"width", 320}, {"height", 240}, {"frameRate", 15}}}}));
    }

    void coverSourceRect_data()
    {
        QTest::addColumn<QSizeF>("frame");
        QTest::addColumn<QSizeF>("box");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("wider frame, square box") << QSizeF(320, 240) << QSizeF(200, 200) << QRectF(40, 0, 240, 240);
        QTest::newRow("taller frame, wide box") << QSizeF(240, 320) << QSizeF(400, 100) << QRectF(0, 130, 240, 60);
        QTest::newRow("same aspect") << QSizeF(640, 360) << QSizeF(320, 180) << QRectF(0, 0, 640, 360);
        QTest::newRow("empty box") << QSizeF(640, 360) << QSizeF(0, 0) << QRectF(0, 0, 640, 360);
    }
    void coverSourceRect()
    {
        QFETCH(QSizeF, frame);
        QFETCH(QSizeF, box);
        QFETCH(QRectF, expected);
        QCOMPARE(VideoView::coverSourceRect(frame, box), expected);
    }

    void rendererDeliversFramesUntilCleared()
    {
        VideoRenderer renderer;
        QCoro::waitFor(renderer.initialize());
        QVERIFY(renderer.isInitialized());
        QSignalSpy frames(&renderer, &VideoRenderer::frameChanged);
        renderer.setSrcObject(stream);
        QCOMPARE(renderer.srcObject(), stream);
        QTRY_VERIFY_WITH_TIMEOUT(renderer.frameCount() > 3, 5000);
        QCOMPARE(renderer.videoSize(), QSize(320, 240));
        QCOMPARE(renderer.currentFrame().size(), QSize(320, 240));
        renderer.setSrcObject(nullptr);
        QVERIFY(renderer.currentFrame().isNull());
        const quint64 count = renderer.frameCount();
        QTest::qWait(300);
        QCOMPARE(renderer.frameCount(), count);
        renderer.dispose();
        renderer.setSrcObject(stream); // ignored once disposed
        QVERIFY(!renderer.srcObject());
    }

    void viewCoversItsBoxAndMirrors()
    {
        VideoRenderer renderer;
        QCoro::waitFor(renderer.initialize());
        renderer.setSrcObject(stream);
        QQuickWindow window;
        window.resize(200, 200);
        VideoView view(window.contentItem());
        view.setSize(QSizeF(200, 200));
        view.setRenderer(&renderer);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(renderer.frameCount() > 3, 5000);

        // The stamp occupies x 0..200 of 320 at the top; cover-crop shows x 40..280 of it.
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT(graySpread(shot = window.grabWindow(), QRect(10, 2, 40, 4)) > 100, 5000);
        QVERIFY2(graySpread(shot, QRect(160, 2, 30, 4)) < 60, "right edge should be plain background");
        view.setMirror(true);
        QTRY_VERIFY_WITH_TIMEOUT(graySpread(shot = window.grabWindow(), QRect(150, 2, 40, 4)) > 100, 5000);
        QVERIFY(graySpread(shot, QRect(10, 2, 30, 4)) < 60);
    }
};

int main(int argc, char** argv)
{
    // Under Xvfb (./test) the view renders with OpenGL like on screen; without a display it falls
    // back to the offscreen platform.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    VideoViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "video_view_test.moc"
