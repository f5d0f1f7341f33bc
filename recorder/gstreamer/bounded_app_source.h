#pragma once

#include <nidora/gst_ptr.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace nidora::recorder {

// An appsrc whose queue holds at most `maxBytes`: a push waits up to `maxWait` for the encoder to
// make room and is dropped (and counted) when it does not. A slow moment costs nothing; an
// encoder or a disk that stops keeping up costs frames instead of all memory. One buffer always
// fits into an empty queue, however large.
class BoundedAppSource
{
public:
    struct Limits
    {
        std::uint64_t maxBytes = 0;
        std::chrono::milliseconds maxWait{0};
    };

    // `appsrc` belongs to its pipeline; `label` names the queue in the log line.
    BoundedAppSource(GstElement* appsrc, std::string label, Limits limits);
    ~BoundedAppSource();
    BoundedAppSource(const BoundedAppSource&) = delete;
    BoundedAppSource& operator=(const BoundedAppSource&) = delete;

    // True when the source took the buffer.
    bool push(GstPtr<GstBuffer> buffer);
    void endOfStream();

    std::uint64_t dropped() const { return m_dropped; }
    std::uint64_t queuedBytes() const;

private:
    struct Room
    {
        std::mutex mutex;
        std::condition_variable freed;
    };

    bool waitForRoom(std::uint64_t size);

    GstElement* m_appsrc;
    std::string m_label;
    Limits m_limits;
    std::shared_ptr<Room> m_room = std::make_shared<Room>();
    GstPtr<GstPad> m_pad;
    gulong m_probe = 0;
    std::uint64_t m_dropped = 0;
};

} // namespace nidora::recorder
