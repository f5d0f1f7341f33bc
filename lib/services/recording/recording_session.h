#pragma once

#include "models/device_role.h"
#include "models/signaling_message.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace nidora {

namespace media {
class MediaStreamTrack;
}

// What recording control needs of the live session it belongs to: who this device is, the
// pictures it can record, and the way to the other side.
class RecordingSession
{
public:
    virtual ~RecordingSession() = default;

    virtual DeviceRole role() const = 0;
    virtual QString ownPeerId() const = 0;
    virtual bool inRoom() const = 0;
    virtual bool isDesktopViewer() const = 0;
    // Viewer: a station is there to ask.
    virtual bool canReachStation() const = 0;
    virtual std::optional<QString> stationPeerId() = 0;
    // Viewer: the message comes from the station being watched.
    virtual bool isFromWatchedStation(const SignalingMessage& message) const = 0;

    // Station: its camera's video track; none before capture.
    virtual std::shared_ptr<media::MediaStreamTrack> cameraTrack() const = 0;
    // Viewer: the station's video as shown; none while nothing is shown.
    virtual std::shared_ptr<media::MediaStreamTrack> stationVideoTrack() const = 0;
    // Viewer: binds the station's video to its view again, so frames flow anew.
    virtual QCoro::Task<> rebindStationVideo() = 0;

    virtual QCoro::Task<> send(PeerSignalType type, std::optional<QString> to,
                               std::optional<nlohmann::ordered_json> payload) = 0;
    // A send nobody waits for: a failure is one debug line.
    virtual void sendDetached(PeerSignalType type, std::optional<QString> to,
                              std::optional<nlohmann::ordered_json> payload) = 0;

    // Taken before a wait: true afterwards while the session that asked is still the current one.
    virtual std::function<bool()> liveness() = 0;
    // The recording state the screens read has changed.
    virtual void changed() = 0;
    // Viewer: its own recording stopped by itself (a file could not be written); reports its
    // own failure.
    virtual QCoro::Task<> logRecordingStopped() = 0;
};

} // namespace nidora
