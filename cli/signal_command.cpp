/*
 * Joins one relay room and carries messages between it and the terminal until input ends or a
 * termination signal arrives. runSignal checks the options, connects, joins and then takes typed
 * lines one by one; sendLine has outgoingMessage turn a line into a message and awaits its
 * sending. Messages from the relay go the other way, through a listener that writes them to
 * stdout. A line that fails is reported on stderr and the loop goes on, whereas a failed connect
 * or join is thrown out of the command.
 */
#include "signal_command.h"

#include "relay_failure.h"
#include "relay_options.h"
#include "room_pin.h"
#include "stdin_lines.h"
#include "termination_signals.h"
#include "services/signaling/signaling_service.h"

#include <QTextStream>

#include <stdexcept>

namespace nidora::cli {

namespace {

// A typed line that is not a message a client may send.
class RefusedLine : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// "ready" and "error" come from the relay; "unknown" is what decoding makes of a name it does not know.
bool clientMaySend(PeerSignalType type)
{
    return type != PeerSignalType::ready && type != PeerSignalType::error && type != PeerSignalType::unknown;
}

QStringList sendableTypeNames()
{
    QStringList names;
    // Walks the numeric values from 0 up to unknown, so it relies on them having no gaps and on
    // unknown being the highest. A type numbered above it would be missing from the help and the
    // error texts.
    for (int i = 0; i <= int(PeerSignalType::unknown); ++i) {
        if (clientMaySend(PeerSignalType(i)))
            names << name(PeerSignalType(i));
    }
    return names;
}

QString sendableTypes()
{
    return sendableTypeNames().join(QStringLiteral(", "));
}

// The list again, as indented lines of the help.
QString sendableTypesWrapped(const QString& indent)
{
    constexpr qsizetype width = 90;
    QString text;
    QString line = indent;
    for (const QString& type : sendableTypeNames()) {
        // The 2 is for the comma and space. With 80 characters on the line, a five-letter type
        // makes 87 and stays; with 84 it makes 91 and starts a new line. The first test keeps an
        // overlong type from leaving an empty line before it.
        if (line.size() > indent.size() && line.size() + type.size() + 2 > width) {
            line.chop(1); // the space after the comma
            text += line + u'\n';
            line = indent;
        }
        line += type + QStringLiteral(", ");
    }
    line.chop(2);
    return text + line + u'\n';
}

RefusedLine refused(const QString& reason)
{
    return RefusedLine(reason.toStdString());
}

// A field the client fills in itself may be typed only with the value it would fill in: the bridge
// speaks for one peer in one room under one role.
void requireOwn(const std::optional<QString>& typed, const QString& own, const char* field)
{
    // Empty text counts as left out. In a bridge joined as parent, a typed fromRole of baby is
    // refused and parent passes.
    if (typed && !typed->isEmpty() && *typed != own)
        throw refused(QStringLiteral("%1 \"%2\" is not this client's (%3); leave it out").arg(QLatin1String(field), *typed, own));
}

// The message a typed line asks to send, or RefusedLine with the reason.
SignalingMessage outgoingMessage(const QByteArray& line, const SignalingService& signaling)
{
    nlohmann::ordered_json json;
    try {
        json = nlohmann::ordered_json::parse(line.constBegin(), line.constEnd());
    } catch (const nlohmann::json::parse_error& error) {
        throw refused(QStringLiteral("not JSON (syntax error at byte %1); a line holds one JSON object").arg(error.byte));
    }
    if (!json.is_object())
        throw refused(QStringLiteral("not a JSON object; a line holds one message such as {\"type\":\"torch\",\"payload\":{\"active\":true}}"));
    const auto type = json.find("type");
    if (type == json.end() || !type->is_string())
        throw refused(QStringLiteral("no \"type\" text; a client sends one of: ") + sendableTypes());
    const QString typeName = QString::fromStdString(type->get<std::string>());
    // The type is checked before the whole message is decoded, so a mistyped name is answered with
    // the list of valid ones.
    const PeerSignalType kind = peerSignalTypeFromName(typeName);
    // These two get their own wording; what the clientMaySend test below still refuses are the
    // unknown names.
    if (kind == PeerSignalType::ready || kind == PeerSignalType::error)
        throw refused(QStringLiteral("\"%1\" messages come from the relay; a client sends one of: ").arg(typeName) + sendableTypes());
    if (!clientMaySend(kind))
        throw refused(QStringLiteral("unknown type \"%1\"; a client sends one of: ").arg(typeName) + sendableTypes());
    SignalingMessage message;
    try {
        // A decoding error has to become a RefusedLine, or sendLine would describe it as a failure
        // of the relay.
        message = SignalingMessage::fromJson(json);
    } catch (const SignalingMessageError& error) {
        throw refused(QString::fromUtf8(error.what()));
    }
    // The comparison needs the client's own room and role, so lines are handled after joinRoom;
    // with no role set, for example, a typed one would be refused.
    requireOwn(message.roomId, signaling.roomId().value_or(QString()), "roomId");
    requireOwn(message.fromRole, signaling.role() ? name(*signaling.role()) : QString(), "fromRole");
    requireOwn(message.fromPeerId, signaling.peerId(), "fromPeerId");
    return message;
}

// Reports its own failure: a refused line or one the relay did not take does not end the bridge.
QCoro::Task<> sendLine(SignalingService& signaling, QUrl endpoint, QByteArray line)
{
    // The endpoint and the line are copies kept by the coroutine, but signaling is a reference and
    // must outlive the task; runSignal awaits it, which ensures that.
    QString failure;
    // RefusedLine is a runtime_error, so its handler has to come first; the general one would word
    // it as a relay problem.
    try {
        const SignalingMessage message = outgoingMessage(line, signaling);
        co_await signaling.send(message);
        co_return;
    } catch (const RefusedLine& error) {
        failure = QStringLiteral("line refused, nothing sent: ") + QString::fromUtf8(error.what());
    } catch (const std::exception& error) {
        failure = QStringLiteral("not sent: ") + RelayFailure::fromSignalingError(QString::fromUtf8(error.what())).describe(endpoint);
    }
    QTextStream(stderr) << "signal: " << failure << "\n";
}

// Replaces the client's raw error text with a sentence naming the relay, as an exception for
// runSignal to throw.
std::runtime_error relayFailure(const std::exception& error, const QUrl& endpoint)
{
    return std::runtime_error(RelayFailure::fromSignalingError(QString::fromUtf8(error.what())).describe(endpoint).toStdString());
}

DeviceRole roleOption(const QCommandLineParser& parser)
{
    static const QString hint = QStringLiteral("--role is baby (camera station) or parent (viewer)");
    if (!parser.isSet(QStringLiteral("role")))
        throw UsageError(QStringLiteral("no --role; %1").arg(hint).toStdString());
    // Spaces around the role are ignored, as they are for the PIN, but the error shows the text as
    // typed.
    const QString text = parser.value(QStringLiteral("role"));
    const auto role = deviceRoleFromName(text.trimmed());
    if (!role)
        throw UsageError(QStringLiteral("not a role: \"%1\"; %2").arg(text, hint).toStdString());
    return *role;
}

// The role, room and relay checks all come before connect, so a wrong command line ends without
// contacting the relay. The arguments are taken by value because a coroutine can outlive a list it
// only refers to.
QCoro::Task<int> runSignal(QStringList arguments)
{
    QCommandLineParser parser;
    parser.addOption(QCommandLineOption(QStringLiteral("role"), QStringLiteral("baby or parent."), QStringLiteral("role")));
    parser.addOption(QCommandLineOption(QStringLiteral("room"), QStringLiteral("Six-digit room PIN."), QStringLiteral("pin")));
    addRelayOption(parser);
    parseArguments(parser, QStringLiteral("signal"), arguments);
    if (!parser.positionalArguments().isEmpty())
        throw UsageError(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()).toStdString());
    const DeviceRole role = roleOption(parser);
    if (!parser.isSet(QStringLiteral("room")))
        throw UsageError("no --room; give the room's six-digit PIN");
    const QString room = roomPin(parser.value(QStringLiteral("room")));
    auto options = SignalingService::defaultOptions();
    options.endpoint = relayEndpointSource(parser);
    // The source returns a fixed URL, so this copy for the error texts is the same endpoint the
    // service is given.
    const QUrl endpoint = options.endpoint();
    SignalingService signaling(options);
    QTextStream out(stdout);
    // Added before connecting so that no early message is missed, and flushed per message so a
    // reading program gets it at once.
    signaling.addListener([&out](const SignalingMessage& message) {
        out << QString::fromStdString(message.toJson().dump()) << "\n";
        out.flush();
    });

