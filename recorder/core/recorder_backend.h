#pragma once

#include "core/audio_mixdown.h"
#include "core/picture.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nidora::recorder {

struct WriterSettings
{
    std::string path; // UTF-8, as the client sent it
    int width = 0;
    int height = 0;
    int stride = 0; // NV12 row stride of the frames handed in
    double fps = 8; // already clamped
    bool withAudio = false; // mono AAC, 48 kHz, from 16-bit PCM
};

// One open MP4 file. Times and durations in 100-ns units. Not thread-safe: the recorder calls
// it under its own lock.
class MediaWriter
{
public:
    virtual ~MediaWriter() = default;
    virtual bool writeVideo(const std::uint8_t* nv12, std::size_t size, std::int64_t time, std::int64_t duration) = 0;
    virtual bool writeAudio(const std::int16_t* samples, std::size_t count, std::int64_t time, std::int64_t duration) = 0;
    // Completes the file; the writer is not used afterwards.
    virtual bool finalize() = 0;
};

// What the default output device plays, captured in loopback. Used on the capture thread only.
class LoopbackSource
{
public:
    virtual ~LoopbackSource() = default;
    // The next captured packet, or nothing when none is waiting.
    virtual std::optional<LoopbackPacket> nextPacket() = 0;
};

// The platform side of the desktop recorder: decoding, encoding and capture.
class RecorderBackend
{
public:
    virtual ~RecorderBackend() = default;
    // Once per process, before the first writer; false when the media platform cannot start.
    virtual bool startup() = 0;
    // Every thread that calls into the backend calls this first.
    virtual void prepareThread() {}
    // A picture of acceptable size, or nothing when the bytes do not decode.
    virtual std::optional<BgraPicture> decodePng(const std::uint8_t* bytes, std::size_t length) = 0;
    // A writer that has begun writing, or nothing.
    virtual std::unique_ptr<MediaWriter> createWriter(const WriterSettings& settings) = 0;
    // A started loopback capture, or nothing when there is no output device to capture.
    virtual std::unique_ptr<LoopbackSource> openLoopback() = 0;
};

} // namespace nidora::recorder
