#pragma once

#include <QCommandLineParser>
#include <QUrl>

#include <functional>

namespace nidora::cli {

// The --relay URL option shared by the relay commands.
void addRelayOption(QCommandLineParser& parser);
// The endpoint to talk to: --relay when given (the configured token is added unless the URL
// carries its own), otherwise the configured endpoint.
QUrl relayEndpoint(const QCommandLineParser& parser);
// The same endpoint, as the services take it.
std::function<QUrl()> relayEndpointSource(const QCommandLineParser& parser);
// A parser for one sub-command; false (after printing why) when the arguments are not usable.
bool parseArguments(QCommandLineParser& parser, const QString& command, const QStringList& arguments);

} // namespace nidora::cli

namespace nidora::cli {

// The PIN as typed, trimmed; throws std::invalid_argument unless it is exactly six digits.
QString checkedPin(const QString& typed);

} // namespace nidora::cli

namespace nidora::cli {

// The relay endpoint as it may be shown: the token masked.
QString relayEndpointForDisplay(const QCommandLineParser& parser);

} // namespace nidora::cli
