#pragma once

#include <QCoroTask>

namespace nidora {

class SettingsService;
class WakeLock;

// Holds the screen awake while a camera station runs, when the user wants it.
class KeepAliveService
{
public:
    KeepAliveService(WakeLock& wakeLock, const SettingsService& settings);

    // Takes the wake lock only when "keep screen on" is set at the moment of the call.
    QCoro::Task<> start();
    // Releases the wake lock whatever the setting says.
    QCoro::Task<> stop();

private:
    WakeLock& m_wakeLock;
    const SettingsService& m_settings;
};

} // namespace nidora
