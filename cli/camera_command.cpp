#include "camera_command.h"

#include "live_session.h"
#include "media_options.h"
#include "relay_options.h"
#include "session_state_lines.h"
#include "stop_signals.h"
#include "services/webrtc/webrtc_controller.h"

#include <QCoroSignal>
#include <QTextStream>

namespace nidora::cli {

namespace {

QCoro::Task<int> runCamera(QStringList arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs a camera station: prints {\"pin\": ...} state lines as JSON on standard output, one per change.\n"
        "Ctrl-C or SIGTERM hangs up; viewers see the station leave."));
    parser.addOption(QCommandLineOption(QStringLiteral("pin"),
                                        QStringLiteral("Keep this room PIN instead of making a new one."),
                                        QStringLiteral("pin")));
    addRelayOption(parser);
    addMediaOptions(parser, true);
    if (!parseArguments(parser, QStringLiteral("camera"), arguments))
        co_return 2;

    std::optional<QString> pin;
    if (parser.isSet(QStringLiteral("pin")))
        pin = checkedPin(parser.value(QStringLiteral("pin")));
    StopSignals stop;
    std::unique_ptr<LiveSession> session = co_await LiveSession::create(parser, false);
    SessionProvider& provider = session->provider();
    co_await provider.selectRole(DeviceRole::baby);
    if (!co_await provider.requestPermissions(DeviceRole::baby)) {
        QTextStream(stderr) << "camera: camera and microphone permissions were refused\n";
        co_return 1;
    }
    WebRtcController* controller = provider.babyController();
    co_await provider.startAsBaby(pin);
    QTextStream(stderr) << "camera: room PIN " << controller->pin().value_or(QString()) << " — viewers join with "
                        << "nidora-cli viewer --pin " << controller->pin().value_or(QString()) << "\n";

    StateLinePrinter printer;
    printer.watch(controller, [controller] { return stationState(*controller); });

    co_await qCoro(&stop, &StopSignals::received);
    printer.forget(controller);
    co_await provider.endSession();
    co_return 0;
}

} // namespace

CliCommand cameraCommand()
{
    return CliCommand{QStringLiteral("camera"),
                      QStringLiteral("camera [--source test|v4l2] [--relay URL]   run a camera station; state as JSON lines"),
                      &runCamera};
}

} // namespace nidora::cli
