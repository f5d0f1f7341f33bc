#pragma once

// One device of a live-session test: its own media engine (the real one, or the fake one for the
// rules above the media), settings and event log over a throw-away store, and a controller that
// talks to a real relay.

#include "services/security/event_log_service.h"
#include "services/security/security_mode_service.h"
#include "services/settings/settings_service.h"
#include "services/webrtc/webrtc_controller.h"
#include "run_task.h"
#include "temp_preferences.h"

#include <media/fake_media_engine.h>
#include <media/gst_media_engine.h>
#include <media/video_renderer.h>

#include <QUrl>

#include <functional>
#include <memory>
#include <type_traits>

inline nidora::media::MediaEngineOptions loopbackMediaOptions()
{
    nidora::media::MediaEngineOptions options;
    options.iceLocalAddresses = {QStringLiteral("127.0.0.1")};
    options.playRemoteAudio = false;
    options.jitterBufferLatencyMs = 30;
    options.disconnectedAfterMs = 1000;
    options.failedAfterMs = 2500;
    return options;
}

// Every session delay shortened, so recovery runs in a test's time.
inline nidora::WebRtcController::Timings fastTimings()
{
    nidora::WebRtcController::Timings timings;
    timings.iceConnectTimeout = std::chrono::milliseconds(8000);
    timings.disconnectDebounce = std::chrono::milliseconds(400);
    timings.torchAutoOff = std::chrono::milliseconds(300);
    // Retry delays start at 200 ms and are capped at 1 s.
    timings.reconnect.firstDelay = std::chrono::milliseconds(200);
    timings.reconnect.maxDelay = std::chrono::milliseconds(1000);
    timings.security.motion = nidora::MotionTimings{std::chrono::milliseconds(0), std::chrono::milliseconds(300),
                                                    std::chrono::milliseconds(300)};
    timings.security.motionPoll = std::chrono::milliseconds(200);
    timings.security.connectionLostAfter = std::chrono::milliseconds(300);
    timings.security.connectionLostRing = std::chrono::milliseconds(100);
    return timings;
}

// No STUN or TURN host: loopback candidates only.
inline const nidora::AppConfig& builtInConfig()
{
    // A function-local static is built on first use and lives until the program ends, so the
    // returned reference stays valid for every device.
    static const nidora::AppConfig config = nidora::AppConfig::builtIn();
    return config;
}

template <typename Engine>
class SessionDevice
{
public:
    // `adjust` changes the controller's dependencies before it is made (recorders, timings).
    SessionDevice(nidora::DeviceRole role, QUrl relay, std::optional<QString> displayName = std::nullopt,
               nidora::SystemTorch* systemTorch = nullptr,
               std::function<void(nidora::WebRtcController::Dependencies&)> adjust = {})
        : engine(loopbackMediaOptions())
        , settings(prefs.source(), &builtInConfig)
        , eventLog(prefs.source())
        , securityMode(prefs.source(), &eventLog, std::chrono::milliseconds(0))
    {
        // The session tests below the pairing rules let every viewer with the PIN in; the pairing
        // tests turn this off.
        if (role == nidora::DeviceRole::baby)
            runTask(settings.setAllowAnyViewerWithPin(true));
        auto dependencies = dependenciesFor(relay);
        dependencies.systemTorch = systemTorch;
        if (adjust)
            adjust(dependencies);
        controller = std::make_unique<nidora::WebRtcController>(role, std::move(displayName), dependencies);
    }

    // A station in a room of its own, its camera captured.
    static std::unique_ptr<SessionDevice> startedStation(QUrl relay, nidora::SystemTorch* torch = nullptr)
    {
        auto station = std::make_unique<SessionDevice>(nidora::DeviceRole::baby, relay, std::nullopt, torch);
        runTask(station->controller->initRenderers());
        runTask(station->controller->startSession());
        return station;
    }

    // A viewer in the station's room (connecting still).
    static std::unique_ptr<SessionDevice> joinedViewer(QUrl relay, const SessionDevice& station,
                                                       std::optional<QString> name = std::nullopt)
    {
        auto viewer = std::make_unique<SessionDevice>(nidora::DeviceRole::parent, relay, std::move(name));
        runTask(viewer->controller->initRenderers());
        runTask(viewer->controller->startSession(station.controller->pin()));
        return viewer;
    }

    ~SessionDevice()
    {
        if (controller)
            controller->dispose();
        controller.reset();
    }

    nidora::WebRtcController::Dependencies dependenciesFor(QUrl relay)
    {
        nidora::WebRtcController::Dependencies dependencies;
        dependencies.engine = &engine;
        dependencies.settings = &settings;
        dependencies.eventLog = &eventLog;
        dependencies.securityMode = &securityMode;
        dependencies.signaling = nidora::SignalingService::defaultOptions();
        dependencies.signaling.endpoint = [relay] { return relay; };
        dependencies.signaling.extraCaFile.clear();
        dependencies.isDesktopViewer = [] { return false; };
        dependencies.timings = fastTimings();
        // Fake links connect within a tenth of a second: a peer that has not in 1.5 s never will.
        if constexpr (std::is_same_v<Engine, nidora::media::FakeMediaEngine>)
            dependencies.timings.iceConnectTimeout = std::chrono::milliseconds(1500);
        dependencies.recordingPreferences = prefs.source();
        dependencies.pairing.store = prefs.source();
        return dependencies;
    }

    TempPreferences prefs;
    Engine engine;
    nidora::SettingsService settings;
    nidora::EventLogService eventLog;
    nidora::SecurityModeService securityMode; // disarmed until a test arms it
    std::unique_ptr<nidora::WebRtcController> controller;
};

// Real media over GStreamer on loopback.
using LiveDevice = SessionDevice<nidora::media::GstMediaEngine>;
// Fake media: the session's rules, without pipelines.
using FakeMediaDevice = SessionDevice<nidora::media::FakeMediaEngine>;

inline bool isUp(const nidora::WebRtcController& controller)
{
    return controller.status() == nidora::MonitorStatus::connected;
}

// Frames of the station's picture shown so far.
inline quint64 framesOf(const nidora::WebRtcController& viewer)
{
    return viewer.remoteRenderer()->frameCount();
}
