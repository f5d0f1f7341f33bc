#include "l10n/app_localizations_en.h"

namespace nidora {

QString AppLocalizationsEn::localeName() const
{
    return QStringLiteral("en");
}

QString AppLocalizationsEn::defaultCameraName(int n) const
{
    return QStringLiteral("Camera %1").arg(n);
}

} // namespace nidora