    try {
        co_await signaling.connect();
    } catch (const std::exception& error) {
        throw relayFailure(error, endpoint);
    }
    // From here on Ctrl-C and SIGTERM leave the room the way end of input does.
    TerminationSignals termination;
    try {
        co_await signaling.joinRoom(role, room);
    } catch (const std::exception& error) {
        throw relayFailure(error, endpoint);
    }
    QTextStream err(stderr);
    // Goes to stderr, which leaves stdout to the JSON lines.
    err << "signal: joined room " << room << " as " << name(role) << ", peer id " << signaling.peerId() << "\n";
    err.flush();

    StdinLines input;
    // Leaving works by closing the input: the loop below then runs out of lines and disconnect
    // follows.
    const auto leave = [&](int signalNumber) {
        err << "signal: " << TerminationSignals::name(signalNumber) << ", leaving the room\n";
        err.flush();
        input.close();
    };
    QObject::connect(&termination, &TerminationSignals::arrived, &input, leave);
    // A signal that came while joining arrived before the connection above existed, so it is
    // looked up here; otherwise the command would go on waiting for input.
    if (termination.hasArrived())
        leave(termination.arrivedSignal());
    // One line at a time, so messages reach the relay in the order typed and all of them before
    // the hang-up.
    while (const auto line = co_await input.next())
        co_await sendLine(signaling, endpoint, *line);
    // Awaited so that the hang-up is done before the command returns.
    co_await signaling.disconnect();
    co_return 0;
}

} // namespace

