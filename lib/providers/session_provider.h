#pragma once

#include "models/device_role.h"
#include "services/keep_alive/keep_alive_service.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace nidora::media {
class MediaEngine;
}

namespace nidora {

class RuntimePermissions;
class SettingsService;
class WakeLock;
class WebRtcController;

// Failures of adding a camera, by fixed code: "max_cameras", "camera_already_connected".
class SessionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The session state every screen reads: the role, the station's controller or the viewer's
// cameras (at most four, one controller each). Re-notifies every change of its controllers.
class SessionProvider : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxCameras = 4;

    using ControllerFactory = std::function<WebRtcController*(DeviceRole role, std::optional<QString> displayName)>;

    struct Dependencies
    {
        ControllerFactory createController; // the provider takes ownership
        RuntimePermissions* permissions = nullptr;
        WakeLock* wakeLock = nullptr;
        const SettingsService* settings = nullptr;
        std::function<bool()> isDesktopViewer;
        // Registers this device for a room's alerts; not awaited, never fails.
        std::function<void(const QString& pin)> registerForRoom;
    };

    // Controllers over the given engine, the desktop's permissions and wake lock, the app's services.
    static Dependencies defaultDependencies(media::MediaEngine& engine);

    explicit SessionProvider(Dependencies dependencies, QObject* parent = nullptr);
    ~SessionProvider() override;

    const std::optional<DeviceRole>& role() const { return m_role; }
    WebRtcController* babyController() const { return m_babyController; }
    QList<WebRtcController*> parentCams() const;
    KeepAliveService& keepAlive() { return m_keepAlive; }

    QCoro::Task<> selectRole(DeviceRole role);
    QCoro::Task<bool> requestPermissions(DeviceRole role);
    // Without a PIN the station makes a new one; a PIN given keeps a room (headless stations).
    QCoro::Task<> startAsBaby(std::optional<QString> existingPin = std::nullopt);
    // A camera whose session fails to start is taken out again before the failure is passed on.
    QCoro::Task<WebRtcController*> addParentCam(QString pin, std::optional<QString> label = std::nullopt);
    QCoro::Task<> removeParentCam(WebRtcController* controller);
    bool hasParentCamWithPin(const QString& pin) const;
    QCoro::Task<> endSession();
    void dispose();

Q_SIGNALS:
    void changed();

private:
    void listenTo(WebRtcController* controller);
    void stopListening(WebRtcController* controller);
    // Disposes the controller and lets it go once no coroutine of it runs any more.
    static void release(WebRtcController* controller);
    bool isDesktopViewer() const;

    Dependencies m_deps;
    KeepAliveService m_keepAlive;
    std::optional<DeviceRole> m_role;
    WebRtcController* m_babyController = nullptr;
    std::vector<WebRtcController*> m_parentCams;
    std::vector<WebRtcController*> m_addingCams; // created, not yet listed in m_parentCams
    bool m_disposed = false;
};

} // namespace nidora
