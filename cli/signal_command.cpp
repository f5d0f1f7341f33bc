#include "signal_command.h"

#include "relay_options.h"
#include "services/signaling/signaling_service.h"
#include "stdin_lines.h"

#include <QCoroSignal>
#include <QTextStream>

namespace nidora::cli {

namespace {

// Fire-and-forget: reports its own failure.
QCoro::Task<> sendLine(SignalingService& signaling, QByteArray line)
{
    try {
        const auto json = nlohmann::ordered_json::parse(line.constBegin(), line.constEnd());
        co_await signaling.send(SignalingMessage::fromJson(json));
    } catch (const std::exception& error) {
        QTextStream(stderr) << "signal: not sent: " << error.what() << "\n";
    }
}

QCoro::Task<int> runSignal(QStringList arguments)
{
    QCommandLineParser parser;
    parser.addOption(QCommandLineOption(QStringLiteral("role"), QStringLiteral("baby or parent."), QStringLiteral("role")));
    parser.addOption(QCommandLineOption(QStringLiteral("room"), QStringLiteral("Six-digit room PIN."), QStringLiteral("pin")));
    addRelayOption(parser);
    if (!parseArguments(parser, QStringLiteral("signal"), arguments))
        co_return 2;
    const auto role = deviceRoleFromName(parser.value(QStringLiteral("role")));
    const QString room = parser.value(QStringLiteral("room"));
    if (!role || room.isEmpty()) {
        QTextStream(stderr) << "usage: nidora-cli signal --role baby|parent --room PIN [--relay URL]\n";
        co_return 2;
    }

    auto options = SignalingService::defaultOptions();
    options.endpoint = relayEndpointSource(parser);
    SignalingService signaling(options);
    QTextStream out(stdout);
    signaling.addListener([&out](const SignalingMessage& message) {
        out << QString::fromStdString(message.toJson().dump()) << "\n";
        out.flush();
    });

    co_await signaling.connect();
    co_await signaling.joinRoom(*role, room);
    QTextStream(stderr) << "signal: joined room " << room << " as " << name(*role) << ", peer id "
                        << signaling.peerId() << "\n";

    StdinLines input;
    QObject::connect(&input, &StdinLines::line, &signaling, [&signaling](const QByteArray& line) { sendLine(signaling, line); });
    co_await qCoro(&input, &StdinLines::finished);
    co_await signaling.disconnect();
    co_return 0;
}

} // namespace

CliCommand signalCommand()
{
    return CliCommand{QStringLiteral("signal"),
                      QStringLiteral("signal --role baby|parent --room PIN [--relay URL]   bridge a room to stdin/stdout as JSON lines"),
                      &runSignal};
}

} // namespace nidora::cli

