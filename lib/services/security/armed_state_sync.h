#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

namespace nidora {

class PushNotificationService;
class SecurityModeService;
class WebRtcController;

// A viewer's armed mode carried to its cameras and the relay: every change of the mode is
// broadcast to each camera's station and set on each room at the relay; the relay's state is
// adopted when the viewer starts, returns to the foreground or adds a camera.
class ArmedStateSync : public QObject
{
    Q_OBJECT
public:
    using Cameras = std::function<QList<WebRtcController*>()>;

    ArmedStateSync(SecurityModeService& mode, PushNotificationService& push, Cameras cameras, QObject* parent = nullptr);

    // Tells every camera and the relay the current mode; also runs on every change of the mode.
    void announce();
    // Adopts the relay's state of the cameras' rooms (armed when any room is).
    QCoro::Task<> syncFromServer();
    // The user's toggle: arm when disarmed, disarm when arming or armed.
    QCoro::Task<> toggle();
    // Arms or disarms on the user's word; a mode that is not armed clears every camera's alert.
    QCoro::Task<> setArmed(bool armed);

Q_SIGNALS:
    // The relay did not take a room's armed state: the stations heard it, a restart or another
    // viewer would not.
    void relaySaveFailed();

private:
    QCoro::Task<> announceTo(QPointer<WebRtcController> camera, bool armed, bool relayArmed);

    SecurityModeService& m_mode;
    PushNotificationService& m_push;
    Cameras m_cameras;
};

} // namespace nidora
