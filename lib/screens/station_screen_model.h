#pragma once

#include "screens/camera_model.h"
#include "screens/monitor_screen_model.h"
#include "screens/station_viewers_model.h"

#include <QCoroTask>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

namespace nidora {

class AppLocalizations;
class SessionProvider;
class SystemUi;

// The camera station screen: which layout shows, what the PIN card and status row say, and the
// station's actions (fullscreen, screen mode, camera switch, PIN copy, hang-up).
class StationScreenModel : public MonitorScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(nidora::CameraModel* camera READ camera NOTIFY changed)
    Q_PROPERTY(nidora::StationViewersModel* viewers READ viewers NOTIFY changed)
    Q_PROPERTY(bool fullscreen READ fullscreen NOTIFY changed)
    Q_PROPERTY(bool tablet READ tablet NOTIFY changed)
    Q_PROPERTY(QString layout READ layout NOTIFY changed)
    Q_PROPERTY(QString overlay READ overlay NOTIFY changed)
    Q_PROPERTY(QString pinText READ pinText NOTIFY changed)
    Q_PROPERTY(QString viewersText READ viewersText NOTIFY changed)
    Q_PROPERTY(QString detectionText READ detectionText NOTIFY changed)
    Q_PROPERTY(QColor detectionColor READ detectionColor NOTIFY changed)
public:
    enum class Layout { portrait, tabletLandscape, immersive };

    explicit StationScreenModel(QObject* parent = nullptr);
    ~StationScreenModel() override;

    CameraModel* camera() const { return m_camera; }
    StationViewersModel* viewers() const { return m_viewers; }
    bool fullscreen() const { return m_fullscreen; }
    bool tablet() const;
    QString layout() const;
    // "none" while the camera shows, else the screen mode that hides it ("black", "nightLight").
    QString overlay() const;
    QString pinText() const;
    QString viewersText() const;
    QString detectionText() const;
    QColor detectionColor() const;

    // A phone turned sideways is always immersive; a tablet only when asked for fullscreen.
    static Layout chooseLayout(bool tablet, bool landscape, bool fullscreen);
    static QString detectionTextFor(bool active, const std::optional<QString>& reason, const AppLocalizations& texts);

    Q_INVOKABLE void enterFullscreen();
    Q_INVOKABLE void exitFullscreen();
    Q_INVOKABLE void selectDisplayMode(const QString& mode);
    Q_INVOKABLE void showCamera();
    Q_INVOKABLE void switchCamera();
    // Puts the shown PIN (placeholder included) on the clipboard; gives the snack-bar text.
    Q_INVOKABLE QString copyPin();
    // Ends the session; `finished` follows unless this screen went away meanwhile.
    Q_INVOKABLE void hangUp();

private:
    void sessionChanged() override { rebuildCamera(); }
    void textsChanged(const AppLocalizations& texts) override;
    void rebuildCamera();
    QCoro::Task<> runHangUp();

    CameraModel* m_camera = nullptr;
    StationViewersModel* m_viewers = nullptr;
    bool m_fullscreen = false;
};

} // namespace nidora
