/*
 * Finds the relay endpoint a command talks to and masks the access token in the texts made here.
 * addRelayOption declares --relay before parseArguments runs; relayEndpoint then checks either
 * that value or the configured URL with checkedRelayUrl. Except for a typed URL with its own
 * token, AppConfig builds the final endpoint.
 */
#include "relay_options.h"

#include "cli_command.h"
#include "config/app_config.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace nidora::cli {

namespace {

const QString relayOptionName = QStringLiteral("relay");

// A URL as typed may carry the access token: it is never echoed.
QString withoutToken(QString text)
{
    // Matches up to the next & or #, so ?token=abc&x=1 becomes ?token=***&x=1. It works on plain
    // text because a rejected URL may not parse.
    static const QRegularExpression token(QStringLiteral("(token=)[^&#]*"));
    return text.replace(token, QStringLiteral("\\1***"));
}

QUrl checkedRelayUrl(const QString& text, const QString& origin)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
        throw UsageError(QStringLiteral("not a relay URL: \"%1\"%2; expected http://host:port/signal.php or "
                                        "https://host/signal.php")
                             .arg(withoutToken(text), origin)
                             .toStdString());
    }
    return url;
}

} // namespace

void addRelayOption(QCommandLineParser& parser)
{
    parser.addOption(QCommandLineOption(relayOptionName, QStringLiteral("Relay endpoint URL."), QStringLiteral("url")));
}

QString relayOptionHelp()
{
    return QStringLiteral(
        "  --relay URL   the relay endpoint, e.g. http://127.0.0.1:8080/signal.php; without it,\n"
        "                NIDORA_RELAY_URL or relay/url in nidora.conf, else that local address\n"
        "The access token comes from NIDORA_RELAY_TOKEN or relay/token in nidora.conf (or a token=\n"
        "parameter in --relay); it is never printed.\n");
}

QUrl relayEndpoint(const QCommandLineParser& parser)
{
    AppConfig config = AppConfig::current();
    if (!parser.isSet(relayOptionName)) {
        const QString origin = qEnvironmentVariableIsSet("NIDORA_RELAY_URL") ? QStringLiteral(" (from NIDORA_RELAY_URL)")
                                                                             : QStringLiteral(" (from relay/url in nidora.conf)");
        // Called for its exception alone: the returned URL is dropped, and origin tells the user
        // which setting to correct.
        checkedRelayUrl(config.relayUrl, origin);
        return config.relayEndpoint();
    }
    const QUrl url = checkedRelayUrl(parser.value(relayOptionName), QString());
    if (QUrlQuery(url).hasQueryItem(QStringLiteral("token")))
        return url;
    config.relayUrl = url.toString();
    return config.relayEndpoint();
}

std::function<QUrl()> relayEndpointSource(const QCommandLineParser& parser)
{
    // The endpoint is worked out once, here, so a bad URL throws before a service uses it, and
    // later calls need neither the parser nor the configuration.
    return [endpoint = relayEndpoint(parser)] { return endpoint; };
}

QString shownRelayUrl(const QUrl& endpoint)
{
    QUrl url(endpoint);
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("token"));
    // A null string removes the query together with its question mark; an empty but non-null one
    // would leave the mark.
    if (query.isEmpty())
        url.setQuery(QString());
    else
        url.setQuery(query);
    return url.toString();
}

void parseArguments(QCommandLineParser& parser, const QString& command, const QStringList& arguments)
{
    // The parser takes the first entry as the program name and skips it, so one is put in front of
    // the real arguments.
    if (!parser.parse(QStringList{QStringLiteral("nidora-cli ") + command} + arguments))
        throw UsageError(parser.errorText().toStdString());
}

} // namespace nidora::cli

