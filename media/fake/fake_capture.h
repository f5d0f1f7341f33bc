#pragma once

#include "frame_source.h"
#include "track_backend.h"

#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>

namespace nidora::media {

class FakeMediaEngine;

// One fake track: a local capture showing its engine's picture and level, or the receiving end
// of a fake link showing what the sending capture shows.
class FakeCapture : public TrackBackend {
public:
    FakeCapture(QString kind, FakeMediaEngine* engine);
    // A received track, showing what `origin` sends.
    FakeCapture(QString kind, FakeMediaEngine* engine, std::weak_ptr<FakeCapture> origin);

    QString kind() const override { return m_kind; }
    bool isRemote() const override { return m_received; }
    void setEnabled(bool enabled) override;
    QVariantMap settings() const override;
    std::shared_ptr<FrameSource> frames() const override { return m_frames; }
    double audioLevel() const override;
    void stop() override { m_ended = true; }
    void applyConstraints(const QVariantMap& constraints) override;
    bool switchCamera() override;

    bool ended() const { return m_ended; }
    // A received track shows its origin's picture only while the link carries media.
    void setLinkUp(bool up) { m_linkUp = up; }
    // The next frame: the engine's picture, or the origin's latest.
    void pumpFrame();

private:
    QString m_kind;
    QPointer<FakeMediaEngine> m_engine;
    std::weak_ptr<FakeCapture> m_origin;
    bool m_received = false;
    std::shared_ptr<FrameSource> m_frames;
    bool m_enabled = true;
    bool m_ended = false;
    bool m_linkUp = false;
    bool m_front = false;
    int m_width = 320;
    int m_height = 180;
    int m_frameRate = 15;
};

} // namespace nidora::media