// The types listed in the help come from the same test that refuses typed lines, so the two stay
// in step when a type is added. runSignal is passed as a pointer and does not run here.
CliCommand signalCommand()
{
    return CliCommand{
        QStringLiteral("signal"),
        {QStringLiteral("signal --role baby|parent --room PIN [--relay URL]")},
        QStringLiteral("join a room on the relay and bridge it to stdin/stdout as JSON lines"),
        QStringLiteral("Joins the room PIN on the relay as a camera station (baby) or a viewer (parent)\n"
                       "and bridges it to the terminal, one JSON object per line:\n"
                       "  stdout  every message the relay delivers, e.g.\n"
                       "          {\"type\":\"ready\",\"roomId\":\"123456\",\"fromRole\":\"parent\",\"fromPeerId\":\"…\",…}\n"
                       "  stdin   each line is one message to send, e.g. {\"type\":\"torch\",\"payload\":{\"active\":true}};\n"
                       "          roomId, fromRole and fromPeerId may be left out and are filled in.\n"
                       "          Types a client sends:\n")
            + sendableTypesWrapped(QStringLiteral("            "))
            + QStringLiteral("          Any other line is refused on stderr with the reason; nothing is sent for it.\n"
                             "  stderr  the peer id once joined, refused lines, errors.\n"
                             "End of input (Ctrl-D), Ctrl-C or SIGTERM hangs up and leaves the room (exit 0).\n"
                             "\n"
                             "Options:\n"
                             "  --role ROLE   baby (camera station) or parent (viewer)\n"
                             "  --room PIN    the room: exactly six digits (spaces around it are ignored)\n")
            + relayOptionHelp()
            + QStringLiteral("\nExit status: 0 after leaving, 1 when the relay cannot be reached or refuses, 2 wrong usage.\n"),
        &runSignal};
}

} // namespace nidora::cli
