/*
 * Routes method calls to one recorder per track. A start creates or reuses the recorder, an append
 * looks it up, and a stop looks it up and removes it unless another segment follows. The lock
 * covers the map and the remembered values; handled calls use a recorder after releasing it,
 * through a shared pointer that keeps it alive. Exceptions become error replies.
 */
#include "core/desktop_recorder_channel.h"

#include "core/argument_readers.h"

#include <exception>

namespace nidora::recorder {

namespace {

const std::string trackKey = "videoTrackId";

ChannelReply mapRequired()
{
    return ChannelReply::error("bad_args", "map required");
}

// The track a call names, empty when it names none.
std::string trackOf(const ChannelValue& argument)
{
    // An argument that is not a map counts as naming no track, so a bare "stop" is valid.
    const auto* arguments = argument.get<ChannelMap>();
    return arguments ? readString(*arguments, trackKey) : std::string();
}

} // namespace

ChannelValue countsValue(const RecorderCounts& counts)
{
    ChannelMap map;
    map.emplace("frames", counts.frames);
    map.emplace("hasAudio", counts.hasAudio);
    return map;
}

DesktopRecorderChannel::DesktopRecorderChannel(std::shared_ptr<RecorderBackend> backend)
    : m_backend(std::move(backend))
{
}

DesktopRecorderChannel::~DesktopRecorderChannel()
{
    // Takes no lock, so no call may still be running when destruction begins.
    for (auto& [key, recorder] : m_recordings)
        recorder->stop();
}

ChannelReply DesktopRecorderChannel::handle(const std::string& method, const ChannelValue& argument)
{
    try {
        if (method == "start" || method == "appendPng") {
            const auto* arguments = argument.get<ChannelMap>();
            if (!arguments)
                return mapRequired();
            return method == "start" ? start(*arguments) : appendPng(*arguments);
        }
        if (method == "stop")
            return stop(argument);
        return ChannelReply::notImplemented();
    } catch (const std::exception& error) {
        // Out of memory for a picture or an encoder: the call fails, the host goes on.
        return ChannelReply::error("recorder_failed", error.what());
    }
}

ChannelReply DesktopRecorderChannel::start(const ChannelMap& arguments)
{
    const std::string path = readString(arguments, "path");
    // Refused before anything is stored, so a bad start leaves the recording started last as it
    // was.
    if (path.empty())
        return ChannelReply::error("bad_args", "path required");
    const double fps = readNumber(arguments, "fps", defaultFps);
    const bool enableAudio = readBool(arguments, "enableAudio", true);
    const std::string key = readString(arguments, trackKey);
    std::shared_ptr<DesktopStreamRecorder> recording;
    {
        std::lock_guard lock(m_lock);
        // Runs under the lock, so two starts cannot both initialise the backend. A failure leaves
        // the flag false and the next start tries again.
        if (!m_started)
            m_started = m_backend->startup();
        if (!m_started)
            return ChannelReply::error("start_failed", "Could not start desktop recorder");
        // A start without a name is filed under the empty key; remembering that key lets later
        // unnamed calls find it.
        m_lastStarted = key;
        auto& slot = m_recordings[key];
        // The slot is null only for a new key. After a stop with "nextSegment" the old recorder is
        // still here and is reused.
        if (!slot)
            slot = std::make_shared<DesktopStreamRecorder>(*m_backend);
        recording = slot;
    }
    // Done outside the lock, so starting one track does not hold up calls for others.
    recording->start(path, fps, enableAudio);
    ChannelMap result;
    result.emplace("hasAudioTrack", enableAudio);
    return ChannelReply::success(std::move(result));
}

ChannelReply DesktopRecorderChannel::appendPng(const ChannelMap& arguments)
{
    const ChannelBytes* bytes = readBytes(arguments, "bytes");
    if (!bytes || bytes->empty())
        return ChannelReply::error("bad_args", "bytes required");
    const std::string track = readString(arguments, trackKey);
    const std::shared_ptr<DesktopStreamRecorder> recording = find(track, false);
    if (!recording)
        return noRecording(track);
    return ChannelReply::success(countsValue(recording->appendPng(bytes->data(), bytes->size())));
}

ChannelReply DesktopRecorderChannel::stop(const ChannelValue& argument)
{
    const std::string track = trackOf(argument);
    const auto* arguments = argument.get<ChannelMap>();
    const bool nextSegment = arguments && readBool(*arguments, "nextSegment", false);
    // A segment's end keeps the recording (and its sound capture) for the start that follows.
    const std::shared_ptr<DesktopStreamRecorder> recording = find(track, !nextSegment);
    if (!recording)
        return noRecording(track);
    // Also unlocked, so with parallel stops m_lastStopped holds the counts of whichever stored
    // them last.
    const RecorderCounts counts
        = recording->stop(nextSegment ? DesktopStreamRecorder::Sound::keepForNextSegment : DesktopStreamRecorder::Sound::release);
    std::lock_guard lock(m_lock);
    m_lastStopped = counts;
    return ChannelReply::success(countsValue(counts));
}

std::shared_ptr<DesktopStreamRecorder> DesktopRecorderChannel::find(const std::string& namedTrack, bool take)
{
    std::lock_guard lock(m_lock);
    // If "a" then "b" were started and "b" was stopped, an unnamed call still looks for "b" and
    // finds nothing, though "a" is recording.
    const auto found = m_recordings.find(namedTrack.empty() ? m_lastStarted : namedTrack);
    if (found == m_recordings.end())
        return nullptr;
    // Copied before the erase, which destroys the map's own pointer.
    std::shared_ptr<DesktopStreamRecorder> recording = found->second;
    if (take)
        m_recordings.erase(found);
    return recording;
}

ChannelReply DesktopRecorderChannel::noRecording(const std::string& namedTrack)
{
    if (!namedTrack.empty())
        return ChannelReply::error("bad_args", "unknown videoTrackId");
    // Takes the lock itself, as find does, so neither may be called with it held: std::mutex is
    // not recursive.
    std::lock_guard lock(m_lock);
    // Repeating an unnamed stop therefore succeeds with the same counts; before the first stop
    // they are the defaults.
    return ChannelReply::success(countsValue(m_lastStopped));
}

} // namespace nidora::recorder
