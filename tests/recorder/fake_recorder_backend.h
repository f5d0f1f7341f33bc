/*
 * Lets the recorder core run in tests without an encoder, a PNG decoder or a sound device. The
 * core asks createWriter for a writer, which copies the frames and audio counts it gets into a
 * Writer log. The backend holds a shared reference to that log, so a test can read it after the
 * core has let the writer go. Sound takes the other direction: a test queues packets, and an open
 * loopback source takes them from the front of the same queue. One mutex guards the logs and the
 * queue against use from several threads.
 */
#pragma once

#include "core/recorder_backend.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

// A backend that records what the core asks of it. Its "PNG" is the signature followed by
// width and height (two 32-bit numbers) and one BGRA colour for every pixel.
struct FakeRecorderBackend : nidora::recorder::RecorderBackend
{
    struct Writer
    {
        nidora::recorder::WriterSettings settings;
        std::vector<std::vector<std::uint8_t>> frames;
        std::vector<std::int64_t> frameTimes;
        std::int64_t audioSamples = 0;
        std::int64_t nextAudioTime = 0;
        // Once false it stays false, because writeAudio combines it with each new check. The first
        // block has to start at time 0.
        bool audioTimesContinuous = true;
        bool finalized = false;
    };

    struct FakeWriter : nidora::recorder::MediaWriter
    {
        FakeWriter(std::shared_ptr<Writer> log, std::mutex& lock)
            : log(std::move(log))
            , lock(lock)
        {
        }
        bool writeVideo(const std::uint8_t* nv12, std::size_t size, std::int64_t time, std::int64_t) override
        {
            std::lock_guard guard(lock);
            log->frames.emplace_back(nv12, nv12 + size);
            log->frameTimes.push_back(time);
            return true;
        }
        bool writeAudio(const std::int16_t*, std::size_t count, std::int64_t time, std::int64_t duration) override
        {
            std::lock_guard guard(lock);
            // The check comes before nextAudioTime is moved on, so a block is compared with the
            // end of the one before it.
            log->audioTimesContinuous = log->audioTimesContinuous && time == log->nextAudioTime;
            log->nextAudioTime = time + duration;
            log->audioSamples += std::int64_t(count);
            return true;
        }
        bool finalize() override
        {
            std::lock_guard guard(lock);
            log->finalized = true;
            return true;
        }
        std::shared_ptr<Writer> log;
        // Borrowed from the backend, which therefore has to outlive its writers. The same holds
        // for the owner reference in FakeLoopback.
        std::mutex& lock;
    };

    struct FakeLoopback : nidora::recorder::LoopbackSource
    {
        explicit FakeLoopback(FakeRecorderBackend& owner)
            : owner(owner)
        {
            ++owner.openLoopbacks;
        }
        ~FakeLoopback() override { --owner.openLoopbacks; }
        std::optional<nidora::recorder::LoopbackPacket> nextPacket() override
        {
            std::lock_guard guard(owner.lock);
            if (owner.packets.empty())
                return std::nullopt;
            auto packet = owner.packets.front();
            owner.packets.pop_front();
            return packet;
        }
        FakeRecorderBackend& owner;
    };

    // Makes 20 bytes: the signature in 0..7, then width at 8, height at 12 and colour at 16, in
    // the machine's own byte order, just as decodePng copies them back.
    static std::vector<std::uint8_t> png(std::uint32_t width, std::uint32_t height, std::uint32_t bgra = 0xff808080)
    {
        std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
        for (std::uint32_t value : {width, height, bgra})
            bytes.insert(bytes.end(), reinterpret_cast<std::uint8_t*>(&value), reinterpret_cast<std::uint8_t*>(&value) + 4);
        return bytes;
    }

    bool startup() override { return startupWorks; }

    std::optional<nidora::recorder::BgraPicture> decodePng(const std::uint8_t* bytes, std::size_t length) override
    {
        std::lock_guard guard(lock);
        // Counted before the checks below, so a test can tell a picture the decoder refused from
        // one that never got this far.
        ++decodes;
        if (length < 20)
            return std::nullopt;
        std::uint32_t width, height, bgra;
        std::memcpy(&width, bytes + 8, 4);
        std::memcpy(&height, bytes + 12, 4);
        std::memcpy(&bgra, bytes + 16, 4);
        // Checked before the pixels are allocated: 100,000 × 100,000 pixels would take 40 GB.
        if (!nidora::recorder::acceptablePictureSize(width, height))
            return std::nullopt;
        nidora::recorder::BgraPicture picture{int(width), int(height), std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
        for (std::size_t i = 0; i < picture.pixels.size(); i += 4)
            std::memcpy(&picture.pixels[i], &bgra, 4);
        return picture;
    }

    std::unique_ptr<nidora::recorder::MediaWriter> createWriter(const nidora::recorder::WriterSettings& settings) override
    {
        std::lock_guard guard(lock);
        // Refused requests are logged too, so attempts can be longer than writers.
        attempts.push_back(settings);
        if (settings.path.find("unwritable") != std::string::npos || (settings.withAudio && !audioEncoderWorks))
            return nullptr;
        auto log = std::make_shared<Writer>();
        log->settings = settings;
        writers.push_back(log);
        return std::make_unique<FakeWriter>(log, lock);
    }

    std::unique_ptr<nidora::recorder::LoopbackSource> openLoopback() override
    {
        std::lock_guard guard(lock);
        ++loopbackOpens;
        if (!loopbackWorks)
            return nullptr;
        return std::make_unique<FakeLoopback>(*this);
    }

    void queuePacket(nidora::recorder::LoopbackPacket packet)
    {
        std::lock_guard guard(lock);
        packets.push_back(std::move(packet));
    }
    std::size_t pendingPackets()
    {
        std::lock_guard guard(lock);
        return packets.size();
    }

    std::mutex lock;
    bool startupWorks = true;
    bool audioEncoderWorks = true;
    bool loopbackWorks = true;
    int decodes = 0;
    int loopbackOpens = 0;
    std::atomic<int> openLoopbacks = 0; // opened and not yet closed
    std::vector<nidora::recorder::WriterSettings> attempts;
    std::vector<std::shared_ptr<Writer>> writers;
    std::deque<nidora::recorder::LoopbackPacket> packets;
};
