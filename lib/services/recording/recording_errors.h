#pragma once

#include <stdexcept>

namespace nidora {

// A recording start failed because the picture to record was not there yet; another attempt
// after the video is bound again may succeed.
class RecordingNotReadyError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The viewer has no picture of its station to record.
class NoRemoteVideoError : public RecordingNotReadyError
{
public:
    NoRemoteVideoError()
        : RecordingNotReadyError("No remote video")
    {
    }
};

// The segment recorder waited for a first frame in vain.
class NoVideoFramesError : public RecordingNotReadyError
{
public:
    NoVideoFramesError()
        : RecordingNotReadyError("No video frames captured - is the camera stream live?")
    {
    }
};

} // namespace nidora
