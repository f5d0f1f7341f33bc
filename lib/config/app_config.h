#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace nidora {

// Deployment configuration: built-in defaults, then nidora.conf files in the order given (later
// files win), then NIDORA_* environment variables (they win over every file).
struct AppConfig
{
    QString relayUrl;
    QString relayToken; // secret: never printed
    QString relayCaFile; // extra CA certificate file trusted for an https relay
    QString turnHost;
    QString turnUser;
    QString turnCredential; // secret: never printed
    QStringList stunHosts; // public STUN hosts, at most two are used

    static AppConfig builtIn();
    static AppConfig load(const QStringList& files, const QProcessEnvironment& environment);
    // nidora.conf next to the program, then in the user's config folder.
    static QStringList defaultFiles();
    // The process-wide configuration, loaded once from the default files and the environment.
    static const AppConfig& current();

    // The relay URL with the access token as its `token` query parameter.
    QUrl relayEndpoint() const;
    // What may be shown or logged about the endpoint: the token is masked.
    QString redactedRelayEndpoint() const;
};

} // namespace nidora
