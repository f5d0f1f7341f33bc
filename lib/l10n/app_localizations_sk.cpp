#include "l10n/app_localizations_sk.h"

namespace nidora {

QString AppLocalizationsSk::localeName() const
{
    return QStringLiteral("sk");
}

QString AppLocalizationsSk::defaultCameraName(int n) const
{
    return QStringLiteral("Kamera %1").arg(n);
}

} // namespace nidora
