#pragma once

#include <QString>

namespace nidora {

class AppLocalizations;

// A failure as the catalogue words it: the texts of the network, TLS and relay errors behind a
// failed connection ("Connection refused", "Signaling HTTP 403", ...) are the system's and in
// English, so a screen shows the catalogue's sentence for their kind instead.
QString failureWords(const AppLocalizations& texts, const QString& failure);

} // namespace nidora
