/*
 * Reduces each frame to 192 gray samples and signals motion when they differ enough, on average,
 * from the previous frame's. Encoded stills and raw images meet in processImage(), which hands the
 * samples to handleSamples(); warm-up, threshold, running hold and cooldown must all let a frame
 * through before trigger() runs. The hold timer, not a still picture, ends the active period.
 */
#include "services/security/motion_detector.h"

#include <QBuffer>
#include <QImageReader>
#include <QLoggingCategory>

#include <cmath>

Q_LOGGING_CATEGORY(lcMotion, "nidora.motion")

namespace nidora {

namespace {

constexpr int minimumEncodedBytes = 32;

qint64 millisBetween(const QDateTime& from, const QDateTime& to)
{
    return from.msecsTo(to);
}

} // namespace

MotionDetector::MotionDetector(Timings timings, Clock clock, QObject* parent)
    : QObject(parent)
    , m_timings(timings)
    , m_clock(std::move(clock))
{
    m_holdTimer.setSingleShot(true);
    m_holdTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_holdTimer, &QTimer::timeout, this, &MotionDetector::endHold);
}

void MotionDetector::reset()
{
    // A hold that is running is dropped together with its timer, so no activeChanged(false)
    // follows for it.
    m_previousSamples.reset();
    m_warmUpStartedAt = m_clock();
    m_lastTriggerAt.reset();
    m_active = false;
    m_holdTimer.stop();
}

void MotionDetector::dispose()
{
    m_holdTimer.stop();
    m_disposed = true;
}

std::optional<QList<int>> MotionDetector::sampleGray(const QImage& frame)
{
    if (frame.isNull())
        return std::nullopt;
    // Fixing the size gives the same 192 samples (8 per row, 24 rows) for any frame size, so
    // consecutive lists stay comparable.
    QImage raster = frame.size() == QSize(sampleWidth, sampleHeight)
                        ? frame
                        : frame.scaled(sampleWidth, sampleHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (raster.format() != QImage::Format_RGBA8888)
        raster = raster.convertToFormat(QImage::Format_RGBA8888);
    QList<int> samples;
    samples.reserve(sampleWidth * sampleHeight / 4);
    for (int y = 0; y < raster.height(); ++y) {
        const uchar* row = raster.constScanLine(y);
        // Step 16 bytes through the packed raster: every fourth pixel, alpha ignored.
        for (int x = 0; x < raster.width(); x += 4) {
            const uchar* pixel = row + x * 4;
            // The weights add up to 100, so white stays 255, while pure red gives 30 * 255 / 100 =
            // 76.
            samples.append((30 * pixel[0] + 59 * pixel[1] + 11 * pixel[2]) / 100);
        }
    }
    if (samples.isEmpty())
        return std::nullopt;
    return samples;
}

double MotionDetector::meanDifference(const QList<int>& samples, const QList<int>& previous)
{
    double sum = 0;
    for (qsizetype i = 0; i < samples.size(); ++i)
        sum += std::abs(samples[i] - previous[i]);
    return sum / double(samples.size());
}

QCoro::Task<> MotionDetector::processPng(QByteArray bytes)
{
    if (m_busy || bytes.size() < minimumEncodedBytes || m_disposed)
        co_return;
    // Nothing here suspends, so the flag turns away a still passed in by an activeChanged listener
    // while processImage() runs.
    m_busy = true;
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    reader.setScaledSize(QSize(sampleWidth, sampleHeight));
    const QImage decoded = reader.read();
    if (decoded.isNull()) {
        qCDebug(lcMotion).noquote() << QStringLiteral("MotionDetector: ") + reader.errorString();
        m_busy = false;
        co_return;
    }
    processImage(decoded);
    m_busy = false;
}

void MotionDetector::processImage(const QImage& frame)
{
    if (m_disposed)
        return;
    auto samples = sampleGray(frame);
    if (samples)
        handleSamples(std::move(*samples));
}

void MotionDetector::handleSamples(QList<int> samples)
{
    const QDateTime now = m_clock();
    if (!m_warmUpStartedAt)
        m_warmUpStartedAt = now;
    if (millisBetween(*m_warmUpStartedAt, now) < m_timings.warmUp.count()) {
        m_previousSamples = std::move(samples);
        return;
    }
    // Always compare consecutive processed frames: each one is the next one's reference.
    const std::optional<QList<int>> previous = std::exchange(m_previousSamples, samples);
    if (!previous || previous->size() != samples.size())
        return;
    // With 192 samples the sum must reach 14 * 192 = 2688, for example 48 samples that each change
    // by 56.
    if (meanDifference(samples, *previous) < threshold)
        return;
    if (m_active)
        return;
    // Counted from the last start, not its end: by default the hold ends after 8 s and motion can
    // be reported again after 20 s.
    if (m_lastTriggerAt && millisBetween(*m_lastTriggerAt, now) < m_timings.cooldown.count())
        return;
    trigger(now);
}

void MotionDetector::trigger(const QDateTime& now)
{
    m_active = true;
    m_lastTriggerAt = now;
    Q_EMIT activeChanged(true);
    // A listener may have called dispose() during the signal, and the timer must then stay
    // stopped.
    if (m_disposed)
        return;
    m_holdTimer.start(m_timings.hold);
}

void MotionDetector::endHold()
{
    if (!m_active || m_disposed)
        return;
    m_active = false;
    Q_EMIT activeChanged(false);
}

} // namespace nidora
