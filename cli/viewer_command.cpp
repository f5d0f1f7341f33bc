/*
 * Runs one viewer session from option parsing to hang-up: it pairs with the stations one by one,
 * prints their state as it changes and applies commands from standard input. runViewer owns the
 * session, the printer and the input; ViewerConsole turns each typed line into calls on the
 * cameras and reports back through its finished signal. Once a camera is paired, a hangup command,
 * the loss of the only station or a termination signal does not leave the coroutine directly. It
 * closes the input, which ends the command loop and leads to the common hang-up at the bottom.
 * Usage errors and a failed pairing leave by exception instead.
 */
#include "viewer_command.h"

#include "frame_log.h"
#include "live_session.h"
#include "media_options.h"
#include "relay_options.h"
#include "session_state_lines.h"
#include "relay_failure.h"
#include "room_pin.h"
#include "security_options.h"
#include "stdin_lines.h"
#include "termination_signals.h"
#include "l10n/app_localizations.h"
#include "models/camera_label.h"
#include "services/security/armed_state_sync.h"
#include "services/security/event_log_service.h"
#include "services/settings/settings_service.h"
#include "services/webrtc/webrtc_controller.h"

#ifdef NIDORA_WITH_DESKTOP_RECORDER
#include "qt/desktop_recorder_method_channel.h"
#endif

#include <QCoroSignal>
#include <QDir>
#include <QPointer>
#include <QTextStream>
#include <QTimer>

namespace nidora::cli {

namespace {

// Both defaults reach the parser as option text and pass through the same range checks as typed
// values. The help text in viewerCommand repeats 30 and 300 by hand, so a change here needs one
// there.
constexpr int defaultAnswerSeconds = 30;
constexpr int defaultSegmentSeconds = 300;

// Exact, case-sensitive match, made before fromName is called. In "record start High /tmp" the
// word High therefore counts as the folder, and /tmp is then refused as a camera number.
bool isQualityName(const QString& word)
{
    return word == QLatin1String("low") || word == QLatin1String("medium") || word == QLatin1String("high");
}

// The stream is built on first use and shared by every caller, so there is one buffer in front of
// stderr.
QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Standard output carries the JSON state lines, so messages for people go to stderr. QTextStream
// buffers, and without the flush a refusal could appear long after the command it answers.
void complain(const QString& line)
{
    err() << "viewer: " << line << "\n";
    err().flush();
}

// The commands typed on standard input, applied to the provider's cameras.
class ViewerConsole : public QObject
{
    Q_OBJECT
public:
    ViewerConsole(SessionProvider& provider, StateLinePrinter& printer, ArmedStateSync& armedSync)
        : m_provider(provider)
        , m_printer(printer)
        , m_armedSync(armedSync)
    {
    }

    // Fire-and-forget per line: reports its own failures.
    QCoro::Task<> apply(QByteArray line);

Q_SIGNALS:
    // Asks for the end of the run, with 0 for a normal hang-up and 1 for a station that could not
    // be used. It may be emitted more than once; runViewer decides which code counts.
    void finished(int exitCode);

private:
    // `index` is the position of the camera number within the words, not the number itself. Throws
    // std::invalid_argument when the number is unusable, which apply turns into a message.
    WebRtcController* camera(const QStringList& words, int index) const;
    // The camera numbered at `index`, or every camera when there is no number.
    QList<WebRtcController*> camerasFrom(const QStringList& words, int index) const;
    QCoro::Task<> record(QStringList words);

