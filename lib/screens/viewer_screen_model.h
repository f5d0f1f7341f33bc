#pragma once

#include "models/recording_quality.h"
#include "models/recording_sink.h"
#include "screens/camera_model.h"
#include "screens/pane_list_model.h"
#include "screens/monitor_screen_model.h"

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
class ArmedStateSync;
class SecurityModeService;
class SessionProvider;
class SystemUi;

// The viewer screen: its cameras in pairing order, which one is focused, which layout shows
// (grid, focus, fullscreen) and where each grid pane goes; the actions on panes and the session.
class ViewerScreenModel : public MonitorScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool desktop READ desktop WRITE setDesktop NOTIFY changed)
    Q_PROPERTY(QList<QObject*> cameras READ cameras NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    Q_PROPERTY(nidora::CameraModel* selected READ selected NOTIFY changed)
    Q_PROPERTY(QString layout READ layout NOTIFY changed)
    Q_PROPERTY(bool canAddCamera READ canAddCamera NOTIFY changed)
    // The grid's panes change row by row; the strip has its own notification, raised only when it
    // changes: a repeater over it rebuilds its thumbnails (and their video) on every notification.
    Q_PROPERTY(QAbstractItemModel* panes READ paneModel CONSTANT)
    Q_PROPERTY(QList<int> strip READ strip NOTIFY stripChanged)
    // "disarmed", "arming" or "armed".
    Q_PROPERTY(QString armState READ armState NOTIFY changed)
    // Under the armed chip while the relay has not taken the armed state yet; empty otherwise.
    Q_PROPERTY(QString armedUnsavedLine READ armedUnsavedLine NOTIFY changed)
    Q_PROPERTY(int alertCamera READ alertCamera NOTIFY changed)
    // Recording (viewer_screen_model_recording.cpp).
    Q_PROPERTY(bool recording READ recording NOTIFY changed)
    Q_PROPERTY(QString recordLabel READ recordLabel NOTIFY changed)
    Q_PROPERTY(QString recordingBadgeText READ recordingBadgeText NOTIFY changed)
    Q_PROPERTY(QString recordingWhere READ recordingWhere NOTIFY changed)
public:
    // The pauses before the target sheet and before the folder picker, so a closing sheet is gone first.
    struct RecordingTimings
    {
        std::chrono::milliseconds beforeSinkSheet{120};
        std::chrono::milliseconds beforeFolderPicker{150};
    };

    explicit ViewerScreenModel(QObject* parent = nullptr);
    ~ViewerScreenModel() override;

    // Desktop-viewer mode (a window, no orientation); phones and tablets otherwise.
    bool desktop() const { return m_desktop; }
    void setDesktop(bool desktop);

    QList<QObject*> cameras() const;
    int count() const { return int(m_cameras.size()); }
    // The focused position, -1 for the grid; never beyond the cameras there are.
    int selectedIndex() const;
    // What the status row and the controls act on: the focused camera, else the first.
    CameraModel* selected() const;
    // "empty", "grid", "focus" or "fullscreen".
    QString layout() const;
    bool canAddCamera() const;
    // The grid's panes, one row per camera in list order.
    PaneListModel* paneModel() const { return m_panes; }
    // The focus layout's thumbnails: every other camera, in list order.
    QList<int> strip() const { return m_strip; }

    // Pane rectangles, as fractions of the grid area, for 1 to 4 cameras.
    static QList<QRectF> gridCells(int count, bool sideBySide);

    QString armState() const;
    QString armedUnsavedLine() const;
    // The fullscreen banner's camera: the first whose alert shows, -1 when none does.
    int alertCamera() const;

    // The armed chip's tap: arm when disarmed, disarm otherwise.
    Q_INVOKABLE void toggleArmed();

    // ---- Recording (viewer_screen_model_recording.cpp) ----
    void setRecordingTimings(RecordingTimings timings) { m_recordingTimings = timings; }
    // At least one camera records.
    bool recording() const;
    QString recordLabel() const;
    // "REC " and the longest running time among the recording cameras.
    QString recordingBadgeText() const;
    QString recordingWhere() const;

    // The record button: stops every recording, or starts the choice of quality (then cameras,
    // target and folder; each step is a sheet that answers through the matching choose call).
    Q_INVOKABLE void toggleRecord();
    Q_INVOKABLE void chooseQuality(const QString& quality);
    Q_INVOKABLE void chooseCameras(const QList<int>& positions);
    Q_INVOKABLE void chooseSink(const QString& sink);
    Q_INVOKABLE void chooseFolder(const QString& folder);
    // "Show in folder" of the saved-files message.
    Q_INVOKABLE void revealRecordings(int position);
    // Leaving the app closes the files this device writes; the camera phone's recordings go on.
    void finalizeLocalRecordings();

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
    void stripChanged();
    // Steps of the record flow for the screen's sheets.
    void qualityRequested();
    // choices: {label, enabled} per camera; initial: the recordable positions.
    void camerasRequested(const QVariantList& choices, const QList<int>& initial);
    // cameraOffered: every chosen camera's station can record by itself (a desktop station cannot).
    void sinkRequested(bool cameraOffered);
    // startFolder: a file URL, the remembered folder or else the user's home.
    void folderRequested(const QString& title, const QString& startFolder);
    // A short message for the snackbar.
    void message(const QString& text);
    // Local files were saved: the message and the camera whose folder "Show in folder" opens.
    void savedLocally(const QString& text, int position);

private:
    void sessionChanged() override { rebuildCameras(); }
    void textsChanged(const AppLocalizations& texts) override;
    void rebuildCameras();
    void updateArrangement();
    QList<PaneListModel::Pane> computePanes() const;
    QList<int> computeStrip() const;
    bool landscape() const { return windowSize().width() > windowSize().height(); }
    bool phone() const;
    bool fullscreenShown() const;
    QCoro::Task<> runHangUp();
    // A camera joined (or the screen opened): adopt the relay's armed state, then tell every camera.
    QCoro::Task<> syncArmedState();
    void onApplicationStateChanged(Qt::ApplicationState state);
    QList<CameraModel*> recordingCameras() const;
    QCoro::Task<> runStartChoice(QList<QPointer<WebRtcController>> cameras);
    QCoro::Task<> runSinkChoice(RecordingSink sink);
    QCoro::Task<> startRecordingOn(QList<QPointer<WebRtcController>> cameras, RecordingQuality quality,
                                   RecordingSink sink, std::optional<QString> folder);
    QCoro::Task<> stopRecordingOn(QList<QPointer<WebRtcController>> cameras);
    QCoro::Task<> stopLocalRecordings(QList<QPointer<WebRtcController>> cameras);

    SecurityModeService& m_securityMode;
    ArmedStateSync* m_armedSync;
    bool m_desktop;
    QList<CameraModel*> m_cameras;
    PaneListModel* m_panes;
    QList<int> m_strip;
    int m_selectedIndex = -1;
    RecordingTimings m_recordingTimings;
    // The record flow between its sheets; a new tap on the record button starts over.
    quint64 m_recordFlow = 0;
    RecordingQuality m_pendingQuality = RecordingQuality::medium;
    QList<QPointer<WebRtcController>> m_pendingCameras;
    RecordingSink m_pendingSink = RecordingSink::baby;
    bool m_fullscreen = false;
};

} // namespace nidora
