#pragma once

#include "core/recorder_backend.h"

#include <nidora/gst_ptr.h>

#include <optional>
#include <string>

namespace nidora::recorder {

// What the default output plays: its monitor source (PulseAudio, or PipeWire's PulseAudio
// service), in the server's own sample format.
class PulseLoopbackSource : public LoopbackSource
{
public:
    // Call only after unreachableReason() found the server: pulsesrc that cannot connect
    // leaves its client thread and pipes behind for the rest of the process.
    static std::unique_ptr<PulseLoopbackSource> open();
    // Why no sound server can be reached, asked without a thread of its own; none when one answers.
    static std::optional<std::string> unreachableReason();
    ~PulseLoopbackSource() override;

    std::optional<LoopbackPacket> nextPacket() override;

private:
    PulseLoopbackSource() = default;

    GstPtr<GstElement> pipeline;
    GstPtr<GstElement> sink;
};

} // namespace nidora::recorder
