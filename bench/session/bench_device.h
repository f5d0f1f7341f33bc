#pragma once

#include "providers/session_provider.h"

#include <media/gst_media_engine.h>

#include <QCoroTask>
#include <QUrl>

#include <memory>

namespace nidora::bench {

// One device in this process, set up as the app and nidora-cli set one up: its own media engine
// with nidora-cli's options (loopback ICE, no sound output) and a SessionProvider whose
// controllers have the real timings and talk to the given relay.
class BenchDevice
{
public:
    enum class Kind { station, viewer };

    // stampFrames: the test pattern carries a frame counter (glass-to-glass).
    BenchDevice(Kind kind, QUrl relay, bool stampFrames = false);
    ~BenchDevice();

    SessionProvider& provider() { return *m_provider; }
    media::GstMediaEngine& engine() { return *m_engine; }

    // Station: takes the role, starts the session and gives the room PIN.
    QCoro::Task<QString> startStation();
    // Viewer: the DTLS certificate is ready (the app has been running a while) and the role taken.
    QCoro::Task<> prepareViewer();
    // Hangs up every session so the other ends see it.
    QCoro::Task<> hangUp();

private:
    std::unique_ptr<media::GstMediaEngine> m_engine;
    std::unique_ptr<SessionProvider> m_provider;
};

// The app's services (settings, event log) ready, as its start-up makes them.
QCoro::Task<> initAppServices();

} // namespace nidora::bench
