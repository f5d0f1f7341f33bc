#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

namespace nidora {

class AppLocalizations;
class LastRoomService;
class SessionHolder;
class WebRtcController;

// The pairing screen's state and actions: starting a camera station, connecting a viewer to a
// camera by PIN, and rejoining or forgetting the room joined last.
class PairingModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(nidora::SessionHolder* session READ session WRITE setSession NOTIFY formChanged)
    Q_PROPERTY(bool addingCamera READ addingCamera WRITE setAddingCamera NOTIFY formChanged)
    Q_PROPERTY(bool cameraForm READ cameraForm NOTIFY formChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool rejoinOffered READ rejoinOffered NOTIFY rejoinChanged)
    Q_PROPERTY(QString rejoinTitle READ rejoinTitle NOTIFY rejoinChanged)
    Q_PROPERTY(QString rejoinDetails READ rejoinDetails NOTIFY rejoinChanged)
    // How long pairing waits to hear of the camera station before calling it absent.
    Q_PROPERTY(int stationWaitMs READ stationWaitMs WRITE setStationWaitMs NOTIFY stationWaitMsChanged)
public:
    static constexpr int defaultStationWaitMs = 10000;

    explicit PairingModel(QObject* parent = nullptr);
    // Tests hand in their own last-room memory.
    PairingModel(LastRoomService& lastRoom, QObject* parent = nullptr);

    SessionHolder* session() const { return m_session; }
    void setSession(SessionHolder* session);
    bool addingCamera() const { return m_addingCamera; }
    void setAddingCamera(bool adding);
    bool cameraForm() const;
    bool busy() const { return m_busy; }
    QString error() const { return m_error; }
    bool rejoinOffered() const;
    QString rejoinTitle() const;
    QString rejoinDetails() const;
    int stationWaitMs() const { return m_stationWaitMs; }
    void setStationWaitMs(int ms);

    // What the PIN field keeps of a typed or pasted text: its digits, at most six.
    Q_INVOKABLE static QString pinDigits(const QString& text);

    Q_INVOKABLE void connectPin(const QString& pin, const QString& label);
    Q_INVOKABLE void rejoin();
    Q_INVOKABLE void forgetRoom();
    Q_INVOKABLE void startBaby();

Q_SIGNALS:
    void formChanged();
    void busyChanged();
    void errorChanged();
    void rejoinChanged();
    void stationWaitMsChanged();
    // The viewer's camera is connected: the screen goes on to the viewer.
    void cameraPaired();
    // The camera station runs: the screen goes on to the station screen.
    void stationStarted();

private:
    QCoro::Task<> pair(QString pin, std::optional<QString> label, bool fromRejoin);
    QCoro::Task<> runStation();
    // Whether the viewer's controller hears of its camera station within the wait.
    QCoro::Task<bool> stationAnswers(WebRtcController* controller);
    // The message of a failed connection, in the language the operation started in.
    QString failureText(const AppLocalizations& texts, const std::exception& error, bool fromRejoin) const;
    void setBusy(bool busy);
    void setError(const QString& error);

    LastRoomService& m_lastRoom;
    QPointer<SessionHolder> m_session;
    bool m_addingCamera = false;
    bool m_busy = false;
    QString m_error;
    int m_stationWaitMs = defaultStationWaitMs;
};

} // namespace nidora
