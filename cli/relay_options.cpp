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

namespace nidora::cli {

QString checkedPin(const QString& typed)
{
    const QString pin = typed.trimmed();
    const bool digits = std::all_of(pin.begin(), pin.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (pin.size() != 6 || !digits)
        throw std::invalid_argument("a PIN is exactly six digits, not \"" + typed.toStdString() + "\"");
    return pin;
}

} // namespace nidora::cli

namespace nidora::cli {

QString relayEndpointForDisplay(const QCommandLineParser& parser)
{
    QUrl url = relayEndpoint(parser);
    QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("token"))) {
        query.removeAllQueryItems(QStringLiteral("token"));
        url.setQuery(query);
    }
    return url.toString();
}

} // namespace nidora::cli