    // Borrowed, not owned: all three must outlive the console, and runViewer declares it after
    // them for that reason.
    SessionProvider& m_provider;
    StateLinePrinter& m_printer;
    ArmedStateSync& m_armedSync;
};

WebRtcController* ViewerConsole::camera(const QStringList& words, int index) const
{
    const auto cameras = m_provider.parentCams();
    bool ok = true;
    // A missing word means camera 1 and leaves `ok` at its initial true; a word that is not a
    // number clears it. For "torch on 2" the index is 2, the number is 2 and the result is
    // cameras.at(1). With no cameras left even the default 1 is out of range and throws.
    const int number = words.size() > index ? words.at(index).toInt(&ok) : 1;
    if (!ok || number < 1 || number > cameras.size())
        throw std::invalid_argument("no camera " + words.value(index, QStringLiteral("1")).toStdString() + " (there are "
                                    + std::to_string(cameras.size()) + ")");
    return cameras.at(number - 1);
}

QList<WebRtcController*> ViewerConsole::camerasFrom(const QStringList& words, int index) const
{
    // A typed number either yields exactly one camera or throws; it never falls back to all of
    // them. Without a number the list may be empty, and the loops in record then do nothing.
    if (words.size() > index)
        return {camera(words, index)};
    return m_provider.parentCams();
}

// record start [low|medium|high] DIR [N] | record station [low|medium|high] [N] | record stop [N]
QCoro::Task<> ViewerConsole::record(QStringList words)
{
    const QString action = words.value(1);
    // `next` walks over the optional words. In "record start high /tmp/a 2" it passes high at 2
    // and the folder at 3, and stands at 4, where the camera number is. Without the quality word
    // everything moves one place forward.
    int next = 2;
    std::optional<RecordingQuality> quality;
    // For stop, the word at 2 can only be a camera number, so no quality is looked for. When none
    // is typed `quality` stays empty and is handed on that way.
    if (action != QLatin1String("stop") && isQualityName(words.value(next)))
        quality = fromName<RecordingQuality>(words.value(next++));
    if (action == QLatin1String("start")) {
        const QString folder = words.value(next++);
        if (folder.isEmpty())
            throw std::invalid_argument("record start needs a folder");
        // Tells "this one camera" from "all of them", which the length of `cameras` alone cannot
        // do when the session has a single camera.
        const bool oneCamera = words.size() > next;
        const QList<WebRtcController*> cameras = camerasFrom(words, next);
        // Numbers come from the position in the full list: with "record start DIR 2" the selected
        // list has one entry, yet messages must say camera 2.
        const QList<WebRtcController*> all = m_provider.parentCams();
        for (WebRtcController* controller : cameras) {
            // Several cameras at once: one sub-folder each, so every series stays apart.
            const int number = int(all.indexOf(controller)) + 1;
            // With three cameras and no number, /tmp/rec becomes /tmp/rec/camera-1 to
            // /tmp/rec/camera-3. A camera picked by number, or the only one in the session,
            // records straight into the folder.
            const std::optional<QString> target =
                oneCamera || all.size() == 1 ? folder : QDir(folder).filePath(QStringLiteral("camera-%1").arg(number));
            // The coroutine is suspended while recording starts, and the controller may be
            // destroyed in that time. The guarded pointer turns null then, so the error text is
            // not read from a dead object.
            QPointer<WebRtcController> alive(controller);
            const bool started = co_await controller->setRecording(true, quality, RecordingSink::parentLocal, target);
            // A start that returns false is reported and the loop goes on to the next camera. An
            // exception would leave the loop and be reported by apply for the whole line.
            if (alive && !started)
                complain(QStringLiteral("record start: camera %1: %2").arg(number).arg(alive->recordingErrorText()));
        }
    } else if (action == QLatin1String("station")) {
        for (WebRtcController* controller : camerasFrom(words, next))
            co_await controller->setRecording(true, quality, RecordingSink::baby);
    } else if (action == QLatin1String("stop")) {
        for (WebRtcController* controller : camerasFrom(words, next)) {
            // Cameras that are not recording are passed over, so a plain "record stop" can be
            // typed whatever the mix of states.
            if (controller->recordingActive())
                co_await controller->setRecording(false);
        }
    } else {
        throw std::invalid_argument("record is start [low|medium|high] DIR [N], station [low|medium|high] [N] or stop [N]");
    }
}

// The line is taken by value because the coroutine outlives the caller's expression while
// suspended. Anything derived from std::exception ends this one command with a message; the viewer
// itself keeps running.
QCoro::Task<> ViewerConsole::apply(QByteArray line)
{
    // Repeated spaces count as one separator, and there is no quoting, so a recording folder must
    // be a single word. value() returns an empty string for missing words, which makes a blank
    // line end in the unknown-command branch.
    const QStringList words = QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString verb = words.value(0);
    const QString value = words.value(1);
    try {
        if (verb == QLatin1String("quality")) {
            // Checked before the conversion so that the user gets the list of accepted words. The
            // setting belongs to the shared SettingsService, which is why this command takes no
            // camera number.
            if (value != QLatin1String("low") && value != QLatin1String("medium") && value != QLatin1String("high"))
                throw std::invalid_argument("quality is low, medium or high");
            co_await SettingsService::instance().setVideoQuality(fromName<VideoQuality>(value));
        } else if (verb == QLatin1String("torch")) {
            // The later comparison with "on" would read any other word as off; this check refuses
            // a typing error or a missing word instead of switching the torch off.
            if (value != QLatin1String("on") && value != QLatin1String("off"))
                throw std::invalid_argument("torch is on or off");
            co_await camera(words, 2)->setTorch(value == QLatin1String("on"));
        } else if (verb == QLatin1String("mode")) {
            if (value != QLatin1String("normal") && value != QLatin1String("black") && value != QLatin1String("nightLight"))
                throw std::invalid_argument("mode is normal, black or nightLight");
            co_await camera(words, 2)->setDisplayMode(fromName<BabyDisplayMode>(value));
        } else if (verb == QLatin1String("switch")) {
            // There is no value word here, so the camera number sits at index 1 rather than 2.
            co_await camera(words, 1)->switchCamera();
        } else if (verb == QLatin1String("talk")) {
            if (value != QLatin1String("on") && value != QLatin1String("off"))
                throw std::invalid_argument("talk is on or off");
            co_await camera(words, 2)->setPushToTalk(value == QLatin1String("on"));
        } else if (verb == QLatin1String("record")) {
            co_await record(words);
        } else if (verb == QLatin1String("remove")) {
            // camera() would take a missing number as 1 and hang up the first camera, so this
            // command insists on one.
            if (words.size() < 2)
                throw std::invalid_argument("remove needs a camera number");
            WebRtcController* controller = camera(words, 1);
            // The printer's callback holds a bare pointer to the controller and must be dropped
            // before the controller can go away.
            m_printer.forget(controller);
            // Removal suspends this coroutine, and the console may be gone when it resumes. `self`
            // is tested first so that m_provider is not reached through a destroyed object.
            QPointer<ViewerConsole> self(this);
            co_await m_provider.removeParentCam(controller);
            // With the last camera removed there is nothing left to watch, so the run ends as
            // after hangup.
            if (self && m_provider.parentCams().isEmpty())
                Q_EMIT finished(0);
        } else if (verb == QLatin1String("arm") || verb == QLatin1String("disarm")) {
            co_await m_armedSync.setArmed(verb == QLatin1String("arm"));
        } else if (verb == QLatin1String("dismiss")) {
            WebRtcController* controller = camera(words, 1);
            controller->clearSecurityAlert();
            controller->dismissConnectionLostAlarm();
        } else if (verb == QLatin1String("hangup")) {
            // Only asks for the end: the cameras are hung up by runViewer after its command loop.
            Q_EMIT finished(0);
        } else {
            throw std::invalid_argument("unknown command \"" + verb.toStdString()
                                        + "\" (quality, torch, mode, switch, talk, arm, disarm, dismiss, record, remove, hangup)");
        }
    } catch (const std::exception& error) {
        complain(QString::fromUtf8(line.trimmed()) + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }
}

// Options are checked before the session is created, so wrong usage costs no connection. Returns
// the exit status, or throws UsageError for wrong options and std::runtime_error when a camera
// cannot be added.
QCoro::Task<int> runViewer(QStringList arguments)
{
    QCommandLineParser parser;
    parser.addOption(QCommandLineOption(QStringLiteral("pin"), QStringLiteral("Room PIN of a camera station."), QStringLiteral("pin")));
    parser.addOption(QCommandLineOption(QStringLiteral("name"), QStringLiteral("Name of a camera."), QStringLiteral("name")));
    parser.addOption(QCommandLineOption(QStringLiteral("changes-only"), QStringLiteral("No line for the frame count alone.")));
    parser.addOption(QCommandLineOption(QStringLiteral("answer-timeout"), QStringLiteral("Seconds to wait for a station."),
                                        QStringLiteral("seconds"), QString::number(defaultAnswerSeconds)));
    parser.addOption(QCommandLineOption(QStringLiteral("frame-log"), QStringLiteral("Log every frame shown, with its latency, to this file."),
                                        QStringLiteral("file")));
    parser.addOption(QCommandLineOption(QStringLiteral("segment-length"), QStringLiteral("Seconds of one recorded file."),
                                        QStringLiteral("seconds"), QString::number(defaultSegmentSeconds)));
    addRelayOption(parser);
    addMediaOptions(parser, false);
    addViewerSecurityOptions(parser);
    parseArguments(parser, QStringLiteral("viewer"), arguments);
    if (!parser.positionalArguments().isEmpty())
        throw UsageError(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()).toStdString());
    QStringList pins;
    for (const QString& typed : parser.values(QStringLiteral("pin")))
        pins << roomPin(typed);
    // The limit comes from SessionProvider, but this message and the help text spell out four.
    if (pins.isEmpty() || pins.size() > SessionProvider::maxCameras)
        throw UsageError("give one to four --pin");
    const QStringList names = parser.values(QStringLiteral("name"));
    bool secondsOk = false;
    const int answerSeconds = parser.value(QStringLiteral("answer-timeout")).toInt(&secondsOk);
    // toInt refuses empty text and fractions such as "2.5" through its flag; the lower bound
    // removes zero and negative values.
    if (!secondsOk || answerSeconds < 1)
        throw UsageError("--answer-timeout takes a whole number of seconds, at least 1");
    bool segmentOk = false;
    const double segmentSeconds = parser.value(QStringLiteral("segment-length")).toDouble(&segmentOk);
    // Written as !(x >= 1) rather than x < 1 because every comparison with NaN is false: this form
    // rejects it, the other would let it through.
    if (!segmentOk || !(segmentSeconds >= 1) || segmentSeconds > 3600)
        throw UsageError("--segment-length takes seconds, from 1 to 3600");
    RecordingControlOptions recording;
    // Fractions are kept to the millisecond: 2.5 becomes 2500 ms.
    recording.segments.segmentLength = std::chrono::milliseconds(qRound64(segmentSeconds * 1000));
    const QUrl endpoint = relayEndpoint(parser);

    const SecuritySettings security = viewerSecuritySettings(parser);
#ifdef NIDORA_WITH_DESKTOP_RECORDER
    recorder::DesktopRecorderMethodChannel::registerDefault();
#endif
    // Created before the session so that a signal is handled while the relay is still being
    // reached. With the prefix set it ends the process at once, as there is no camera to hang up
    // yet.
    TerminationSignals termination;
    termination.setEndAtOnce(QStringLiteral("viewer"));
    std::unique_ptr<LiveSession> session = co_await LiveSession::create(parser, true, security, recording);
    SessionProvider& provider = session->provider();
    SecurityModeService& securityMode = session->securityMode();
    co_await provider.selectRole(DeviceRole::parent);

    std::unique_ptr<FrameLog> frameLog;
    if (parser.isSet(QStringLiteral("frame-log")))
        frameLog = std::make_unique<FrameLog>(parser.value(QStringLiteral("frame-log")));
    StateLinePrinter printer;
    if (parser.isSet(QStringLiteral("changes-only")))
        printer.setQuietKeys({"framesDecoded"});
    ViewerConsole console(provider, printer, session->armedSync());
    // Armed state, event log and unsaved flag are shared by all cameras and appear in each
    // camera's line. A change in one of them therefore has every line checked again.
    QObject::connect(&securityMode, &SecurityModeService::changed, &printer, &StateLinePrinter::printAllIfChanged);
    QObject::connect(&EventLogService::instance(), &EventLogService::changed, &printer, &StateLinePrinter::printAllIfChanged);
    QObject::connect(&session->armedSync(), &ArmedStateSync::unsavedChanged, &printer, &StateLinePrinter::printAllIfChanged);
    // -1 means that nobody has asked for an end. The first code wins: when the only station
    // refuses, 1 is stored, and a hangup typed afterwards does not turn it into 0. End of input
    // leaves -1, which is returned as 0.
    int exitCode = -1;
    QObject::connect(&console, &ViewerConsole::finished, &console, [&exitCode](int code) {
        if (exitCode < 0)
            exitCode = code;
    });
    const AppLocalizations& texts = lookupAppLocalizations(QLocale(QLocale::English));
    for (int i = 0; i < pins.size(); ++i) {
        // Names are matched to PINs by position. With two PINs and one name the second camera gets
        // no name, and surplus names are ignored.
        const std::optional<QString> name = i < names.size() ? std::optional<QString>(names.at(i)) : std::nullopt;
        WebRtcController* controller = nullptr;
        QString failure;
        try {
            controller = co_await provider.addParentCam(pins.at(i), name);
        } catch (const std::exception& error) {
            // Only the text is kept here, because C++ does not allow co_await inside a catch block
            // and the clean-up below needs it.
            failure = QString::fromUtf8(error.what());
        }
        if (!controller) {
            const QString why = failure == QLatin1String("camera_already_connected")
                                    ? QStringLiteral("that camera is paired already")
                                    : RelayFailure::fromSignalingError(failure).describe(endpoint);
            // Cameras paired in earlier rounds are hung up before the exception ends the command.
            co_await provider.endSession();
            throw std::runtime_error(QStringLiteral("camera %1 (PIN %2): %3").arg(i + 1).arg(pins.at(i), why).toStdString());
        }
        // A camera in the session now: a signal hangs it up before the process ends.
        termination.setEndAtOnce(QString());
        const int number = i + 1;
        const QString label = parentCameraLabel([&texts](int n) { return texts.defaultCameraName(n); },
                                                controller->displayName(), i);
        if (frameLog)
            frameLog->watch(number, controller->remoteRenderer());
        // The callback is run again for later lines, so what it captures by pointer or reference
        // must stay alive until forget() is called for this controller.
        printer.watch(controller, [controller, number, label, &securityMode, &armedSync = session->armedSync()] {
            return viewerCameraState(*controller, number, label, securityMode.state(), !armedSync.unsaved(),
                                     EventLogService::instance().events());
        });
        // The station said no, never answered, or failed its identity check: this camera's attempt
        // is over and nothing here starts another.
        QObject::connect(controller, &WebRtcController::changed, &console,
                         [&console, controller = QPointer(controller), pin = pins.at(i), single = pins.size() == 1, ended = false]() mutable {
                             // `changed` fires for many reasons and can fire again after the
                             // refusal; `ended` keeps the message and the exit request to one per
                             // camera.
                             if (!controller || ended)
                                 return;
                             const bool over = controller->identityFailed()
                                               || controller->admission() == pairing::AdmissionAnswer::denied
                                               || controller->admission() == pairing::AdmissionAnswer::expired;
                             if (!over)
                                 return;
                             ended = true;
                             const QString why = controller->identityFailed() ? controller->identityFailedText()
                                                                              : controller->admissionText();
                             complain(QStringLiteral("camera on PIN %1: %2").arg(pin, why));
                             // With several PINs a refused station only gets its message and the
                             // others stay watched. With a single one there is nothing left to
                             // wait for, so the run ends with 1.
                             if (single)
                                 Q_EMIT console.finished(1);
                         });
        // Each camera has its own timer, started once it has been added. The console as context
        // object cancels the call if the run is over before then.
        QTimer::singleShot(std::chrono::seconds(answerSeconds), &console,
                           [&console, controller = QPointer(controller), pin = pins.at(i), answerSeconds] {
                               // Only a camera that still has no peer and is still waiting counts
                               // as unanswered. Unlike a refusal, this ends the whole run even
                               // when other cameras are connected.
                               if (controller && !controller->babyPeerId() && controller->status() == MonitorStatus::waitingPeer) {
                                   complain(QStringLiteral("no camera station answered on PIN %1 within %2 s").arg(pin).arg(answerSeconds));
                                   Q_EMIT console.finished(1);
                               }
                           });
    }

    // Armed on the relay (by this viewer before a restart, or another one): armed here too.
    co_await session->armedSync().syncFromServer();

    StdinLines input;
    QObject::connect(&console, &ViewerConsole::finished, &input, [&input] { input.close(); });
    QObject::connect(&termination, &TerminationSignals::arrived, &input, [&input] { input.close(); });
    // A signal or a finished request that came during pairing was emitted before the two
    // connections above existed. Without this check it would be lost and the loop would wait for
    // input.
    if (termination.hasArrived() || exitCode >= 0)
        input.close();
    // One command at a time, in the order typed.
    while (const auto line = co_await input.next())
        co_await console.apply(*line);
    // The callbacks go first, so no state line is built from a controller while the session is
    // being taken down.
    for (WebRtcController* controller : provider.parentCams())
        printer.forget(controller);
    co_await provider.endSession();
    co_return exitCode < 0 ? 0 : exitCode;
}

} // namespace

CliCommand viewerCommand()
{
    // The values follow the field order of CliCommand. The help describes the JSON keys and
    // command words by hand, so it has to be kept in step with viewerCameraState and
    // ViewerConsole::apply.
    return CliCommand{
        QStringLiteral("viewer"),
        {QStringLiteral("viewer --pin PIN [--pin PIN ...] [--name NAME ...] [--relay URL]")},
        QStringLiteral("watch up to four camera stations headless; state as JSON lines, commands on stdin"),
        QStringLiteral("Pairs with one to four camera stations by their room PINs and keeps each session running,\n"
                       "repairing broken connections by itself.\n"
                       "  stdout  one JSON object per camera and change (frames at most once a second):\n"
                       "          {\"camera\":1,\"name\":\"Camera 1\",\"pin\":\"123456\",\"status\":\"connected\",\"path\":\"LAN\",\n"
                       "           \"framesDecoded\":240,\"freezes\":0,\"videoSize\":\"1280x720\",\"torch\":false,\"displayMode\":\"normal\",\"facing\":\"rear\",\"talking\":false,\n"
                       "           \"armed\":\"disarmed\",\"armedSaved\":true,\"alert\":false,\"alertReason\":\"\",\"connectionLost\":false,\"lastEvent\":null,\n"
                       "           \"recording\":{\"active\":true,\"sink\":\"parentLocal\",\"quality\":\"medium\",\"elapsedS\":12,\"segment\":0,\n"
                       "            \"local\":true,\"byAnotherViewer\":false,\"file\":\"...\",\"lastFile\":\"\",\"error\":\"\"}}\n"
                       "          freezes: how often the picture froze (a gap between frames well beyond their interval)\n"
                       "          videoSize: the size of the pictures decoded, \"\" before the first\n"
                       "          armedSaved: false while the relay has not taken the armed state yet (sent again until it has)\n"
                       "          lastEvent: this camera's newest event-log entry, {\"kind\":\"motion\",\"label\":\"Nursery\"} or null\n"
                       "  stdin   one command per line (N: camera number, default 1):\n"
                       "            quality low|medium|high       this viewer's video quality (every camera)\n"
                       "            torch on|off [N]              the station's torch (off by itself after a minute)\n"
                       "            mode normal|black|nightLight [N]  the station's screen\n"
                       "            switch [N]                    the station's other camera\n"
                       "            talk on|off [N]               talk-back to the station\n"
                       "            arm | disarm                  the security mode (armed after the arming period)\n"
                       "            dismiss [N]                   close a camera's alert and connection-lost alarm\n"
                       "            record start [low|medium|high] DIR [N]  record into MP4 files in DIR (several\n"
                       "                                          cameras: one sub-folder camera-N each)\n"
                       "            record station [low|medium|high] [N]    ask the station to record itself\n"
                       "            record stop [N]               stop recording\n"
                       "            remove N                      hang up one camera\n"
                       "            hangup                        hang up every camera and exit\n"
                       "  stderr  refused commands, errors.\n"
                       "End of input (Ctrl-D), Ctrl-C or SIGTERM hangs up every camera and exits 0.\n"
                       "\n"
                       "Options:\n"
                       "  --pin PIN             a station's room PIN, six digits (up to four times)\n"
                       "  --name NAME           the cameras' names, in the order of --pin\n"
                       "  --answer-timeout S    give up when a station has not answered after S seconds (default 30)\n"
                       "  --changes-only        a line only when more than the frame count changed (for a person reading)\n"
                       "  --segment-length S    seconds of one recorded file (default 300)\n"
                       "  --frame-log FILE      one JSON line per frame shown: {\"camera\":1,\"shownMs\":123456,\"latencyMs\":87}\n"
                       "                        (monotonic ms; latency from a station's --stamp-capture-time, else null)\n"
                       "  --ice-address A       gather ICE candidates on this address only (repeatable)\n"
                       "  --no-sound-output     do not play the stations' sound (no sound device)\n"
                       "  --plain-protocol      speak as peers older than pairing do (no proofs), for tests\n"
                       "  --arming-seconds S    from arm to armed (default 30)\n"
                       "  --connection-lost-after S  an armed camera silent this long raises the alarm (default 10)\n")
            + relayOptionHelp()
            + QStringLiteral("\nExit status: 0 after hanging up, 1 when the relay or a station cannot be reached, 2 wrong usage.\n"),
        &runViewer};
}

} // namespace nidora::cli

#include "viewer_command.moc"
