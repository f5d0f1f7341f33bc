#pragma once

#include <QCommandLineParser>
#include <QUrl>

#include <functional>

namespace nidora::cli {

// The --relay URL option shared by the relay commands.
void addRelayOption(QCommandLineParser& parser);
// The lines their help shows about it: where the URL and the access token come from.
QString relayOptionHelp();
// The endpoint to talk to: --relay when given (the configured token is added unless the URL
// carries its own), otherwise the configured endpoint. Throws UsageError, naming the URL, when it
// is not an http(s) URL with a host, so nothing is sent to a malformed address.
QUrl relayEndpoint(const QCommandLineParser& parser);
// The same endpoint, as the services take it.
std::function<QUrl()> relayEndpointSource(const QCommandLineParser& parser);
// The endpoint as it may be shown: without its access token.
QString shownRelayUrl(const QUrl& endpoint);
// Parses one sub-command's arguments; throws UsageError with the parser's reason.
void parseArguments(QCommandLineParser& parser, const QString& command, const QStringList& arguments);

} // namespace nidora::cli

