#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <chrono>

#include <functional>

namespace nidora {

class PushNotificationService;
class SecurityModeService;
class WebRtcController;

// A viewer's armed mode carried to its cameras and the relay: every change of the mode is
// broadcast to each camera's station and set on each room at the relay; the relay's state is
// adopted when the viewer starts, returns to the foreground or adds a camera. A room whose state
// the relay did not take is sent again until it does.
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

    // Some room's state is not on the relay yet: a restart or another viewer would not see it.
    bool unsaved() const { return !m_unsaved.isEmpty(); }
    static constexpr std::chrono::milliseconds defaultRetryInterval{5000};
    void setRetryInterval(std::chrono::milliseconds interval) { m_retry.setInterval(interval); }

Q_SIGNALS:
    // The relay did not take a room's armed state: the stations heard it, a restart or another
    // viewer would not.
    void relaySaveFailed();
    void unsavedChanged();

private:
    QCoro::Task<> announceTo(QPointer<WebRtcController> camera, bool armed, bool relayArmed);
    QCoro::Task<> save(QString room);
    void retryUnsaved();

    SecurityModeService& m_mode;
    PushNotificationService& m_push;
    Cameras m_cameras;
    QHash<QString, bool> m_wanted; // room → the relay's armed state as last announced
    QSet<QString> m_unsaved; // rooms whose wanted state the relay has not confirmed
    QSet<QString> m_saving; // rooms with a save on its way
    QTimer m_retry;
};

} // namespace nidora
