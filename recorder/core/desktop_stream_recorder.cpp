/*
 * Turns PNG pictures into timed video frames of one file at a time, and adds loopback sound that a
 * second thread captures. appendPng decodes without the lock, then opens the writer and writes
 * under m_lock; the capture thread mixes packets down on its own and takes the lock to hand
 * samples over. Time comes from counting accepted frames, not from a clock, and silence keeps the
 * sound close to it. Methods ending in Locked need m_lock held, while join() needs it free,
 * because the capture thread takes that lock on its way out.
 */
#include "core/desktop_stream_recorder.h"

#include "core/nv12_converter.h"

#include <algorithm>
#include <chrono>

namespace nidora::recorder {

namespace {

constexpr std::uint8_t pngSignature[] = {0x89, 'P', 'N', 'G'};
// nextPacket() returns nothing instead of waiting, so the loop sleeps this long between drains.
constexpr auto capturePollInterval = std::chrono::milliseconds(8);

} // namespace

DesktopStreamRecorder::DesktopStreamRecorder(RecorderBackend& backend)
    : m_backend(backend)
{
}

DesktopStreamRecorder::~DesktopStreamRecorder()
{
    stop();
}

void DesktopStreamRecorder::start(const std::string& path, double fps, bool enableAudio)
{
    std::unique_ptr<CaptureThread> previous;
    {
        std::lock_guard lock(m_lock);
        if (m_active) {
            closeWriterLocked(false);
            // Only moved out here and joined after the block: the thread may be waiting for m_lock
            // in handlePacket or keepLoopback, so joining under the lock would deadlock.
            previous = std::move(m_audioThread);
            m_active = false;
            m_audioEnabled = false;
            // A start over an open file begins the next file of the same recording.
            m_keepLoopback = true;
        }
        m_stopRequested = true;
    }
    join(std::move(previous));

    std::lock_guard lock(m_lock);
    m_writer.reset();
    m_path = path;
    m_fps = clampFps(fps);
    // At 8 fps a frame lasts 1,250,000 ticks.
    m_frameDuration = frameDuration(m_fps);
    m_framesWritten = 0;
    m_audioWrites = 0;
    m_width = m_height = m_stride = 0;
    m_videoFrameIndex = 0;
    m_audioSamplesWritten = 0;
    m_audioEnabled = enableAudio;
    m_audibleWritten = false;
    m_active = true;
    m_writing = false;
    m_audioThreadStarted = false;
    // Stays true until startCaptureLocked clears it for a new thread.
    m_stopRequested = true;
}

RecorderCounts DesktopStreamRecorder::appendPng(const std::uint8_t* bytes, std::size_t length)
{
    {
        std::lock_guard lock(m_lock);
        if (!m_active || !bytes || length < 8 || !std::equal(std::begin(pngSignature), std::end(pngSignature), bytes))
            return countsLocked();
    }
    // Decoding is the slow part: outside the lock, so the capture thread keeps writing.
    std::optional<BgraPicture> picture = m_backend.decodePng(bytes, length);
    if (picture) {
        picture->width &= ~1;
        picture->height &= ~1;
    }

    std::lock_guard lock(m_lock);
    // m_active is tested again because stop() may have run during the decoding; the picture is
    // then dropped.
    if (m_active && picture && picture->width >= 2 && picture->height >= 2) {
        // If the file cannot be opened with sound, a second attempt opens it with video alone.
        // m_audioConfigured is then false, so no capture starts.
        if (!m_writer && !openWriterLocked(picture->width, picture->height, m_audioEnabled) && m_audioEnabled)
            openWriterLocked(picture->width, picture->height, false);
        if (m_writer) {
            writeFrameLocked(*picture);
            if (m_audioEnabled && !m_audioThreadStarted && m_audioConfigured && m_framesWritten > 2)
                startCaptureLocked();
        }
    }
    return countsLocked();
}

RecorderCounts DesktopStreamRecorder::stop(Sound sound)
{
    RecorderCounts result;
    std::unique_ptr<CaptureThread> thread;
    {
        std::lock_guard lock(m_lock);
        // Silence written by the later close changes neither value, and clearing m_audioEnabled in
        // this same block makes handlePacket refuse further packets.
        result = {m_framesWritten, m_audibleWritten || m_audioWrites > 0};
        thread = std::move(m_audioThread);
        m_audioEnabled = false;
        m_stopRequested = true;
        // Must be set before the join, since the capture thread reads it as it ends.
        m_keepLoopback = sound == Sound::keepForNextSegment;
    }
    join(std::move(thread));

    std::unique_ptr<LoopbackSource> released;
    {
        std::lock_guard lock(m_lock);
        closeWriterLocked(true);
        m_active = false;
        m_audioThreadStarted = false;
        // A source still kept here is one that no capture thread picked up for a later file.
        // Clearing the failure lets the next recording try to open the sound again.
        if (sound == Sound::release) {
            released = std::move(m_keptLoopback);
            m_loopbackFailed = false;
        }
    }
    // Closing the capture may wait for its sound server: outside the lock.
    released.reset();
    return result;
}

RecorderCounts DesktopStreamRecorder::countsLocked() const
{
    return {m_framesWritten, m_audibleWritten};
}

// The silence fill needs both the writer and m_audioConfigured, so these are cleared after it.
void DesktopStreamRecorder::closeWriterLocked(bool fillSilence)
{
    if (m_writer) {
        if (fillSilence)
            fillSilenceLocked();
        m_writer->finalize();
        m_writer.reset();
    }
    m_audioConfigured = false;
    m_writing = false;
    m_stride = 0;
}

bool DesktopStreamRecorder::openWriterLocked(int width, int height, bool withAudio)
{
    width &= ~1;
    height &= ~1;
    if (width <= 0 || height <= 0)
        return false;
    WriterSettings settings{m_path, width, height, nv12Stride(width), m_fps, withAudio && m_audioEnabled};
    m_writer = m_backend.createWriter(settings);
    if (!m_writer)
        return false;
    // Set only on success; later pictures of another size are scaled to these dimensions until the
    // file closes.
    m_width = width;
    m_height = height;
    m_stride = settings.stride;
    m_audioConfigured = settings.withAudio;
    m_writing = true;
    return true;
}

void DesktopStreamRecorder::writeFrameLocked(const BgraPicture& decoded)
{
    if (!m_writer || m_width < 2 || m_height < 2 || m_stride < m_width)
        return;
    const bool sameSize = decoded.width == m_width && decoded.height == m_height;
    BgraPicture scaled;
    if (!sameSize)
        scaled = scaleNearest(decoded, m_width, m_height);
    const BgraPicture& picture = sameSize ? decoded : scaled;
    // Same picture size every frame: the buffer is reused.
    m_nv12.resize(nv12Size(m_stride, m_height));
    convertToNv12(picture, m_stride, m_nv12.data());
    // The index moves on only after a successful write, so the next picture takes the time slot of
    // a refused one and the timeline has no hole.
    if (!m_writer->writeVideo(m_nv12.data(), m_nv12.size(), m_videoFrameIndex * m_frameDuration, m_frameDuration))
        return;
    ++m_videoFrameIndex;
    ++m_framesWritten;
    // At 8 fps a frame covers 6,000 samples. With no sound written, four frames reach 24,000,
    // which is still allowed, and the fifth makes 30,000 and triggers the fill.
    if (m_audioConfigured && audioSamplesForVideo(m_videoFrameIndex, m_frameDuration) - m_audioSamplesWritten > maxAudioLagSamples)
        fillSilenceLocked();
}

bool DesktopStreamRecorder::writeAudioLocked(const std::int16_t* samples, std::size_t count, bool audible, bool captured)
{
    if (!m_writer || !m_audioConfigured || count == 0)
        return false;
    const auto n = std::int64_t(count);
    // The start time is derived from the total sample count rather than by adding up durations, so
    // truncation does not accumulate. Silence and captured sound share this counter and therefore
    // never overlap.
    if (!m_writer->writeAudio(samples, count, audioTicks(m_audioSamplesWritten), audioTicks(n)))
        return false;
    m_audioSamplesWritten += n;
    if (captured)
        ++m_audioWrites;
    if (audible)
        m_audibleWritten = true;
    return true;
}

void DesktopStreamRecorder::fillSilenceLocked()
{
    if (!m_audioConfigured || !m_writer || m_videoFrameIndex <= 0)
        return;
    const std::int64_t target = audioSamplesForVideo(m_videoFrameIndex, m_frameDuration);
    static const std::vector<std::int16_t> silence(std::size_t(audioRate), 0);
    // A gap of 60,000 samples is written as 48,000 and then 12,000. A failed write must leave the
    // loop, because the counter would no longer move.
    while (m_audioSamplesWritten < target) {
        const auto piece = std::min<std::int64_t>(target - m_audioSamplesWritten, audioRate);
        if (!writeAudioLocked(silence.data(), std::size_t(piece), false, false))
            break;
    }
}

void DesktopStreamRecorder::startCaptureLocked()
{
    m_audioThreadStarted = true;
    // Cleared before the thread exists, or its loop could end at once.
    m_stopRequested = false;
    // start() and stop() took any earlier thread out and joined it.
    m_audioThread = std::make_unique<CaptureThread>();
    // Moving m_audioThread elsewhere does not move the object it owns, so this pointer holds until
    // join() destroys it.
    CaptureThread* self = m_audioThread.get();
    self->thread = std::thread([this, self] { captureLoop(self); });
}

void DesktopStreamRecorder::captureLoop(CaptureThread* self)
{
    m_backend.prepareThread();
    std::unique_ptr<LoopbackSource> source = acquireLoopback();
    // Without a source the thread ends, and the fill supplies silence for the file.
    if (!source)
        return;
    // The thread's own flag keeps it stopping even if a new capture has meanwhile cleared the
    // shared one.
    while (!m_stopRequested && !self->stop) {
        std::this_thread::sleep_for(capturePollInterval);
        while (!m_stopRequested && !self->stop) {
            std::optional<LoopbackPacket> packet = source->nextPacket();
            if (!packet)
                break;
            handlePacket(*packet);
        }
    }
    keepLoopback(std::move(source));
}

std::unique_ptr<LoopbackSource> DesktopStreamRecorder::acquireLoopback()
{
    {
        std::lock_guard lock(m_lock);
        if (m_keptLoopback)
            return std::move(m_keptLoopback);
        // Tried once for this recording: its files get silence rather than another attempt.
        if (m_loopbackFailed)
            return nullptr;
    }
    // Opened outside the lock, so pictures can be written meanwhile.
    std::unique_ptr<LoopbackSource> source = m_backend.openLoopback();
    std::lock_guard lock(m_lock);
    m_loopbackFailed = !source;
    return source;
}

void DesktopStreamRecorder::keepLoopback(std::unique_ptr<LoopbackSource> source)
{
    {
        std::lock_guard lock(m_lock);
        if (m_keepLoopback) {
            m_keptLoopback = std::move(source);
            return;
        }
    }
    source.reset();
}

void DesktopStreamRecorder::handlePacket(const LoopbackPacket& packet)
{
    if (packet.silent || packet.frames == 0 || packet.data.empty())
        return;
    std::vector<std::int16_t> mono = mixDownToMono(packet);
    if (mono.empty())
        return;
    if (packet.rate != audioRate)
        mono = resampleTo48k(mono, packet.rate);
    const bool audible = isAudible(mono);

    std::lock_guard lock(m_lock);
    if (!m_active || !m_writing || !m_audioEnabled || !m_audioConfigured)
        return;
    // Until a captured packet has been written, an audible one first pads the track up to the
    // video. After three frames at 8 fps it starts at sample 18,000 instead of at the track's
    // beginning.
    if (audible && m_audioWrites == 0 && m_videoFrameIndex > 0)
        fillSilenceLocked();
    writeAudioLocked(mono.data(), mono.size(), audible, true);
}

void DesktopStreamRecorder::join(std::unique_ptr<CaptureThread> thread)
{
    if (!thread)
        return;
    thread->stop = true;
    // Destroying a std::thread that is still joinable would terminate the process.
    if (thread->thread.joinable())
        thread->thread.join();
}

} // namespace nidora::recorder
