#pragma once

#include "encoder_chain.h"
#include "frame_source.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <stdexcept>

namespace nidora::media {

// What a MediaStreamTrack is made of: a local capture or the receiving end of a peer connection.
class TrackBackend {
public:
    virtual ~TrackBackend() = default;

    virtual QString kind() const = 0;
    virtual bool isRemote() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual QVariantMap settings() const { return {}; }
    virtual std::shared_ptr<FrameSource> frames() const { return nullptr; }
    virtual double audioLevel() const { return 0.0; }
    virtual void stop() {}

    virtual void setTorch(bool) { throw std::runtime_error("Torch not available on this camera"); }
    virtual void applyConstraints(const QVariantMap&)
    {
        throw std::runtime_error("applyConstraints is not supported on this track");
    }
    virtual bool switchCamera() { throw std::runtime_error("switchCamera is not supported on this track"); }

    // Local capture only: the encoder for these settings (shared when one exists) and a live
    // retune of an encoder that only one sender uses.
    virtual std::shared_ptr<EncoderChain> encoder(const VideoEncoderSettings&) { return nullptr; }
    virtual bool retune(const std::shared_ptr<EncoderChain>&, const VideoEncoderSettings&) { return false; }
};

} // namespace nidora::media
