#pragma once

#include "platform/clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

namespace nidora {

struct MotionTimings
{
    std::chrono::milliseconds warmUp{12000}; // after a reset, frames are only learned
    std::chrono::milliseconds cooldown{20000}; // between two motion-started reports
    std::chrono::milliseconds hold{8000}; // from motion started to motion ended
};

// Watches the station's own picture: reduces each frame to a tiny gray grid and compares it with
// the previous one. Reports motion started (true) at most once per cooldown, and motion ended
// (false) a fixed hold later.
class MotionDetector : public QObject
{
    Q_OBJECT
public:
    using Timings = MotionTimings;

    static constexpr double threshold = 14.0; // mean gray difference, 0..255
    static constexpr int sampleWidth = 32;
    static constexpr int sampleHeight = 24;

    explicit MotionDetector(Timings timings = {}, Clock clock = &systemNow, QObject* parent = nullptr);

    // Forgets the reference frame and the cooldown and starts a new warm-up; reports nothing.
    void reset();
    // An encoded still (PNG or any format Qt reads). Never fails: errors are one debug line.
    QCoro::Task<> processPng(QByteArray bytes);
    // A raw frame, preferably already at the sampling size (anything else is scaled to it).
    void processImage(const QImage& frame);
    void dispose();

    bool active() const { return m_active; }
    bool busy() const { return m_busy; }
    const Timings& timings() const { return m_timings; }

    // Every fourth pixel of each row of the 32 × 24 frame as gray 0..255; nothing when empty.
    static std::optional<QList<int>> sampleGray(const QImage& frame);
    // The mean absolute difference of two sample lists of equal length.
    static double meanDifference(const QList<int>& samples, const QList<int>& previous);

Q_SIGNALS:
    void activeChanged(bool active);

private:
    void handleSamples(QList<int> samples);
    void trigger(const QDateTime& now);
    void endHold();

    Timings m_timings;
    Clock m_clock;
    std::optional<QList<int>> m_previousSamples;
    std::optional<QDateTime> m_warmUpStartedAt;
    std::optional<QDateTime> m_lastTriggerAt;
    bool m_active = false;
    QTimer m_holdTimer;
    bool m_busy = false;
    bool m_disposed = false;
};

} // namespace nidora
