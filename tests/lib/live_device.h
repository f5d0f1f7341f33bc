#pragma once

// One device of a live-session test: its own media engine, settings and event log over a
// throw-away store, and a controller that talks to a real relay.

#include "services/security/event_log_service.h"
#include "services/security/security_mode_service.h"
#include "services/settings/settings_service.h"
#include "services/webrtc/webrtc_controller.h"
#include "temp_preferences.h"

#include <media/gst_media_engine.h>

#include <QUrl>

#include <functional>
#include <memory>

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
    static const nidora::AppConfig config = nidora::AppConfig::builtIn();
    return config;
}

class LiveDevice
{
public:
    // `adjust` changes the controller's dependencies before it is made (recorders, timings).
    LiveDevice(nidora::DeviceRole role, QUrl relay, std::optional<QString> displayName = std::nullopt,
               nidora::SystemTorch* systemTorch = nullptr,
               std::function<void(nidora::WebRtcController::Dependencies&)> adjust = {})
        : engine(loopbackMediaOptions())
        , settings(prefs.source(), &builtInConfig)
        , eventLog(prefs.source())
        , securityMode(prefs.source(), &eventLog, std::chrono::milliseconds(0))
    {
        auto dependencies = dependenciesFor(relay);
        dependencies.systemTorch = systemTorch;
        if (adjust)
            adjust(dependencies);
        controller = std::make_unique<nidora::WebRtcController>(role, std::move(displayName), dependencies);
    }

    ~LiveDevice()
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
        dependencies.recordingPreferences = prefs.source();
        return dependencies;
    }

    TempPreferences prefs;
    nidora::media::GstMediaEngine engine;
    nidora::SettingsService settings;
    nidora::EventLogService eventLog;
    nidora::SecurityModeService securityMode; // disarmed until a test arms it
    std::unique_ptr<nidora::WebRtcController> controller;
};
