#include "relay_options.h"

#include "config/app_config.h"

#include <QTextStream>
#include <QUrlQuery>

namespace nidora::cli {

void addRelayOption(QCommandLineParser& parser)
{
    parser.addOption(QCommandLineOption(QStringLiteral("relay"), QStringLiteral("Relay endpoint URL."), QStringLiteral("url")));
}

QUrl relayEndpoint(const QCommandLineParser& parser)
{
    if (!parser.isSet(QStringLiteral("relay")))
        return AppConfig::current().relayEndpoint();
    const QUrl url(parser.value(QStringLiteral("relay")));
    if (QUrlQuery(url).hasQueryItem(QStringLiteral("token")))
        return url;
    AppConfig config = AppConfig::current();
    config.relayUrl = url.toString();
    return config.relayEndpoint();
}

std::function<QUrl()> relayEndpointSource(const QCommandLineParser& parser)
{
    return [endpoint = relayEndpoint(parser)] { return endpoint; };
}

bool parseArguments(QCommandLineParser& parser, const QString& command, const QStringList& arguments)
{
    parser.addHelpOption();
    if (parser.parse(QStringList{QStringLiteral("nidora-cli ") + command} + arguments) && !parser.isSet(QStringLiteral("help")))
        return true;
    QTextStream err(stderr);
    if (!parser.errorText().isEmpty())
        err << command << ": " << parser.errorText() << "\n";
    err << parser.helpText();
    return false;
}

} // namespace nidora::cli
