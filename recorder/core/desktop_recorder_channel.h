#pragma once

#include "core/channel_value.h"
#include "core/desktop_stream_recorder.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace nidora::recorder {

// The desktop recorder channel: "start", "appendPng" and "stop". One recording per
// "videoTrackId", so several cameras record at once into their own files; a call without that
// key addresses the recording started last. "stop" ends a recording and forgets it; a call that
// names a track with no recording is refused, a call without a name then gets the counts of the
// last recording stopped. "stop" with "nextSegment" true only closes the file: the recording
// stays, with its sound capture, for the "start" of its next file.
class DesktopRecorderChannel
{
public:
    explicit DesktopRecorderChannel(std::shared_ptr<RecorderBackend> backend);
    ~DesktopRecorderChannel(); // stops every recording

    // Never throws: bad input gives the channel's error codes or unchanged counts.
    ChannelReply handle(const std::string& method, const ChannelValue& argument);

private:
    ChannelReply start(const ChannelMap& arguments);
    ChannelReply appendPng(const ChannelMap& arguments);
    ChannelReply stop(const ChannelValue& argument);
    // The recording of the named track (the one started last when none is named), or none;
    // `take` also forgets it.
    std::shared_ptr<DesktopStreamRecorder> find(const std::string& namedTrack, bool take);
    ChannelReply noRecording(const std::string& namedTrack);

    std::shared_ptr<RecorderBackend> m_backend;
    std::mutex m_lock; // guards the fields below, not the recordings' work
    bool m_started = false;
    std::string m_lastStarted;
    RecorderCounts m_lastStopped;
    // Shared with calls in flight on other threads: a "stop" may forget a recording that an
    // "appendPng" is still writing to.
    std::map<std::string, std::shared_ptr<DesktopStreamRecorder>> m_recordings;
};

ChannelValue countsValue(const RecorderCounts& counts);

} // namespace nidora::recorder
