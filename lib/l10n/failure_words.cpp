#include "l10n/failure_words.h"

#include "l10n/app_localizations.h"

#include <QRegularExpression>

namespace nidora {

namespace {

bool mentions(const QString& failure, const char* pattern)
{
    return QRegularExpression(QLatin1String(pattern), QRegularExpression::CaseInsensitiveOption).match(failure).hasMatch();
}

} // namespace

QString failureWords(const AppLocalizations& texts, const QString& failure)
{
    // Relay answers first: they carry the HTTP status the relay client puts in its message.
    if (mentions(failure, "^Signaling (HTTP )?403"))
        return texts.relayRefusedAccess();
    if (mentions(failure, "^Signaling (HTTP )?429"))
        return texts.relayTooManyAttempts();
    if (mentions(failure, "TLS|SSL|certificate|handshake"))
        return texts.relaySecureConnectionFailed();
    if (mentions(failure, "timed out|no answer came|not answer"))
        return texts.relayNoAnswer();
    // The browsers' own words for a request that found no server: "Failed to fetch", "Load failed".
    if (mentions(failure, "refused|host.*not found|unreachable|closed|network|resolve|No route|failed to fetch|load failed"))
        return texts.relayUnreachable();
    return texts.relayOtherError();
}

} // namespace nidora
