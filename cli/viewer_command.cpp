#include "viewer_command.h"

#include "live_session.h"
#include "media_options.h"
#include "relay_options.h"
#include "session_state_lines.h"
#include "stdin_lines.h"
#include "stop_signals.h"
#include "l10n/app_localizations.h"
#include "models/camera_label.h"
#include "services/settings/settings_service.h"
#include "services/webrtc/webrtc_controller.h"

#include <QCoroSignal>
#include <QPointer>
#include <QTextStream>
#include <QTimer>

namespace nidora::cli {

namespace {

constexpr int defaultAnswerSeconds = 30;

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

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
    ViewerConsole(SessionProvider& provider, StateLinePrinter& printer)
        : m_provider(provider)
        , m_printer(printer)
    {
    }

    // Fire-and-forget per line: reports its own failures.
    QCoro::Task<> apply(QByteArray line);

Q_SIGNALS:
    void finished(int exitCode);

private:
    WebRtcController* camera(const QStringList& words, int index) const;

    SessionProvider& m_provider;
    StateLinePrinter& m_printer;
};

WebRtcController* ViewerConsole::camera(const QStringList& words, int index) const
{
    const auto cameras = m_provider.parentCams();
    bool ok = true;
    const int number = words.size() > index ? words.at(index).toInt(&ok) : 1;
    if (!ok || number < 1 || number > cameras.size())
        throw std::invalid_argument("no camera " + words.value(index, QStringLiteral("1")).toStdString() + " (there are "
                                    + std::to_string(cameras.size()) + ")");
    return cameras.at(number - 1);
}

QCoro::Task<> ViewerConsole::apply(QByteArray line)
{
    const QStringList words = QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString verb = words.value(0);
    const QString value = words.value(1);
    try {
        if (verb == QLatin1String("quality")) {
            if (value != QLatin1String("low") && value != QLatin1String("medium") && value != QLatin1String("high"))
                throw std::invalid_argument("quality is low, medium or high");
            co_await SettingsService::instance().setVideoQuality(fromName<VideoQuality>(value));
        } else if (verb == QLatin1String("torch")) {
            if (value != QLatin1String("on") && value != QLatin1String("off"))
                throw std::invalid_argument("torch is on or off");
            co_await camera(words, 2)->setTorch(value == QLatin1String("on"));
        } else if (verb == QLatin1String("mode")) {
            if (value != QLatin1String("normal") && value != QLatin1String("black") && value != QLatin1String("nightLight"))
                throw std::invalid_argument("mode is normal, black or nightLight");
            co_await camera(words, 2)->setDisplayMode(fromName<BabyDisplayMode>(value));
        } else if (verb == QLatin1String("switch")) {
            co_await camera(words, 1)->switchCamera();
        } else if (verb == QLatin1String("talk")) {
            if (value != QLatin1String("on") && value != QLatin1String("off"))
                throw std::invalid_argument("talk is on or off");
            co_await camera(words, 2)->setPushToTalk(value == QLatin1String("on"));
        } else if (verb == QLatin1String("remove")) {
            if (words.size() < 2)
                throw std::invalid_argument("remove needs a camera number");
            WebRtcController* controller = camera(words, 1);
            m_printer.forget(controller);
            QPointer<ViewerConsole> self(this);
            co_await m_provider.removeParentCam(controller);
            if (self && m_provider.parentCams().isEmpty())
                Q_EMIT finished(0);
        } else if (verb == QLatin1String("hangup")) {
            Q_EMIT finished(0);
        } else {
            throw std::invalid_argument("unknown command \"" + verb.toStdString()
                                        + "\" (quality, torch, mode, switch, talk, remove, hangup)");
        }
    } catch (const std::exception& error) {
        complain(QString::fromUtf8(line.trimmed()) + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<int> runViewer(QStringList arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Watches up to four camera stations: prints one JSON state line per camera and change on standard output.\n"
        "Reads commands on standard input, one per line: quality low|medium|high, torch on|off [N],\n"
        "mode normal|black|nightLight [N], switch [N], talk on|off [N], remove N, hangup (N: camera number, default 1).\n"
        "End of input, Ctrl-C or SIGTERM hangs up."));
    parser.addOption(QCommandLineOption(QStringLiteral("pin"), QStringLiteral("Room PIN of a camera station (up to four)."),
                                        QStringLiteral("pin")));
    parser.addOption(QCommandLineOption(QStringLiteral("name"), QStringLiteral("Name of the camera, in the order of --pin."),
                                        QStringLiteral("name")));
    parser.addOption(QCommandLineOption(QStringLiteral("answer-timeout"),
                                        QStringLiteral("Give up when a station has not answered after this many seconds."),
                                        QStringLiteral("seconds"), QString::number(defaultAnswerSeconds)));
    addRelayOption(parser);
    addMediaOptions(parser, false);
    if (!parseArguments(parser, QStringLiteral("viewer"), arguments))
        co_return 2;
    QStringList pins;
    for (const QString& typed : parser.values(QStringLiteral("pin")))
        pins << checkedPin(typed);
    if (pins.isEmpty() || pins.size() > SessionProvider::maxCameras) {
        complain(QStringLiteral("give one to four --pin"));
        co_return 2;
    }
    const QStringList names = parser.values(QStringLiteral("name"));
    const int answerSeconds = parser.value(QStringLiteral("answer-timeout")).toInt();

    StopSignals stop;
    std::unique_ptr<LiveSession> session = co_await LiveSession::create(parser, true);
    SessionProvider& provider = session->provider();
    co_await provider.selectRole(DeviceRole::parent);

    StateLinePrinter printer;
    ViewerConsole console(provider, printer);
    const AppLocalizations& texts = lookupAppLocalizations(QLocale(QLocale::English));
    const QString relay = relayEndpointForDisplay(parser);
    for (int i = 0; i < pins.size(); ++i) {
        const std::optional<QString> name = i < names.size() ? std::optional<QString>(names.at(i)) : std::nullopt;
        WebRtcController* controller = nullptr;
        QString failure;
        try {
            controller = co_await provider.addParentCam(pins.at(i), name);
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!controller) {
            complain(QStringLiteral("camera %1 (PIN %2): could not join through the relay at %3: %4")
                         .arg(i + 1)
                         .arg(pins.at(i), relay, failure));
            co_await provider.endSession();
            co_return 1;
        }
        const int number = i + 1;
        const QString label = parentCameraLabel([&texts](int n) { return texts.defaultCameraName(n); },
                                                controller->displayName(), i);
        printer.watch(controller, [controller, number, label] { return viewerCameraState(*controller, number, label); });
        QTimer::singleShot(std::chrono::seconds(answerSeconds), &console, [&console, controller = QPointer(controller), pin = pins.at(i), answerSeconds] {
            if (controller && !controller->babyPeerId() && controller->status() == MonitorStatus::waitingPeer) {
                complain(QStringLiteral("no camera station answered on PIN %1 within %2 s").arg(pin).arg(answerSeconds));
                Q_EMIT console.finished(1);
            }
        });
    }

    StdinLines input;
    QObject::connect(&input, &StdinLines::line, &console, [&console](const QByteArray& line) { console.apply(line); });
    QObject::connect(&input, &StdinLines::finished, &console, [&console] { Q_EMIT console.finished(0); });
    QObject::connect(&stop, &StopSignals::received, &console, [&console] { Q_EMIT console.finished(0); });
    const int exitCode = co_await qCoro(&console, &ViewerConsole::finished);
    for (WebRtcController* controller : provider.parentCams())
        printer.forget(controller);
    co_await provider.endSession();
    co_return exitCode;
}

} // namespace

CliCommand viewerCommand()
{
    return CliCommand{QStringLiteral("viewer"),
                      QStringLiteral("viewer --pin PIN [--pin PIN ...] [--name NAME ...] [--relay URL]   watch camera stations; "
                                     "state as JSON lines, commands on stdin"),
                      &runViewer};
}

} // namespace nidora::cli

#include "viewer_command.moc"
