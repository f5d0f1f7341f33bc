#include "armed_command.h"

#include "relay_options.h"
#include "services/push/push_notification_service.h"

#include <QTextStream>

namespace nidora::cli {

namespace {

const char* const usage = "usage: nidora-cli armed get PIN | armed set PIN on|off [--relay URL]\n";

QCoro::Task<int> runArmed(QStringList arguments)
{
    QCommandLineParser parser;
    addRelayOption(parser);
    parser.addPositionalArgument(QStringLiteral("get|set"), QStringLiteral("What to do."));
    parser.addPositionalArgument(QStringLiteral("PIN"), QStringLiteral("Six-digit room PIN."));
    if (!parseArguments(parser, QStringLiteral("armed"), arguments))
        co_return 2;
    const QStringList words = parser.positionalArguments();
    const bool get = words.size() == 2 && words[0] == QLatin1String("get");
    const bool set = words.size() == 3 && words[0] == QLatin1String("set")
                     && (words[2] == QLatin1String("on") || words[2] == QLatin1String("off"));
    if (!get && !set) {
        QTextStream(stderr) << usage;
        co_return 2;
    }

    auto options = PushNotificationService::defaultOptions();
    options.endpoint = relayEndpointSource(parser);
    PushNotificationService push(options);
    const QString pin = words[1];
    if (set)
        co_await push.setRoomArmed(words[2] == QLatin1String("on"), pin);
    // Reading back shows whether the relay took it: the set request itself reports nothing.
    const auto armed = co_await push.fetchRoomArmed(pin);
    QTextStream out(stdout);
    if (!armed) {
        out << "unknown\n";
        co_return 1;
    }
    out << (*armed ? "armed\n" : "disarmed\n");
    co_return set && *armed != (words[2] == QLatin1String("on")) ? 1 : 0;
}

} // namespace

CliCommand armedCommand()
{
    return CliCommand{QStringLiteral("armed"),
                      QStringLiteral("armed get PIN | armed set PIN on|off [--relay URL]   a room's armed state on the relay"),
                      &runArmed};
}

} // namespace nidora::cli
