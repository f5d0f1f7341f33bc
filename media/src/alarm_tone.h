#pragma once

#include <gst/gst.h>

#include <memory>

namespace nidora::media {

// A short, loud beep on the default output (or into a fake sink when the engine plays no
// audio, as in headless runs). One beep at a time: a ring while one plays is merged into it.
class AlarmTone {
public:
    explicit AlarmTone(bool toSpeaker);
    ~AlarmTone();
    AlarmTone(const AlarmTone&) = delete;
    AlarmTone& operator=(const AlarmTone&) = delete;

    void play();
    // Beeps that played to their end.
    int played() const { return m_played; }

private:
    void finish(bool completed);

    bool m_toSpeaker;
    GstElement* m_pipeline = nullptr;
    int m_played = 0;
    // The bus handler reaches the tone through this; it may still run while the tone goes away.
    std::shared_ptr<AlarmTone*> m_self = std::make_shared<AlarmTone*>(this);
};

} // namespace nidora::media
