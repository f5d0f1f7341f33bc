#pragma once

#include "alarm_tone.h"
#include "media/media_engine_options.h"

#include <QList>
#include <memory>
#include <mutex>

namespace nidora::media {

class LocalVideoCapture;
class LocalAudioCapture;

// Engine-wide state that captures and peer connections consult.
class EngineShared {
public:
    MediaEngineOptions options;
    bool deviceMute = false;
    bool loud = false;
    int scene = 0; // test pattern scene, bumped by injectMotion
    QString muteMode;
    std::unique_ptr<AlarmTone> alarmTone; // made on the first ring
    std::shared_ptr<bool> certificateReady = std::make_shared<bool>(false);

    QList<std::weak_ptr<LocalVideoCapture>> videoCaptures;
    QList<std::weak_ptr<LocalAudioCapture>> audioCaptures;

    template <typename Fn>
    void forEachVideo(Fn fn)
    {
        for (auto& w : videoCaptures)
            if (auto c = w.lock())
                fn(*c);
    }
    template <typename Fn>
    void forEachAudio(Fn fn)
    {
        for (auto& w : audioCaptures)
            if (auto c = w.lock())
                fn(*c);
    }
};

} // namespace nidora::media
