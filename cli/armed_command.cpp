/*
 * Runs both forms of the command in one coroutine: the arguments are checked, "set" sends its
 * request, and then both forms read the state from the relay and print it. Wrong usage throws
 * UsageError before a request is made. A relay that gives no answer puts "unknown" on stdout and
 * throws an error worded by RelayFailure, so scripts can read the word and people the reason.
 */
#include "armed_command.h"

#include "relay_failure.h"
#include "relay_options.h"
#include "room_pin.h"
#include "services/push/push_notification_service.h"

#include <QTextStream>

#include <stdexcept>

namespace nidora::cli {

namespace {

// What the relay's silence means; the service itself only says "no answer".
std::runtime_error noAnswer(const PushNotificationService& push, const QUrl& endpoint)
{
    // A default Failure stands in when the service recorded none, so a message can be built either
    // way.
    const auto failure = push.lastFailure().value_or(PushNotificationService::Failure{});
    return std::runtime_error(RelayFailure{failure.status, failure.detail}.describe(endpoint).toStdString());
}

QCoro::Task<int> runArmed(QStringList arguments)
{
    QCommandLineParser parser;
    addRelayOption(parser);
    parseArguments(parser, QStringLiteral("armed"), arguments);
    const QStringList words = parser.positionalArguments();
    // The words are the verb, the PIN and, for set, the wanted state. Their number is tested
    // before an index is used, because reading past the end of a QStringList is not allowed.
    const bool get = !words.isEmpty() && words[0] == QLatin1String("get");
    const bool set = !words.isEmpty() && words[0] == QLatin1String("set");
    if (!get && !set)
        throw UsageError(words.isEmpty() ? "missing get or set" : QStringLiteral("not get or set: \"%1\"").arg(words[0]).toStdString());
    if (words.size() < 2)
        throw UsageError("no PIN; give the room's six-digit PIN");
    const QString pin = roomPin(words[1]);
    if (get && words.size() > 2)
        throw UsageError(QStringLiteral("unexpected argument \"%1\"").arg(words[2]).toStdString());
    // Extra words are quoted together with the state: "armed set 123456 on now" has four words, so
    // the message names "on now".
    if (set && (words.size() != 3 || (words[2] != QLatin1String("on") && words[2] != QLatin1String("off"))))
        throw UsageError(words.size() < 3 ? "missing on or off" : QStringLiteral("not on or off: \"%1\"").arg(words.mid(2).join(u' ')).toStdString());
    auto options = PushNotificationService::defaultOptions();
    options.endpoint = relayEndpointSource(parser);
    // Kept for the error text; the service gets the source itself through its options.
    const QUrl endpoint = options.endpoint();
    PushNotificationService push(options);
    QTextStream out(stdout);
    const bool wanted = set && words[2] == QLatin1String("on");
    if (set) {
        co_await push.setRoomArmed(wanted, pin);
        // Checked before reading back, so a failed set ends here and its reason is the one
        // reported.
        if (push.lastFailure()) {
            out << "unknown\n";
            throw noAnswer(push, endpoint);
        }
    }
    // Reading back shows whether the relay took it: the set request itself reports nothing.
    const auto armed = co_await push.fetchRoomArmed(pin);
    // An empty optional means no answer, while a contained false is a real answer and prints
    // "disarmed".
    if (!armed) {
        out << "unknown\n";
        throw noAnswer(push, endpoint);
    }
    // Printed before the comparison, so stdout shows the state the relay reported even when the
    // command fails. After "set on" with false read back, the word is "disarmed" and the exit
    // status 1.
    out << (*armed ? "armed\n" : "disarmed\n");
    if (set && *armed != wanted)
        throw std::runtime_error("the relay answered, but the room is not in the state asked for");
    co_return 0;
}

} // namespace

CliCommand armedCommand()
{
    return CliCommand{
        QStringLiteral("armed"),
        {QStringLiteral("armed get PIN [--relay URL]"), QStringLiteral("armed set PIN on|off [--relay URL]")},
        QStringLiteral("read or set a room's armed state on the relay"),
        QStringLiteral("Reads (get) or sets (set, then reads back) the armed state of room PIN on the relay.\n"
                       "  stdout  one word: armed, disarmed, or unknown when the relay gave no answer\n"
                       "  stderr  why there was no answer: relay unreachable, access token refused, too many\n"
                       "          PIN guesses from this address, ...\n"
                       "PIN is exactly six digits (spaces around it are ignored).\n"
                       "\n"
                       "Options:\n")
            + relayOptionHelp()
            + QStringLiteral("\nExit status: 0 when the relay answered (after set: with the state asked for), 1 when\n"
                             "not, 2 wrong usage.\n"),
        &runArmed};
}

} // namespace nidora::cli
