/*
 * Records a camera's picture into a series of MP4 files by capturing PNG frames from the video
 * track and passing them to a recorder behind a method channel. start() opens the first segment,
 * waits for a frame to arrive and only then arms two timers: one pumps frames, the other rotates
 * to the next file. Rotation and stop() both end a file through finishSegment(), which keeps or
 * deletes it. m_running, m_stopInProgress and m_pumpBusy keep these overlapping coroutines apart.
 * The service may be destroyed during any wait, so a guarded pointer is checked before members are
 * used again.
 */
#include "services/recording/parent_local_recording_service.h"

#include "services/recording/recording_errors.h"
#include "services/recording/recording_log.h"

#include "platform/method_channel.h"
#include "services/settings/preference_keys.h"

#include <media/media_stream_track.h>

#include <QCoroFuture>
#include <QCoroTimer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QScopeGuard>
#include <QStorageInfo>

Q_LOGGING_CATEGORY(lcRecording, "nidora.recording")

namespace nidora {

namespace {

// The disk can fill between two looks: often enough that a full disk stops the recording at once.
constexpr std::chrono::milliseconds freeSpaceCheckInterval{1000};

// A cheap test of the signature and a minimum length, so an empty or cut-off capture is not sent
// to the recorder. The picture itself is not decoded.
bool isPng(const QByteArray& bytes)
{
    return bytes.size() >= 32 && bytes.startsWith("\x89PNG");
}

bool openFolderOnDesktop(const QString& folder)
{
#ifdef Q_OS_WIN
    // Explorer needs backslashes. The result tells only whether the process started.
    return QProcess::startDetached(QStringLiteral("explorer"), {QDir::toNativeSeparators(folder)});
#else
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
#endif
}

// A camera's name as part of a file name on any system: letters and digits kept (any script),
// runs of anything else one "-", at most 40 characters.
QString fileNamePart(const QString& name)
{
    constexpr qsizetype longest = 40;
    // Nothing is added while the part is still empty, so it never begins with a dash: " Kid's room
    // #2!" gives "Kid-s-room-2". A name with no letters or digits gives an empty part.
    QString part;
    for (const QChar c : name) {
        if (c.isLetterOrNumber())
            part += c;
        else if (!part.isEmpty() && !part.endsWith(QLatin1Char('-')))
            part += QLatin1Char('-');
    }
    while (part.endsWith(QLatin1Char('-')))
        part.chop(1);
    return part.left(longest);
}

} // namespace

const QString ParentLocalRecordingService::segmentNotWrittenError = QStringLiteral("segment_not_written");

ParentLocalRecordingService::ParentLocalRecordingService(MethodChannel* channel, PreferenceStoreSource storeSource,
    Clock clock, ParentLocalRecordingTimings timings, FolderOpener folderOpener, QObject* parent)
    : QObject(parent)
    , m_channel(channel)
    , m_prefs(std::move(storeSource))
    , m_clock(std::move(clock))
    , m_timings(timings)
    , m_folderOpener(folderOpener ? std::move(folderOpener) : FolderOpener(&openFolderOnDesktop))
{
}

ParentLocalRecordingService::~ParentLocalRecordingService() = default;

int ParentLocalRecordingService::frameRate(RecordingQuality quality)
{
    switch (quality) {
    case RecordingQuality::low:
        return 4;
    case RecordingQuality::high:
        return 8;
    case RecordingQuality::medium:
        break;
    }
    return 6;
}

std::chrono::milliseconds ParentLocalRecordingService::frameInterval(RecordingQuality quality)
{
    // Gives 250 ms for low, 167 ms for medium and 125 ms for high; the bounds hold the interval
    // between 100 and 500 ms should the rates change.
    return std::chrono::milliseconds(qBound(100, qRound(1000.0 / frameRate(quality)), 500));
}

QString ParentLocalRecordingService::fileName(const QDateTime& at, int segmentIndex, const QString& cameraName)
{
    // Colons are not allowed in Windows file names, so 10:20:30.123 becomes 10-20-30.123.
    const QString stamp = at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")).replace(':', '-');
    const QString camera = fileNamePart(cameraName);
    // Camera "Front Door" and segment 2 end the name in "_Front-Door_s2.mp4"; without a usable
    // camera name it ends in "_s2.mp4". The camera part cannot hold a percent sign, so the last
    // arg() fills only %3.
    return QStringLiteral("nidora_%1%2_s%3.mp4").arg(stamp, camera.isEmpty() ? QString() : QLatin1Char('_') + camera).arg(segmentIndex);
}

QCoro::Task<> ParentLocalRecordingService::start(QString directory, RecordingQuality quality,
    std::shared_ptr<media::MediaStreamTrack> track, std::optional<QString> peerConnectionId)
{
    QPointer<ParentLocalRecordingService> self(this);
    // One recording at a time: the running one is finished, and its file settled, before any of
    // its fields are overwritten.
    if (m_running) {
        co_await stop();
        if (!self)
            co_return;
    }
    const QString folder = directory.trimmed();
    if (folder.isEmpty())
        throw std::runtime_error("No save folder selected");
    // The folder must exist and be set as m_directory before folderIsFull() can look at its disk.
    // A full disk is refused here, before the previous recording's last file is forgotten.
    QDir().mkpath(folder);
    m_directory = folder;
    if (folderIsFull())
        throw std::runtime_error(segmentNotWrittenError.toStdString());

    m_track = std::move(track);
    // The id is kept apart from the track, so the recorder can still be told which track to stop
    // after the track has been released.
    m_trackId = m_track ? m_track->id() : QString();
    m_peerConnectionId = peerConnectionId && !peerConnectionId->isEmpty() ? peerConnectionId : std::nullopt;
    m_quality = quality;
    m_segmentIndex = 0;
    m_framesWritten = 0;
    m_lastFile.reset();
    m_directory = folder;
    m_hasAudio = false;
    rememberDirectory(folder);
    qCDebug(lcRecording).noquote() << QStringLiteral("Parent-local output dir: ") + folder;

    // Set before the first frame is sought, since an unforced pumpFrame() does nothing while
    // m_running is false.
    m_running = true;
    // The exception is carried out of the handler because co_await is not allowed inside a catch
    // block, and the cleanup below has to wait for the recorder.
    std::exception_ptr failure;
    try {
        co_await startSteps();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        m_running = false;
        m_track.reset();
        cancelTimers();
        // Logs its own standard errors instead of throwing them, so the caller gets the reason the
        // start failed.
        co_await safeStopAll();
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> ParentLocalRecordingService::startSteps()
{
    QPointer<ParentLocalRecordingService> self(this);
    co_await beginSegment();
    if (!self)
        co_return;
    const bool gotFrame = co_await waitForFirstFrame();
    if (!self)
        co_return;
    // abortStart() ends by throwing, so the timers below are armed only once a frame has reached
    // the recorder.
    if (!gotFrame)
        co_await abortStart();
    armFramePump();
    armSegmentTimer();
}

QCoro::Task<> ParentLocalRecordingService::beginSegment()
{
    if (!m_directory || !m_track)
        throw std::runtime_error("No output directory / video track for parent-local recording");
    const QString path = QDir(*m_directory).filePath(fileName(m_clock(), m_segmentIndex, m_cameraName));
    // A leftover file of the same name would otherwise be taken for this segment's output when its
    // size is checked.
    if (QFileInfo::exists(path))
        QFile::remove(path);
    m_currentPath = path;
    // Counts per segment: both the first-frame wait and the check in finishSegment() ask whether
    // this file received anything.
    m_framesWritten = 0;

    QPointer<ParentLocalRecordingService> self(this);
    const int rate = frameRate(m_quality);
    QVariantMap arguments = trackArguments();
    arguments.insert(QStringLiteral("path"), path);
    arguments.insert(QStringLiteral("fps"), double(rate));
    // Without a connection id the key is still sent, holding a null value.
    arguments.insert(QStringLiteral("peerConnectionId"), m_peerConnectionId ? QVariant(*m_peerConnectionId) : QVariant());
    arguments.insert(QStringLiteral("enableAudio"), true);
    const QString method = QStringLiteral("start");
    const QVariant result = co_await m_channel->invokeMethod(method, arguments);
    if (!self)
        co_return;
    // Only ever raised here; start() alone lowers it, so sound found once counts for the rest of
    // the recording.
    if (result.toMap().value(QStringLiteral("hasAudioTrack")) == QVariant(true))
        m_hasAudio = true;
    qCDebug(lcRecording).noquote() << QStringLiteral("Parent-local DesktopStreamRecorder → %1 (%2, %3fps, audioTrack=%4)")
                                          .arg(path, name(m_quality))
                                          .arg(rate)
                                          .arg(m_hasAudio ? QStringLiteral("yes") : QStringLiteral("pending/none"));
}

QCoro::Task<bool> ParentLocalRecordingService::waitForFirstFrame()
{
    QPointer<ParentLocalRecordingService> self(this);
    // The deadline follows the injected clock while the sleep between tries is real time, so a
    // clock that stands still would never end the wait.
    const QDateTime deadline = m_clock().addMSecs(m_timings.firstFrameWait.count());
    while (m_clock() < deadline) {
        co_await pumpFrame();
        if (!self)
            co_return false;
        if (m_framesWritten > 0)
            co_return true;
        co_await QCoro::sleepFor(m_timings.firstFrameRetry);
        if (!self)
            co_return false;
    }
    // One last look, in case a frame was counted during the final sleep.
    co_return m_framesWritten > 0;
}

QCoro::Task<> ParentLocalRecordingService::abortStart()
{
    QPointer<ParentLocalRecordingService> self(this);
    if (m_framePumpTimer)
        m_framePumpTimer->deleteLater();
    // The recorder is told to stop before the file is removed, as some systems refuse to delete a
    // file that is still open.
    co_await safeStopAll();
    if (self && m_currentPath) {
        const QString path = *m_currentPath;
        m_currentPath.reset();
        QFile::remove(path);
    }
    if (self)
        m_running = false;
    throw NoVideoFramesError();
}

// Stops the recorder without judging the file, for starts that failed. Errors are only logged, as
// another one is already on its way to the caller.
QCoro::Task<> ParentLocalRecordingService::safeStopAll()
{
    try {
        const QString method = QStringLiteral("stop");
        QVariantMap arguments = trackArguments();
        co_await m_channel->invokeMethod(method, arguments);
    } catch (const std::exception& error) {
        qCDebug(lcRecording).noquote() << QStringLiteral("Desktop recorder stop: ") + QString::fromUtf8(error.what());
    }
}

void ParentLocalRecordingService::armFramePump()
{
    // Re-arming replaces the old timer, so two pumps never run side by side.
    if (m_framePumpTimer)
        m_framePumpTimer->deleteLater();
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(frameInterval(m_quality));
    // Ticks never wait: a tick that finds a frame in flight does nothing.
    connect(timer, &QTimer::timeout, this, [this] { pumpFrame(); });
    timer->start();
    m_framePumpTimer = timer;
}

void ParentLocalRecordingService::armSegmentTimer()
{
    if (m_segmentTimer)
        m_segmentTimer->deleteLater();
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    // Fires once; rotateSegment() arms it again when the next file is open, so a slow rotation
    // cannot overlap with another.
    timer->setSingleShot(true);
    timer->setInterval(m_timings.segmentLength);
    connect(timer, &QTimer::timeout, this, [this] { rotateSegment(); });
    timer->start();
    m_segmentTimer = timer;
}

void ParentLocalRecordingService::cancelTimers()
{
    // Stopped at once but deleted later, because this can run inside the frame timer's own timeout
    // when a tick finds the disk full.
    for (QPointer<QTimer>* timer : {&m_framePumpTimer, &m_segmentTimer}) {
        if (*timer) {
            (*timer)->stop();
            (*timer)->deleteLater();
        }
        *timer = nullptr;
    }
}

QCoro::Task<> ParentLocalRecordingService::pumpFrame(bool force)
{
    // Force lifts only the running and stopping conditions, for the last frames of a segment. A
    // frame in flight or a missing track still ends the call.
    if (m_pumpBusy || !(force || (m_running && !m_stopInProgress)) || !m_track)
        co_return;
    if (!force) {
        checkFreeSpace();
        // The check may have begun a stop, which runs up to its first wait before returning here,
        // so both flags are read again.
        if (!m_running || m_stopInProgress)
            co_return;
    }
    QPointer<ParentLocalRecordingService> self(this);
    m_pumpBusy = true;
    try {
        // A copy of its own keeps the track alive during the capture, even if the recording ends
        // and releases m_track.
        const std::shared_ptr<media::MediaStreamTrack> track = m_track;
        const QByteArray png = co_await track->captureFrame();
        if (self && isPng(png)) {
            QVariantMap arguments = trackArguments();
            arguments.insert(QStringLiteral("bytes"), png);
            const QString method = QStringLiteral("appendPng");
            const QVariant result = co_await m_channel->invokeMethod(method, arguments);
            const QVariantMap counts = result.toMap();
            const QVariant frames = counts.value(QStringLiteral("frames"));
            // The recorder reports a running total, so it replaces the count: an answer of 12 sets
            // 12. Text is refused although it could convert to a number.
            if (self && frames.canConvert<double>() && frames.typeId() != QMetaType::QString)
                m_framesWritten = int(frames.toDouble());
            if (self && counts.value(QStringLiteral("hasAudio")) == QVariant(true))
                m_hasAudio = true;
        }
    } catch (const std::exception& error) {
        qCDebug(lcRecording).noquote() << QStringLiteral("Desktop frame pump: ") + QString::fromUtf8(error.what());
    }
    // Reached after a caught error too; otherwise one failed capture would block every later tick.
    if (self)
        m_pumpBusy = false;
}

// Started by a timer with nobody waiting for it, so an error has to be turned into a stop and a
// failed() signal here or it would go unnoticed.
QCoro::Task<> ParentLocalRecordingService::rotateSegment()
{
    QPointer<ParentLocalRecordingService> self(this);
    try {
        if (!m_running)
            co_return;
        co_await finishSegment(true);
        // A stop may have completed while the segment was being finished; arming timers then would
        // pump frames with no recording.
        if (self && m_running) {
            armSegmentTimer();
            armFramePump();
        }
    } catch (const std::exception& error) {
        // Nothing more would be written: the segment came out empty or the next one could not begin.
        if (self)
            stopAfterWriteFailure(QString::fromUtf8(error.what()));
    }
}

bool ParentLocalRecordingService::folderIsFull() const
{
    if (!m_directory)
        return false;
    const QStorageInfo storage(*m_directory);
    // A volume whose space cannot be told counts as not full, so recording is still tried. Exactly
    // minimumFreeBytes is enough.
    return storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < minimumFreeBytes;
}

void ParentLocalRecordingService::checkFreeSpace()
{
    const QDateTime now = m_clock();
    // Frames come several times a second, the disk is asked about once: at a 125 ms interval
    // roughly one tick in eight gets past this.
    if (m_lastSpaceCheck.isValid() && m_lastSpaceCheck.msecsTo(now) < freeSpaceCheckInterval.count())
        return;
    m_lastSpaceCheck = now;
    if (folderIsFull())
        stopAfterWriteFailure(QStringLiteral("the disk of %1 is full").arg(*m_directory));
}

// Fire-and-forget from the frame pump or a rotation: reports through failed().
QCoro::Task<> ParentLocalRecordingService::stopAfterWriteFailure(QString why)
{
    // A full disk and a failed rotation can come close together; the first one stops the recording
    // and the second leaves quietly.
    if (!m_running || m_stopInProgress)
        co_return;
    QPointer<ParentLocalRecordingService> self(this);
    qCWarning(lcRecording).noquote() << QStringLiteral("Parent-local recording stopped: %1").arg(why);
    try {
        // Keeps what the current file holds if it plays, removes it if it came out empty.
        co_await stop();
    } catch (const std::exception& error) {
        qCDebug(lcRecording).noquote() << QStringLiteral("Parent-local last segment: ") + QString::fromUtf8(error.what());
    }
    // Sent after the stop has ended, whether or not it threw, so a listener finds the last file
    // already kept or removed.
    if (self)
        Q_EMIT failed(segmentNotWrittenError);
}

// Ends the current file and returns its path if it is usable. With rotate it goes on to the next
// segment and tolerates a file that got no frames; without it, an unusable file is an error for
// the caller.
QCoro::Task<std::optional<QString>> ParentLocalRecordingService::finishSegment(bool rotate)
{
    QPointer<ParentLocalRecordingService> self(this);
    // Copied because m_currentPath is cleared before the file is examined.
    const std::optional<QString> path = m_currentPath;
    // No new ticks may start while the closing frames below are sent.
    if (m_framePumpTimer) {
        m_framePumpTimer->stop();
        m_framePumpTimer->deleteLater();
    }
    m_framePumpTimer = nullptr;
    // The last picture should reach the file.
    for (int i = 0; i < 3 && self; ++i)
        co_await pumpFrame(true);
    if (!self)
        co_return std::nullopt;

    // Held back rather than thrown, so the file is still examined and an unusable one removed.
    QString stopError;
    try {
        const QString method = QStringLiteral("stop");
        QVariantMap arguments = trackArguments();
        // The recorder then keeps its sound capture for the next segment instead of reopening it.
        if (rotate && m_running)
            arguments.insert(QStringLiteral("nextSegment"), true);
        const QVariant result = co_await m_channel->invokeMethod(method, arguments);
        if (self && result.toMap().value(QStringLiteral("hasAudio")) == QVariant(true))
            m_hasAudio = true;
    } catch (const std::exception& error) {
        stopError = QString::fromUtf8(error.what());
        qCDebug(lcRecording).noquote() << QStringLiteral("Desktop recorder stop: ") + stopError;
    }
    if (!self)
        co_return std::nullopt;
    // Cleared before anything below can throw, so the same file is not finished twice.
    m_currentPath.reset();

    std::optional<QString> result;
    QString notWritten;
    if (path) {
        const QFileInfo file(*path);
        if (file.exists()) {
            const qint64 size = file.size();
            qCDebug(lcRecording).noquote() << QStringLiteral("Parent-local file (%1 bytes, frames=%2, audio=%3): %4")
                                                  .arg(size)
                                                  .arg(m_framesWritten)
                                                  .arg(m_hasAudio ? QStringLiteral("true") : QStringLiteral("false"), *path);
            // All three must hold: 1023 bytes with 12 frames is deleted, 1024 bytes with 12 frames
            // and no stop error is kept.
            if (size >= 1024 && m_framesWritten > 0 && stopError.isEmpty()) {
                m_lastFile = path;
                result = path;
            } else {
                // A rotation that got no frames loses only this file and carries on, so a pause in
                // the picture does not end the recording.
                QFile::remove(*path);
                // Frames went in and nothing usable came out: the next files would fare no better.
                if (rotate && m_framesWritten > 0)
                    notWritten = QStringLiteral("a segment came out empty (%1 bytes, frames=%2)").arg(size).arg(m_framesWritten);
                if (!rotate)
                    throw std::runtime_error((stopError.isEmpty()
                            ? QStringLiteral("Recording produced no usable video (bytes=%1)").arg(size)
                            : stopError)
                                                 .toStdString());
            }
        } else if (!rotate) {
            throw std::runtime_error(
                (stopError.isEmpty() ? QStringLiteral("Recording file was not created") : stopError).toStdString());
        } else if (m_framesWritten > 0) {
            notWritten = QStringLiteral("a segment file was not created");
        }
    }
    // Thrown before the next segment begins, so rotateSegment() stops the recording with no new
    // file open.
    if (!notWritten.isEmpty())
        throw std::runtime_error(notWritten.toStdString());
    // Asked again because the recording may have ended during the waits above. Only a rotation
    // raises the index, so the first file is s0 and the next s1.
    if (rotate && m_running) {
        ++m_segmentIndex;
        co_await beginSegment();
    }
    co_return result;
}

QCoro::Task<std::optional<QString>> ParentLocalRecordingService::stop()
{
    QPointer<ParentLocalRecordingService> self(this);
    // A second caller waits for the stop under way and gets the last usable file. An error goes
    // only to the caller that began it.
    if (m_stopInProgress) {
        const QFuture<void> running = m_stopInProgress->future();
        co_await running;
        if (!self)
            co_return std::nullopt;
        const std::optional<QString> last = m_lastFile;
        co_return last;
    }
    // Both must be clear to count as idle: a path left without a running recording is still a file
    // to settle.
    if (!m_running && !m_currentPath) {
        const std::optional<QString> last = m_lastFile;
        co_return last;
    }
    // Shared with the guard below, so the promise can be finished even if the service is destroyed
    // during the wait.
    const auto inProgress = std::make_shared<QPromise<void>>();
    inProgress->start();
    m_stopInProgress = inProgress;
    // However this stop ends, the stops waiting for it go on.
    const auto release = qScopeGuard([inProgress] { inProgress->finish(); });
    cancelTimers();
    try {
        const std::optional<QString> result = co_await finishSegment(false);
        if (self) {
            // Done only after the segment is finished: its closing frames still need the track,
            // and until then m_stopInProgress holds off ordinary ticks.
            m_running = false;
            m_track.reset();
            // Cleared before the guard releases the waiting callers, so one that goes on to start
            // again does not find a stop in progress.
            m_stopInProgress.reset();
        }
        co_return result;
    } catch (...) {
        if (self)
            m_stopInProgress.reset();
        throw;
    }
}

QCoro::Task<> ParentLocalRecordingService::dispose()
{
    try {
        co_await stop();
    } catch (const std::exception& error) {
        qCDebug(lcRecording).noquote() << QStringLiteral("Parent-local dispose: ") + QString::fromUtf8(error.what());
    }
}

void ParentLocalRecordingService::rememberDirectory(const QString& path)
{
    try {
        // Remembering the folder is a convenience: a store that cannot be written is logged and
        // the recording still begins.
        m_prefs.get().setString(QString::fromLatin1(prefkeys::parentLocalRecordingsDir), path);
    } catch (const std::exception& error) {
        qCDebug(lcRecording).noquote() << QStringLiteral("Parent-local folder not remembered: ") + QString::fromUtf8(error.what());
    }
}

std::optional<QString> ParentLocalRecordingService::loadRememberedDirectory()
{
    // Errors are not caught here, unlike when saving, so they reach the caller.
    return m_prefs.get().getString(QString::fromLatin1(prefkeys::parentLocalRecordingsDir));
}

std::optional<QString> ParentLocalRecordingService::outputDirectoryPath() const
{
    return m_directory;
}

bool ParentLocalRecordingService::revealInFinder(const std::optional<QString>& path)
{
    // Tries the given path, then the last finished file, the current folder and the remembered
    // one; an empty text counts as missing at each step. The store is read only when the others
    // give nothing.
    std::optional<QString> target = path;
    if (!target || target->isEmpty())
        target = m_lastFile;
    if (!target || target->isEmpty())
        target = m_directory;
    if (!target || target->isEmpty())
        target = loadRememberedDirectory();
    if (!target || target->isEmpty())
        return false;
    // Opening a file would play it: a file is shown in its folder.
    const QFileInfo info(*target);
    // A file "clips/a.mp4" opens "clips". A path that is not an existing file is passed on
    // unchanged.
    const QString folder = info.isFile() ? info.absolutePath() : *target;
    return m_folderOpener(folder);
}

QVariantMap ParentLocalRecordingService::trackArguments() const
{
    // Uses the stored id rather than the track, which may already be released when a stop is sent.
    return {{QStringLiteral("videoTrackId"), m_trackId}};
}

} // namespace nidora
