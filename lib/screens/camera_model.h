#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace nidora {

class AppLocalizations;
class SecurityModeService;
class WebRtcController;

// What the monitor screens show of one live session (a viewer's camera or the station itself),
// and the remote controls they call on it. Notifies `changed` whenever its controller does.
class CameraModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen models")
    Q_PROPERTY(bool valid READ valid NOTIFY changed)
    Q_PROPERTY(int position READ position NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QString pin READ pin NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString connectionPath READ connectionPath NOTIFY changed)
    Q_PROPERTY(int connectedParents READ connectedParents NOTIFY changed)
    Q_PROPERTY(QString displayMode READ displayMode NOTIFY changed)
    Q_PROPERTY(bool torchOn READ torchOn NOTIFY changed)
    Q_PROPERTY(bool frontCamera READ frontCamera NOTIFY changed)
    Q_PROPERTY(bool talking READ talking NOTIFY changed)
    Q_PROPERTY(bool canControl READ canControl NOTIFY changed)
    Q_PROPERTY(QObject* renderer READ renderer NOTIFY changed)
    Q_PROPERTY(bool hasVideo READ hasVideo NOTIFY changed)
    Q_PROPERTY(QString waitingText READ waitingText NOTIFY changed)
    // A viewer's word from its station about letting it in or proving itself, or empty.
    Q_PROPERTY(QString pairingNotice READ pairingNotice NOTIFY changed)
    // "Pairing code: 123 456" while the viewer pairs with its station for the first time.
    Q_PROPERTY(QString pairingCodeText READ pairingCodeText NOTIFY changed)
    // "Not verified" on a station that does not prove itself, else empty.
    Q_PROPERTY(QString verificationTag READ verificationTag NOTIFY changed)
    Q_PROPERTY(QString torchHint READ torchHint NOTIFY changed)
    // False when the station said it has no torch (a desktop camera station).
    Q_PROPERTY(bool torchAvailable READ torchAvailable NOTIFY changed)
    Q_PROPERTY(bool alertShown READ alertShown NOTIFY changed)
    Q_PROPERTY(bool connectionLostShown READ connectionLostShown NOTIFY changed)
    Q_PROPERTY(QString alertReason READ alertReason NOTIFY changed)
    Q_PROPERTY(QString alertText READ alertText NOTIFY changed)
    Q_PROPERTY(QString alertIcon READ alertIcon NOTIFY changed)
    Q_PROPERTY(bool recordingActive READ recordingActive NOTIFY changed)
    // "REC " and the running time of the recording (the station's own, or a viewer's of it).
    Q_PROPERTY(QString recordingBadgeText READ recordingBadgeText NOTIFY changed)
    Q_PROPERTY(QString recordingErrorLine READ recordingErrorLine NOTIFY changed)
public:
    CameraModel(WebRtcController* controller, int position, const AppLocalizations& texts, QObject* parent = nullptr);
    // `securityMode`: the viewer's armed mode the alert banner follows (the process-wide one by default).
    CameraModel(WebRtcController* controller, int position, const AppLocalizations& texts,
                SecurityModeService& securityMode, QObject* parent = nullptr);

    WebRtcController* controller() const;
    bool valid() const { return !m_controller.isNull(); }
    int position() const { return m_position; }
    void setPosition(int position);
    void setTexts(const AppLocalizations& texts);

    // The camera's name on the viewer: its own name, or the default name by position.
    QString label() const;
    // Empty while the room's PIN is not known yet.
    QString pin() const;
    QString status() const;
    QString connectionPath() const;
    int connectedParents() const;
    QString displayMode() const;
    bool torchOn() const;
    bool frontCamera() const;
    bool talking() const;
    bool canControl() const;
    // The picture the screens show: a viewer's incoming video, a station's own preview.
    QObject* renderer() const;
    bool hasVideo() const;
    // A viewer's pane before its video starts (or instead of it): the pairing notice when there
    // is one.
    QString waitingText() const;
    // "Waiting for the camera's OK", "The camera declined", "The camera did not answer in time",
    // "Camera identity check failed".
    QString pairingNotice() const;
    QString pairingCodeText() const;
    QString verificationTag() const;
    // Under the remote-control strip while the torch is on, or why there is none; empty otherwise.
    QString torchHint() const;
    bool torchAvailable() const;

    // The alert banner over this camera: a detection while the viewer is armed and the camera
    // connected, or the connection-lost alarm while it is away.
    bool alertShown() const;
    bool connectionLostShown() const;
    // "motion", "sound", anything else the station reported, or empty.
    QString alertReason() const;
    QString alertText() const;
    QString alertIcon() const;

    bool recordingActive() const;
    QString recordingBadgeText() const;
    // Can take part in a recording: controllable, connected, or already showing the station's picture.
    bool recordable() const;
    // The red line under the controls; empty without an error, and for "baby_not_connected" once
    // the station can be controlled again.
    QString recordingErrorLine() const;
    // What a failed recording request says to the user.
    static QString recordingErrorMessage(const std::optional<QString>& error, const AppLocalizations& texts);

    Q_INVOKABLE void switchCamera();
    Q_INVOKABLE void toggleTorch();
    Q_INVOKABLE void setDisplayMode(const QString& mode);
    Q_INVOKABLE void setPushToTalk(bool push);
    // The banner's dismiss: the camera's next detection shows it again; a dismissed
    // connection-lost alarm stays quiet until the camera is back.
    Q_INVOKABLE void dismissAlert();
    Q_INVOKABLE void clearRecordingError();

Q_SIGNALS:
    void changed();

private:
    void watchRenderer();
    bool isViewer() const;

    QPointer<WebRtcController> m_controller;
    int m_position;
    const AppLocalizations* m_texts;
    SecurityModeService& m_securityMode;
    QPointer<QObject> m_watchedRenderer;
};

} // namespace nidora
