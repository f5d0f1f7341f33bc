#pragma once

#include <QString>
#include <QUrl>

namespace nidora::cli {

// Why a request to the relay got no usable answer, told the way a person can act on it.
struct RelayFailure
{
    int status = 0; // the HTTP status; 0 when no answer came at all
    QString detail; // the answer's body, or why no answer came

    // From the relay client's error texts: "Signaling HTTP 403", "Signaling 429: <body>",
    // "Signaling not OK: <body>", or a network error.
    static RelayFailure fromSignalingError(const QString& text);

    // One sentence naming the relay URL (never its token): unreachable, token refused, ...
    QString describe(const QUrl& endpoint) const;
};

} // namespace nidora::cli
