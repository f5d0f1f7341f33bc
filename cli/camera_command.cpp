/*
 * Runs a camera station from the command line until a termination signal arrives. runCamera()
 * reads its options before it creates the session, then takes the camera role, asks for
 * permissions and joins the room. From there two paths share one controller: the state printer
 * reports its changes on standard output, and the console applies lines from standard input to it
 * and to the media engine. Messages for people go to standard error, which keeps standard output
 * pure JSON. The end runs in order: input closed, printer detached, session ended.
 */
#include "camera_command.h"

#include "live_session.h"
#include "media_options.h"
#include "relay_failure.h"
#include "relay_options.h"
#include "room_pin.h"
#include "security_options.h"
#include "session_state_lines.h"
#include "stdin_lines.h"
#include "termination_signals.h"
#include "services/pairing/remembered_viewers.h"
#include "services/settings/settings_service.h"
#include "services/webrtc/webrtc_controller.h"

#include <QTextStream>
#include <QTimer>

namespace nidora::cli {

namespace {

// Scene changes of the test pattern while motion is on: often enough that every motion poll sees one.
constexpr std::chrono::milliseconds motionInjectionInterval{300};

// What is typed on standard input: motion and loud sound in front of the test sources, and the
// answers about viewers that want to watch.
class CameraConsole : public QObject
{
public:
    // Keeps references, so the engine and the controller must outlive the console. The timer is
    // set up here but starts with "motion on".
    CameraConsole(media::GstMediaEngine& engine, WebRtcController& controller)
        : m_engine(engine)
        , m_controller(controller)
    {
        m_motion.setInterval(motionInjectionInterval);
        connect(&m_motion, &QTimer::timeout, this, [this] { m_engine.injectMotion(); });
    }

    // Handles one line. A line it cannot use gets a message on standard error and changes nothing,
    // so a typing mistake does not end the station.
    void apply(const QByteArray& line)
    {
        // Repeated spaces vanish, so "motion   on" is two words. A missing word later reads as an
        // empty string, and an empty line therefore ends at the unknown-command message.
        const QStringList words = QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString verb = words.value(0);
        // Checked first because the id is optional here, while the on/off test below wants exactly
        // two words.
        if (verb == QLatin1String("allow") || verb == QLatin1String("deny")) {
            answer(verb == QLatin1String("allow"), words);
            return;
        }
        // With extra words this does not match and the line falls through to the unknown-command
        // message, as does "forget" without an id.
        if (verb == QLatin1String("viewers") && words.size() == 1) {
            listRememberedViewers();
            return;
        }
        if (verb == QLatin1String("forget") && words.size() == 2) {
            if (!m_controller.forgetViewer(words[1]))
                QTextStream(stderr) << "camera: forget " << words[1] << ": no such remembered viewer\n";
            return;
        }
        const QString value = words.value(1);
        const bool on = value == QLatin1String("on");
        // Whatever is left must be motion or sound with exactly "on" or "off". "sound" alone fails
        // for its missing value, and "motion on now" for its third word.
        if ((verb != QLatin1String("motion") && verb != QLatin1String("sound"))
            || (!on && value != QLatin1String("off")) || words.size() != 2) {
            QTextStream(stderr) << "camera: " << line.trimmed()
                                << ": unknown command (motion on|off, sound on|off, allow [ID], deny [ID], viewers, "
                                   "forget PAIR-ID)\n";
            return;
        }
        if (verb == QLatin1String("sound")) {
            m_engine.setLoudSound(on);
        } else if (on) {
            // The timer first fires after 300 ms, so one change is injected at once.
            m_engine.injectMotion();
            m_motion.start();
        } else {
            m_motion.stop();
        }
    }

private:
    // Without an id: the viewer waiting longest.
    void answer(bool allow, const QStringList& words)
    {
        // One snapshot serves both the default choice and the check of the id.
        const QVariantList pending = m_controller.pendingViewers();
        QString id = words.value(1);
        if (words.size() > 2 || (id.isEmpty() && pending.isEmpty())) {
            QTextStream(stderr) << "camera: " << words.join(QLatin1Char(' ')) << ": no viewer is waiting\n";
            return;
        }
        // Takes the first entry, so the choice of the longest waiting viewer rests on the order of
        // pendingViewers().
        if (id.isEmpty())
            id = pending.first().toMap().value(QStringLiteral("id")).toString();
        // A typed id must match a waiting viewer exactly, so a mistyped one gets a message and
        // does not reach the controller.
        const bool waiting = std::any_of(pending.begin(), pending.end(),
                                         [&](const QVariant& viewer) { return viewer.toMap().value(QStringLiteral("id")) == id; });
        if (!waiting) {
            QTextStream(stderr) << "camera: " << words.join(QLatin1Char(' ')) << ": no such viewer is waiting\n";
            return;
        }
        if (allow)
            m_controller.allowViewer(id);
        else
            m_controller.denyViewer(id);
    }

