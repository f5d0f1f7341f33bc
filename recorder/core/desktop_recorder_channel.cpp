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
    if (path.empty())
        return ChannelReply::error("bad_args", "path required");
    const double fps = readNumber(arguments, "fps", defaultFps);
    const bool enableAudio = readBool(arguments, "enableAudio", true);
    const std::string key = readString(arguments, trackKey);
    {
        std::lock_guard lock(m_lock);
        if (!m_started)
            m_started = m_backend->startup();
        if (!m_started)
            return ChannelReply::error("start_failed", "Could not start desktop recorder");
        m_lastStarted = key;
    }
    recording(key).start(path, fps, enableAudio);
    ChannelMap result;
    result.emplace("hasAudioTrack", enableAudio);
    return ChannelReply::success(std::move(result));
}

ChannelReply DesktopRecorderChannel::appendPng(const ChannelMap& arguments)
{
    const ChannelBytes* bytes = readBytes(arguments, "bytes");
    if (!bytes || bytes->empty())
        return ChannelReply::error("bad_args", "bytes required");
    const std::string key = keyOf(arguments);
    return ChannelReply::success(countsValue(recording(key).appendPng(bytes->data(), bytes->size())));
}

ChannelReply DesktopRecorderChannel::stop(const ChannelValue& argument)
{
    return ChannelReply::success(countsValue(recording(keyOf(argument)).stop()));
}

std::string DesktopRecorderChannel::keyOf(const ChannelValue& argument)
{
    const auto* arguments = argument.get<ChannelMap>();
    std::string key = arguments ? readString(*arguments, trackKey) : std::string();
    if (!key.empty())
        return key;
    std::lock_guard lock(m_lock);
    return m_lastStarted;
}

DesktopStreamRecorder& DesktopRecorderChannel::recording(const std::string& key)
{
    std::lock_guard lock(m_lock);
    auto& slot = m_recordings[key];
    if (!slot)
        slot = std::make_unique<DesktopStreamRecorder>(*m_backend);
    return *slot;
}

} // namespace nidora::recorder
