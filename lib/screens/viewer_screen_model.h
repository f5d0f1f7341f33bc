#pragma once

#include "screens/camera_model.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>

namespace nidora {

class AppLocalizations;
class SessionProvider;
class SystemUi;

// The viewer screen: its cameras in pairing order, which one is focused, which layout shows
// (grid, focus, fullscreen) and where each grid pane goes; the actions on panes and the session.
class ViewerScreenModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* session READ session WRITE setSession NOTIFY changed)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY changed)
    Q_PROPERTY(QSizeF windowSize READ windowSize WRITE setWindowSize NOTIFY changed)
    Q_PROPERTY(bool desktop READ desktop WRITE setDesktop NOTIFY changed)
    Q_PROPERTY(QList<QObject*> cameras READ cameras NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    Q_PROPERTY(nidora::CameraModel* selected READ selected NOTIFY changed)
    Q_PROPERTY(QString layout READ layout NOTIFY changed)
    Q_PROPERTY(bool canAddCamera READ canAddCamera NOTIFY changed)
    Q_PROPERTY(QVariantList panes READ panes NOTIFY changed)
    Q_PROPERTY(QList<int> strip READ strip NOTIFY changed)
public:
    explicit ViewerScreenModel(QObject* parent = nullptr);
    ~ViewerScreenModel() override;

    QObject* session() const;
    // The session holder of the app root, or a SessionProvider itself.
    void setSession(QObject* session);
    QString language() const;
    void setLanguage(const QString& language);
    QSizeF windowSize() const { return m_windowSize; }
    void setWindowSize(QSizeF size);
    // Desktop-viewer mode (a window, no orientation); phones and tablets otherwise.
    bool desktop() const { return m_desktop; }
    void setDesktop(bool desktop);
    void setSystemUi(SystemUi* systemUi) { m_systemUi = systemUi; }
    void setPortraitSettle(std::chrono::milliseconds pause) { m_portraitSettle = pause; }

    QList<QObject*> cameras() const;
    int count() const { return int(m_cameras.size()); }
    // The focused position, -1 for the grid; never beyond the cameras there are.
    int selectedIndex() const;
    // What the status row and the controls act on: the focused camera, else the first.
    CameraModel* selected() const;
    // "empty", "grid", "focus" or "fullscreen".
    QString layout() const;
    bool canAddCamera() const;
    // The grid's panes: {index, x, y, width, height (fractions of the area), single,
    // addButton, fullscreenButton, closeButton}.
    QVariantList panes() const;
    // The focus layout's thumbnails: every other camera, in list order.
    QList<int> strip() const;

    // Pane rectangles, as fractions of the grid area, for 1 to 4 cameras.
    static QList<QRectF> gridCells(int count, bool sideBySide);

    Q_INVOKABLE void select(int index);
    Q_INVOKABLE void back();
    Q_INVOKABLE void enterFullscreen();
    Q_INVOKABLE void exitFullscreen();
    // Closes a pane: the camera hangs up and leaves the session at once.
    Q_INVOKABLE void removeCamera(int index);
    // Empty when another camera may be paired, else the message that says why not.
    Q_INVOKABLE QString addCameraRefusal() const;
    // Ends the session; `finished` follows unless this screen went away meanwhile.
    Q_INVOKABLE void hangUp();

Q_SIGNALS:
    void changed();
    void finished();

private:
    void rebuildCameras();
    bool landscape() const { return m_windowSize.width() > m_windowSize.height(); }
    bool phone() const;
    bool fullscreenShown() const;
    QCoro::Task<> runExitFullscreen();
    QCoro::Task<> runHangUp();

    QPointer<SessionProvider> m_session;
    const AppLocalizations* m_texts;
    QSizeF m_windowSize{1280, 720};
    bool m_desktop;
    SystemUi* m_systemUi;
    std::chrono::milliseconds m_portraitSettle{350};
    QList<CameraModel*> m_cameras;
    int m_selectedIndex = -1;
    bool m_fullscreen = false;
};

} // namespace nidora
