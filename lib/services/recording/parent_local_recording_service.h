#pragma once

#include "models/recording_quality.h"
#include "platform/clock.h"
#include "platform/preference_store_handle.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nidora {

namespace media {
class MediaStreamTrack;
}

class MethodChannel;

// Every pause of the segment recorder, so tests can shorten them.
struct ParentLocalRecordingTimings
{
    std::chrono::milliseconds segmentLength{300'000};
    std::chrono::milliseconds firstFrameWait{8'000};
    std::chrono::milliseconds firstFrameRetry{120};
};

// Records a viewer's camera "on this computer": PNG stills of the live track at 4, 6 or 8 fps go
// to the host's desktop recorder, which writes them into MP4 files of 300 s each in the chosen
// folder. Files that came out empty are deleted. The desktop recorder keeps one recording per
// video track, so several services record their cameras at the same time.
class ParentLocalRecordingService : public QObject
{
    Q_OBJECT
public:
    // Opens a folder in the system's file manager; true when it could.
    using FolderOpener = std::function<bool(const QString& folder)>;

    ParentLocalRecordingService(MethodChannel* channel, PreferenceStoreSource storeSource, Clock clock = &systemNow,
        ParentLocalRecordingTimings timings = {}, FolderOpener folderOpener = {}, QObject* parent = nullptr);
    ~ParentLocalRecordingService() override;

    static int frameRate(RecordingQuality quality);
    static std::chrono::milliseconds frameInterval(RecordingQuality quality);
    // "nidora_" + local date-time (ISO 8601, ":" as "-") + "_" + the camera's name when it has one
    // + "_s" + segment + ".mp4": several cameras recorded into one folder stay apart.
    static QString fileName(const QDateTime& at, int segmentIndex, const QString& cameraName = {});
    // The camera's name in the next files' names (characters no file system takes are dropped).
    void setCameraName(const QString& name) { m_cameraName = name; }

    // Completes once the first frame has reached the recorder; fails with the reason otherwise.
    QCoro::Task<> start(QString directory, RecordingQuality quality, std::shared_ptr<media::MediaStreamTrack> track,
        std::optional<QString> peerConnectionId = std::nullopt);
    // Finishes the current file; the path of the last kept file, or nothing.
    QCoro::Task<std::optional<QString>> stop();
    // stop(), ignoring any failure.
    QCoro::Task<> dispose();

    void rememberDirectory(const QString& path);
    std::optional<QString> loadRememberedDirectory();
    std::optional<QString> outputDirectoryPath() const;
    // The given path, else the last kept file, else the output folder, else the remembered one;
    // a file is shown in its folder.
    bool revealInFinder(const std::optional<QString>& path = std::nullopt);

    bool isRunning() const { return m_running; }
    int segmentIndex() const { return m_segmentIndex; }
    int framesWritten() const { return m_framesWritten; }
    bool hasAudio() const { return m_hasAudio; }
    const std::optional<QString>& currentPath() const { return m_currentPath; }
    const std::optional<QString>& lastFile() const { return m_lastFile; }

    // What failed() carries: a segment took frames but its file could not be written, or the
    // folder's disk has no room left.
    static const QString segmentNotWrittenError;
    // A folder's disk with less room than this takes no more frames.
    static constexpr qint64 minimumFreeBytes = 256 * 1024;

Q_SIGNALS:
    // The recording stopped by itself; the files written before stay.
    void failed(const QString& error);

private:
    QCoro::Task<> beginSegment();
    QCoro::Task<std::optional<QString>> finishSegment(bool rotate);
    QCoro::Task<> rotateSegment();
    void armSegmentTimer();
    void armFramePump();
    QCoro::Task<> pumpFrame(bool force = false);
    QCoro::Task<bool> waitForFirstFrame();
    QCoro::Task<> abortStart();
    QCoro::Task<> stopAfterWriteFailure(QString why);
    bool folderIsFull() const;
    void checkFreeSpace();
    QCoro::Task<> safeStopAll();
    QCoro::Task<> startSteps();
    void cancelTimers();
    QVariantMap trackArguments() const;

    MethodChannel* m_channel;
    PreferenceStoreHandle m_prefs;
    Clock m_clock;
    ParentLocalRecordingTimings m_timings;
    FolderOpener m_folderOpener;

    std::optional<QString> m_currentPath;
    QPointer<QTimer> m_segmentTimer;
    QPointer<QTimer> m_framePumpTimer;
    std::shared_ptr<media::MediaStreamTrack> m_track;
    std::optional<QString> m_peerConnectionId;
    QString m_trackId;
    QString m_cameraName;
    RecordingQuality m_quality = RecordingQuality::medium;
    int m_segmentIndex = 0;
    bool m_running = false;
    bool m_pumpBusy = false;
    int m_framesWritten = 0;
    bool m_hasAudio = false;
    // Set while a stop runs; a stop asked for meanwhile waits for it. Shared with that stop, which
    // finishes it also when this service is gone by then.
    std::shared_ptr<QPromise<void>> m_stopInProgress;
    std::optional<QString> m_directory;
    std::optional<QString> m_lastFile;
    QDateTime m_lastSpaceCheck;
};

} // namespace nidora
