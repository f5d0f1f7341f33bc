#pragma once

#include "core/media_timing.h"
#include "core/recorder_backend.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nidora::recorder {

struct RecorderCounts
{
    std::int32_t frames = 0;
    bool hasAudio = false;
};

// One recording: PNG stills in, H.264 video (and loopback sound as mono AAC) out into one MP4
// file at a time. Idle → armed ("start", no file yet) → writing (the first decodable picture
// fixes the frame size and opens the file) → writing with sound (after the third frame) → idle.
// Every method may be called from any thread; the capture thread is its own.
class DesktopStreamRecorder
{
public:
    // The audio track may trail the video by this much before silence fills the gap, so the
    // muxer can hand out fragments even while no sound is captured.
    static constexpr std::int64_t maxAudioLagSamples = audioRate / 2;

    explicit DesktopStreamRecorder(RecorderBackend& backend);
    ~DesktopStreamRecorder(); // stops, which finalizes an open file
    DesktopStreamRecorder(const DesktopStreamRecorder&) = delete;
    DesktopStreamRecorder& operator=(const DesktopStreamRecorder&) = delete;

    // Finalizes an open file and arms a new one; the file appears with the first picture.
    void start(const std::string& path, double fps, bool enableAudio);
    // Bytes that are not a decodable PNG change nothing.
    RecorderCounts appendPng(const std::uint8_t* bytes, std::size_t length);
    // Counts are reset only by the next start: a second stop repeats them. Ending a segment
    // keeps the loopback capture (or its failure) for the next file of the same recording, so
    // a recording opens the sound source once however many files it writes.
    enum class Sound { release, keepForNextSegment };
    RecorderCounts stop(Sound sound = Sound::release);

private:
    struct CaptureThread
    {
        std::atomic<bool> stop{false};
        std::thread thread;
    };

    RecorderCounts countsLocked() const;
    void closeWriterLocked(bool fillSilence);
    bool openWriterLocked(int width, int height, bool withAudio);
    void writeFrameLocked(const BgraPicture& picture);
    bool writeAudioLocked(const std::int16_t* samples, std::size_t count, bool audible, bool captured);
    void fillSilenceLocked();
    void startCaptureLocked();
    void captureLoop(CaptureThread* self);
    void handlePacket(const LoopbackPacket& packet);
    std::unique_ptr<LoopbackSource> acquireLoopback();
    void keepLoopback(std::unique_ptr<LoopbackSource> source);
    static void join(std::unique_ptr<CaptureThread> thread);

    RecorderBackend& m_backend;
    std::unique_ptr<CaptureThread> m_audioThread;
    mutable std::mutex m_lock;
    bool m_active = false;
    bool m_audioEnabled = false;
    bool m_audibleWritten = false;
    double m_fps = 8;
    std::int32_t m_framesWritten = 0;
    std::int32_t m_audioWrites = 0; // captured packets; silence fill is not counted
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    std::int64_t m_videoFrameIndex = 0;
    std::int64_t m_frameDuration = 0;
    std::int64_t m_audioSamplesWritten = 0;
    std::string m_path;
    std::unique_ptr<MediaWriter> m_writer;
    bool m_audioConfigured = false;
    bool m_writing = false;
    bool m_audioThreadStarted = false;
    std::atomic<bool> m_stopRequested{true};
    // Between the files of one recording: the open capture, or that opening it failed.
    bool m_keepLoopback = false;
    std::unique_ptr<LoopbackSource> m_keptLoopback;
    bool m_loopbackFailed = false;
    std::vector<std::uint8_t> m_nv12;
};

} // namespace nidora::recorder
