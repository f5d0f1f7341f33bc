#pragma once

#include "gst_ptr.h"
#include "track_backend.h"

#include <gst/gst.h>

#include <atomic>
#include <mutex>

namespace nidora::media {

// The receiving end of an m-line. The decoding branch behind it belongs to the peer
// connection's pipeline and is replaced when that pipeline is rebuilt (ICE restart); the track
// and its frame source stay.
class RemoteTrackBackend : public TrackBackend {
public:
    RemoteTrackBackend(QString kind, int mline);
    ~RemoteTrackBackend() override;

    QString kind() const override { return trackKind; }
    bool isRemote() const override { return true; }
    void setEnabled(bool enabled) override;
    std::shared_ptr<FrameSource> frames() const override { return frameSource; }
    double audioLevel() const override;
    QVariantMap settings() const override;

    int mline() const { return mlineIndex; }
    void attachVolume(GstElement* volume); // audio; nullptr detaches
    void setLevel(double value);

private:
    QString trackKind;
    int mlineIndex;
    std::shared_ptr<FrameSource> frameSource;
    std::mutex mutex;
    GstPtr<GstElement> volume;
    std::atomic<bool> on{true};
    std::atomic<double> level{0.0};
    std::atomic<qint64> levelAtMs{0};
};

} // namespace nidora::media
