// The latest frame of a track as the screens and the detector read it: captures keep I420 and
// are turned into RGBA only when read, received video arrives as RGBA.

#include "frame_source.h"
#include "test_picture_ball.h"

#include <QGuiApplication>
#include <QtTest>

#include <gst/video/video.h>

using namespace nidora;
using namespace nidora::media;

namespace {

constexpr int width = 64, height = 48;

// An I420 (BT.601, studio range) frame: the left half `left`, the right half `right` (RGB).
GstPtr<GstSample> i420Sample(QRgb left, QRgb right)
{
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, width, height);
    gst_video_colorimetry_from_string(&info.colorimetry, "bt601");
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, info.size, nullptr);
    GstVideoFrame frame;
    gst_video_frame_map(&frame, &info, buffer, GST_MAP_WRITE);
    for (int plane = 0; plane < 3; ++plane) {
        auto* data = static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
        const int planeWidth = GST_VIDEO_FRAME_COMP_WIDTH(&frame, plane);
        for (int row = 0; row < GST_VIDEO_FRAME_COMP_HEIGHT(&frame, plane); ++row)
            for (int column = 0; column < planeWidth; ++column) {
                const BallColour c = ballColourOf(column < planeWidth / 2 ? left : right);
                data[row * stride + column] = plane == 0 ? c.y : plane == 1 ? c.u : c.v;
            }
    }
    gst_video_frame_unmap(&frame);
    GstPtr<GstCaps> caps = adoptGst(gst_video_info_to_caps(&info));
    GstPtr<GstSample> sample = adoptGst(gst_sample_new(buffer, caps.get(), nullptr, nullptr));
    gst_buffer_unref(buffer);
    return sample;
}

GstPtr<GstSample> rgbaSample(const QImage& picture)
{
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    GstBuffer* buffer = gst_buffer_new_memdup(rgba.constBits(), gsize(rgba.sizeInBytes()));
    GstPtr<GstCaps> caps = adoptGst(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", "width",
                                                        G_TYPE_INT, rgba.width(), "height", G_TYPE_INT,
                                                        rgba.height(), "framerate", GST_TYPE_FRACTION, 30, 1, nullptr));
    GstPtr<GstSample> sample = adoptGst(gst_sample_new(buffer, caps.get(), nullptr, nullptr));
    gst_buffer_unref(buffer);
    return sample;
}

bool near(QRgb actual, QRgb expected, int tolerance = 6)
{
    return std::abs(qRed(actual) - qRed(expected)) <= tolerance && std::abs(qGreen(actual) - qGreen(expected)) <= tolerance
           && std::abs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

QString describe(QRgb actual, QRgb expected)
{
    return QStringLiteral("got %1 wanted %2").arg(actual, 8, 16).arg(expected, 8, 16);
}

constexpr QRgb red = 0xffff0000, slate = 0xff1e3a5f, white = 0xfff0f0f0, green = 0xff3c8c3c;

} // namespace

class FrameSourceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { gst_init(nullptr, nullptr); }

    void capturedI420ReadsAsRgbaFullAndAveraged_data()
    {
        QTest::addColumn<QRgb>("left");
        QTest::addColumn<QRgb>("right");
        QTest::newRow("red | slate") << red << slate;
        QTest::newRow("white | green") << white << green;
    }
    void capturedI420ReadsAsRgbaFullAndAveraged()
    {
        QFETCH(QRgb, left);
        QFETCH(QRgb, right);
        auto source = std::make_shared<FrameSource>();
        QVERIFY(source->latestImage().isNull());
        QVERIFY(source->latestImageAveraged(QSize(2, 1)).isNull());
        source->push(i420Sample(left, right).get());
        QCOMPARE(source->size(), QSize(width, height));

        const QImage full = source->latestImage();
        QCOMPARE(full.size(), QSize(width, height));
        QCOMPARE(full.format(), QImage::Format_RGBA8888);
        QVERIFY2(near(full.pixel(4, 4), left), qPrintable(describe(full.pixel(4, 4), left)));
        QVERIFY2(near(full.pixel(width - 4, height - 4), right), qPrintable(describe(full.pixel(width - 4, height - 4), right)));

        // The detector's grid: one cell per half gives each half's colour.
        const QImage halves = source->latestImageAveraged(QSize(2, 1));
        QCOMPARE(halves.size(), QSize(2, 1));
        QVERIFY2(near(halves.pixel(0, 0), left), qPrintable(describe(halves.pixel(0, 0), left)));
        QVERIFY2(near(halves.pixel(1, 0), right), qPrintable(describe(halves.pixel(1, 0), right)));
    }

    // The converted picture is kept for repeated reads: it must follow each new frame.
    void eachNewFrameIsReadAfresh()
    {
        auto source = std::make_shared<FrameSource>();
        source->push(i420Sample(red, red).get());
        QVERIFY(near(source->latestImage().pixel(10, 10), red));
        QVERIFY(near(source->latestImage().pixel(10, 10), red));
        source->push(i420Sample(green, green).get());
        const QRgb now = source->latestImage().pixel(10, 10);
        QVERIFY2(near(now, green), qPrintable(describe(now, green)));
        QCOMPARE(source->count(), quint64(2));
    }

    void receivedRgbaReadsAsItCame()
    {
        QImage picture(width, height, QImage::Format_RGBA8888);
        picture.fill(QColor(slate));
        for (int row = 0; row < height / 2; ++row)
            for (int column = 0; column < width; ++column)
                picture.setPixelColor(column, row, QColor(white));
        auto source = std::make_shared<FrameSource>();
        source->push(rgbaSample(picture).get());
        QCOMPARE(source->latestImage(), picture);
        const QImage averaged = source->latestImageAveraged(QSize(1, 2));
        QCOMPARE(averaged.pixel(0, 0), white);
        QCOMPARE(averaged.pixel(0, 1), slate);
        // Larger than the frame: scaled up to the size asked.
        QCOMPARE(source->latestImageAveraged(QSize(width * 2, height)).size(), QSize(width * 2, height));
    }
};

QTEST_MAIN(FrameSourceTest)
#include "frame_source_test.moc"
