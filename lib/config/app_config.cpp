/*
 * Builds the configuration by overlaying sources on one AppConfig, each overwriting only the
 * settings it contains. A table ties every plain text setting to its file key, environment
 * variable and member, so one loop per source covers them; the STUN list is handled separately
 * because it needs splitting. The relay endpoint is composed on demand from the merged values, in
 * a real and a masked form.
 */
#include "config/app_config.h"

#include "config/defaults.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrlQuery>

namespace nidora {

namespace {

struct Entry
{
    const char* key; // in nidora.conf
    const char* variable; // in the environment
    QString AppConfig::*field;
};

// A further text setting needs only a row here; both loops in load pick it up.
const Entry kTextEntries[] = {
    {"relay/url", "NIDORA_RELAY_URL", &AppConfig::relayUrl},
    {"relay/token", "NIDORA_RELAY_TOKEN", &AppConfig::relayToken},
    {"relay/ca_file", "NIDORA_RELAY_CA_FILE", &AppConfig::relayCaFile},
    {"ice/turn_host", "NIDORA_TURN_HOST", &AppConfig::turnHost},
    {"ice/turn_user", "NIDORA_TURN_USER", &AppConfig::turnUser},
    {"ice/turn_credential", "NIDORA_TURN_CREDENTIAL", &AppConfig::turnCredential},
};
constexpr const char* kStunKey = "ice/stun_hosts";
constexpr const char* kStunVariable = "NIDORA_STUN_HOSTS";

// Blank parts are dropped and the rest trimmed: "a, ,b" gives "a" and "b".
QStringList splitHosts(const QString& text)
{
    QStringList hosts;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!part.trimmed().isEmpty())
            hosts << part.trimmed();
    }
    return hosts;
}

} // namespace

// Members not set here, such as the TURN host and the STUN list, start out empty.
AppConfig AppConfig::builtIn()
{
    AppConfig config;
    config.relayUrl = QString::fromLatin1(defaults::relayUrl);
    config.relayToken = QString::fromLatin1(defaults::relayToken);
    config.turnUser = QString::fromLatin1(defaults::turnUser);
    config.turnCredential = QString::fromLatin1(defaults::turnCredential);
    return config;
}

AppConfig AppConfig::load(const QStringList& files, const QProcessEnvironment& environment)
{
    AppConfig config = builtIn();
    for (const QString& path : files) {
        if (!QFileInfo::exists(path))
            continue;
        const QSettings file(path, QSettings::IniFormat);
        for (const Entry& entry : kTextEntries) {
            // Presence decides, not content: a key with an empty value clears what an earlier
            // source set.
            if (file.contains(QLatin1String(entry.key)))
                config.*entry.field = file.value(QLatin1String(entry.key)).toString().trimmed();
        }
        if (file.contains(QLatin1String(kStunKey))) {
            // QSettings reads an unquoted "a, b" as a list.
            const QVariant value = file.value(QLatin1String(kStunKey));
            // A single value becomes a one-element list, so joining and splitting again treats
            // quoted and unquoted lists alike. The result replaces the earlier hosts rather than
            // adding to them.
            config.stunHosts = splitHosts(value.toStringList().join(QLatin1Char(',')));
        }
    }
    for (const Entry& entry : kTextEntries) {
        if (environment.contains(QLatin1String(entry.variable)))
            config.*entry.field = environment.value(QLatin1String(entry.variable)).trimmed();
    }
    if (environment.contains(QLatin1String(kStunVariable)))
        config.stunHosts = splitHosts(environment.value(QLatin1String(kStunVariable)));
    return config;
}

// Order is precedence: the user's file comes last and so overrides the one beside the program. The
// program's folder is known only once the application object exists; without it that file is left
// out.
QStringList AppConfig::defaultFiles()
{
    QStringList files;
    if (QCoreApplication::instance())
        files << QCoreApplication::applicationDirPath() + QStringLiteral("/nidora.conf");
    const QString userFolder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    files << userFolder + QStringLiteral("/nidora/nidora.conf");
    return files;
}

// The first call fixes the result for the whole process, so it should come after the application
// object is created. Later changes to files or environment are not seen.
const AppConfig& AppConfig::current()
{
    static const AppConfig config = load(defaultFiles(), QProcessEnvironment::systemEnvironment());
    return config;
}

// The relay URL with exactly one `token` parameter, whose value is given already percent-encoded.
static QUrl relayUrlWithToken(const QString& relayUrl, const QByteArray& encodedToken)
{
    QUrl url(relayUrl);
    QUrlQuery query(url);
    // A token already present in the configured URL is dropped, so it neither duplicates the new
    // one nor shows up in the masked form. With "a=1&token=old" and "p%2Bq" the query becomes
    // "a=1&token=p%2Bq".
    query.removeAllQueryItems(QStringLiteral("token"));
    QString text = query.query(QUrl::FullyEncoded);
    if (!text.isEmpty())
        text += QLatin1Char('&');
    text += QStringLiteral("token=") + QString::fromLatin1(encodedToken);
    // The text is already encoded; strict mode takes it as it stands instead of repairing stray
    // percent signs.
    url.setQuery(text, QUrl::StrictMode);
    return url;
}

// Every reserved character of the token is encoded: QUrlQuery would leave "+" as it is (a form
// decoder, the relay's among them, reads it as a space) and take "%41" for an escape.
QUrl AppConfig::relayEndpoint() const
{
    return relayUrlWithToken(relayUrl, QUrl::toPercentEncoding(relayToken));
}

QString AppConfig::redactedRelayEndpoint() const
{
    return relayUrlWithToken(relayUrl, "***").toString();
}

} // namespace nidora
