#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace nidora {

// The text catalogue: one member per user-visible text, one implementation per language.
class AppLocalizations
{
public:
    virtual ~AppLocalizations() = default;

    virtual QString localeName() const = 0;
    virtual QString appTitle() const;
    // The name of the n-th paired camera when it has no name of its own.
    virtual QString defaultCameraName(int n) const = 0;

    static const QStringList& supportedLanguages(); // "en", "sk", in that order
};

// The language code in canonical form (deprecated subtags replaced), country and script dropped.
QString canonicalLanguageCode(const QLocale& locale);

// Throws std::invalid_argument naming the locale when its language is not supported.
const AppLocalizations& lookupAppLocalizations(const QLocale& locale);

// The supported locale matching the device's language; English when none does or there is none.
QLocale resolveAppLocale(const std::optional<QLocale>& deviceLocale);

// Loader of the catalogue for the screens' localization scope.
class AppLocalizationsDelegate
{
public:
    bool isSupported(const QLocale& locale) const;
    const AppLocalizations& load(const QLocale& locale) const;
    bool shouldReload(const AppLocalizationsDelegate& old) const;
};

} // namespace nidora