    // The count comes first, so an empty store still gives an answer. It goes to standard error
    // because a reader of standard output expects JSON lines.
    void listRememberedViewers()
    {
        QTextStream err(stderr);
        const auto viewers = m_controller.rememberedViewerStore().all();
        err << "camera: " << viewers.size() << " remembered viewer(s)\n";
        for (const auto& viewer : viewers) {
            err << "camera: remembered " << viewer.pairId << " \"" << viewer.name << "\" last seen "
                << viewer.lastSeen.toUTC().toString(Qt::ISODate) << "\n";
        }
    }

    // Both belong to the session, which runCamera() declares before the console and so destroys
    // after it.
    media::GstMediaEngine& m_engine;
    WebRtcController& m_controller;
    QTimer m_motion;
};

// The viewer's command line that reaches this station: its PIN, and the relay and ICE addresses
// this station was started with (without the access token, which is never printed).
QString viewerCommand(const QCommandLineParser& parser, const QString& room)
{
    // With room 123456 and one ICE address A, the result is "nidora-cli viewer --pin 123456
    // --ice-address A".
    QStringList words{QStringLiteral("nidora-cli viewer --pin"), room};
    // Added when the station was given a relay; otherwise the viewer's command leaves the option
    // out as well.
    if (parser.isSet(QStringLiteral("relay")))
        words << QStringLiteral("--relay") << shownRelayUrl(relayEndpoint(parser));
    for (const QString& address : parser.values(QStringLiteral("ice-address")))
        words << QStringLiteral("--ice-address") << address;
    return words.join(QLatin1Char(' '));
}

// Takes the arguments by value, since a reference could dangle once the coroutine is suspended.
// Failures leave as exceptions: a UsageError becomes exit code 2 and others become 1. The normal
// return is reached after a termination signal.
QCoro::Task<int> runCamera(QStringList arguments)
{
    QCommandLineParser parser;
    parser.addOption(QCommandLineOption(QStringLiteral("pin"), QStringLiteral("Keep this room PIN."), QStringLiteral("pin")));
    parser.addOption(QCommandLineOption(QStringLiteral("open"), QStringLiteral("Let in every viewer with the PIN.")));
    addRelayOption(parser);
    addMediaOptions(parser, true);
    addCameraSecurityOptions(parser);
    parseArguments(parser, QStringLiteral("camera"), arguments);
    if (!parser.positionalArguments().isEmpty())
        throw UsageError(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()).toStdString());
    // Left empty without --pin, which makes startAsBaby() join a new room.
    std::optional<QString> pin;
    if (parser.isSet(QStringLiteral("pin")))
        pin = roomPin(parser.value(QStringLiteral("pin")));
    const QUrl endpoint = relayEndpoint(parser);

    const SecuritySettings security = cameraSecuritySettings(parser);
    // Set for the setup steps and cleared once the room is joined. Until then the code has not
    // reached wait(), where a signal leads to an orderly hang-up.
    TerminationSignals termination;
    termination.setEndAtOnce(QStringLiteral("camera"));
    // Declared before the printer and the console, which use its controller and engine, so it is
    // destroyed after them.
    std::unique_ptr<LiveSession> session = co_await LiveSession::create(parser, false, security);
    SessionProvider& provider = session->provider();
    // The role comes first, then the permissions for that role, then the room. A refusal therefore
    // ends the run before any room is joined.
    co_await provider.selectRole(DeviceRole::baby);
    if (!co_await provider.requestPermissions(DeviceRole::baby))
        throw std::runtime_error("camera and microphone permissions were refused");
    WebRtcController* controller = provider.babyController();
    // Written before the room is joined, so the first viewer already meets the chosen rule. It is
    // also written as false without --open, which replaces a value an earlier run may have left.
    co_await SettingsService::instance().setAllowAnyViewerWithPin(parser.isSet(QStringLiteral("open")));
    // Covers joining alone: the error text is turned into a relay failure that names the endpoint,
    // which would mislead for errors of other steps.
    try {
        co_await provider.startAsBaby(pin);
    } catch (const std::exception& error) {
        throw std::runtime_error(RelayFailure::fromSignalingError(QString::fromUtf8(error.what())).describe(endpoint).toStdString());
    }
    termination.setEndAtOnce(QString());
    // Read back from the controller, because without --pin the number is not known before the room
    // is joined.
    const QString room = controller->pin().value_or(QString());
    QTextStream err(stderr);
    err << "camera: room PIN " << room << "; a viewer joins with: " << viewerCommand(parser, room) << "\n";
    // The stream lives until the coroutine ends, so unflushed text could stay in its buffer for
    // the whole session.
    err.flush();

