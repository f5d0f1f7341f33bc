#pragma once

#include "screens/camera_model.h"
#include "screens/screen_session.h"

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
class StationScreenModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* session READ session WRITE setSession NOTIFY changed)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY changed)
    Q_PROPERTY(QSizeF windowSize READ windowSize WRITE setWindowSize NOTIFY changed)
    Q_PROPERTY(nidora::CameraModel* camera READ camera NOTIFY changed)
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

    QObject* session() const { return m_screen.session(); }
    // The session holder of the app root, or a SessionProvider itself.
    void setSession(QObject* session) { m_screen.setSession(session); }
    QString language() const { return m_screen.language(); }
    void setLanguage(const QString& language) { m_screen.setLanguage(language); }
    QSizeF windowSize() const { return m_screen.windowSize(); }
    void setWindowSize(QSizeF size) { m_screen.setWindowSize(size); }
    // Orientation and system bars; the process's default when not set.
    void setSystemUi(SystemUi* systemUi) { m_screen.setSystemUi(systemUi); }
    void setPortraitSettle(std::chrono::milliseconds pause) { m_screen.setPortraitSettle(pause); }

    CameraModel* camera() const { return m_camera; }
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

Q_SIGNALS:
    void changed();
    void finished();

private:
    void rebuildCamera();
    QCoro::Task<> runHangUp();
    const AppLocalizations& texts() const { return m_screen.texts(); }

    ScreenSession m_screen;
    CameraModel* m_camera = nullptr;
    bool m_fullscreen = false;
};

} // namespace nidora
