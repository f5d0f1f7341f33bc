#pragma once

#include "core/recorder_backend.h"

#include <gst/gst.h>

namespace nidora::recorder {

// What the default output plays: its monitor source (PulseAudio, or PipeWire's PulseAudio
// service), in the server's own sample format.
class PulseLoopbackSource : public LoopbackSource
{
public:
    static std::unique_ptr<PulseLoopbackSource> open();
    ~PulseLoopbackSource() override;

    std::optional<LoopbackPacket> nextPacket() override;

private:
    PulseLoopbackSource() = default;

    GstElement* pipeline = nullptr;
    GstElement* sink = nullptr;
};

} // namespace nidora::recorder
