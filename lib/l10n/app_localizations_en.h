#pragma once

#include "l10n/app_localizations.h"

namespace nidora {

class AppLocalizationsEn : public AppLocalizations
{
public:
    QString localeName() const override;
    QString defaultCameraName(int n) const override;
};

} // namespace nidora