    StateLinePrinter printer;
    // From here changes of the controller become state lines; the room is joined by now.
    printer.watch(controller, [controller] { return stationState(*controller); });
    CameraConsole console(session->engine(), *controller);
    StdinLines input;
    // Commands until input ends; the session itself runs on until a termination signal.
    [](StdinLines& lines, CameraConsole& target) -> QCoro::Task<> {
        // The lambda captures nothing and gets its objects as parameters. Captures would be gone
        // with the temporary lambda after the first suspension, while the references point at
        // locals of runCamera() that live on.
        while (const auto line = co_await lines.next())
            target.apply(*line);
    }(input, console);
    // The command loop above is not awaited, so the end of standard input leaves the station
    // running and this wait decides when it stops.
    co_await termination.wait();
    // Closed ahead of the hang-up, while the console and controller that the command loop uses
    // still exist.
    input.close();
    err << "camera: " << TerminationSignals::name(termination.arrivedSignal()) << ", hanging up\n";
    err.flush();
    // Detached before the session ends, so the printer no longer watches a controller that is
    // being shut down.
    printer.forget(controller);
    // Awaited before returning, so the hang-up is carried out before the command reports success.
    co_await provider.endSession();
    co_return 0;
}

} // namespace

// Builds the description and stores a pointer to runCamera(); no station starts until the command
// is run.
CliCommand cameraCommand()
{
    // The help text repeats option names, defaults and state fields by hand, such as the 12, 20
    // and 8 second motion delays. A change to the options or the state lines has to be made here
    // too. The relay options are inserted between the camera's own options and the exit status.
    return CliCommand{
        QStringLiteral("camera"),
        {QStringLiteral("camera [--pin PIN] [--open] [--source test|v4l2] [--relay URL]")},
        QStringLiteral("run a camera station headless; its state as JSON lines"),
        QStringLiteral("Runs a camera station, as a phone runs one: joins a new room (or --pin) on the relay,\n"
                       "captures camera and microphone, and serves the viewers it lets in: viewers it\n"
                       "remembers at once, new ones once allowed on stdin (or all with --open).\n"
                       "  stdout  one JSON object per change of the station's state:\n"
                       "          {\"pin\":\"123456\",\"status\":\"waitingPeer\",\"viewers\":0,\"torch\":false,\n"
                       "           \"displayMode\":\"normal\",\"facing\":\"rear\",\"talking\":false,\"path\":\"\"}\n"
                       "          (talking: a viewer's talk-back sound is arriving; path: LAN, P2P or relay;\n"
                       "           alert, alertReason: the detection reported to viewers; motion, sound: the detectors;\n"
                       "           pendingViewer: {\"id\",\"name\"} of the oldest viewer waiting for an answer, or null;\n"
                       "           pairingCode: \"123 456\" while pairing with a new viewer; rememberedViewers: a count;\n"
                       "           identityCheckFailed: a remembered viewer failed to prove itself)\n"
                       "  stdin   in front of the test sources, one command per line:\n"
                       "            motion on|off                 keep changing the picture\n"
                       "            sound on|off                  play a loud tone\n"
                       "            allow [ID], deny [ID]         answer about the waiting viewer (the oldest, or ID)\n"
                       "            viewers                       list the remembered viewers on stderr\n"
                       "            forget PAIR-ID                remove a remembered viewer (ends its connection)\n"
                       "  stderr  the PIN once the room is joined, errors.\n"
                       "Ctrl-C or SIGTERM hangs up (viewers see the station leave) and exits 0.\n"
                       "\n"
                       "Options:\n"
                       "  --pin PIN          keep this room instead of making a new one\n"
                       "  --open             let in every viewer with the PIN without asking\n"
                       "  --source SOURCE    test (a moving test pattern and a tone, default) or v4l2\n"
                       "  --stamp-capture-time  draw each frame's capture time into the test picture (top\n"
                       "                     edge), which a viewer's --frame-log reads back on this machine\n"
                       "  --ice-address A    gather ICE candidates on this address only (repeatable)\n"
                       "  --no-sound-output  do not play what viewers say (no sound device)\n"
                       "  --plain-protocol   speak as peers older than pairing do (no proofs), for tests\n"
                       "  --motion-warm-up S, --motion-cooldown S, --motion-hold S\n"
                       "                     motion detection delays (default 12, 20 and 8 seconds)\n")
            + relayOptionHelp()
            + QStringLiteral("\nExit status: 0 after hanging up, 1 when the relay cannot be reached or refuses, 2 wrong usage.\n"),
        &runCamera};
}

} // namespace nidora::cli
