/*
 * Picks the text catalogue for a locale. Resolving comes first and turns any device locale into a
 * supported one; the lookup then maps that language to one of the static catalogues and throws for
 * anything else. Callers that skip the resolving step must be ready for the exception.
 */
#include "l10n/app_localizations.h"

#include "l10n/app_localizations_en.h"
#include "l10n/app_localizations_sk.h"

#include <QJSEngine>

#include <stdexcept>

namespace nidora {

AppLocalizations* AppLocalizations::create(QQmlEngine*, QJSEngine*)
{
    // The catalogues live for the whole process; QML must never delete one.
    auto* texts = const_cast<AppLocalizations*>(&current());
    // An object returned by a singleton factory otherwise belongs to the engine, which would try
    // to delete a static.
    QJSEngine::setObjectOwnership(texts, QJSEngine::CppOwnership);
    return texts;
}

QLocale AppLocalizations::appLocale()
{
    return resolveAppLocale(QLocale());
}

// Evaluated anew on each call, so a changed default QLocale takes effect on the next one. The
// lookup cannot throw here, as appLocale returns only supported languages.
const AppLocalizations& AppLocalizations::current()
{
    return lookupAppLocalizations(appLocale());
}

QString AppLocalizations::appTitle() const
{
    return QStringLiteral("Nidora");
}

QString AppLocalizations::pinHint() const
{
    return QStringLiteral("••••••");
}

// Each code listed here needs a matching branch in lookupAppLocalizations; otherwise resolving
// would choose a language whose lookup throws.
const QStringList& AppLocalizations::supportedLanguages()
{
    static const QStringList languages{QStringLiteral("en"), QStringLiteral("sk")};
    return languages;
}

QString canonicalLanguageCode(const QLocale& locale)
{
    // QLocale maps deprecated tags (iw, in, ji, ...) to their current language.
    return QLocale::languageToCode(locale.language());
}

const AppLocalizations& lookupAppLocalizations(const QLocale& locale)
{
    static const AppLocalizationsEn english;
    static const AppLocalizationsSk slovak;
    const QString language = canonicalLanguageCode(locale);
    if (language == QLatin1String("en"))
        return english;
    if (language == QLatin1String("sk"))
        return slovak;
    throw std::invalid_argument(
        "AppLocalizations.delegate failed to load unsupported locale \"" + locale.bcp47Name().toStdString()
        + "\". This is likely an issue with the localizations generation tool.");
}

QLocale resolveAppLocale(const std::optional<QLocale>& deviceLocale)
{
    if (deviceLocale) {
        const QString language = canonicalLanguageCode(*deviceLocale);
        for (const QString& supported : AppLocalizations::supportedLanguages()) {
            // The result is built from the bare code, not from the device locale: sk_SK gives
            // "sk", while de_DE matches nothing and ends as "en".
            if (supported == language)
                return QLocale(supported);
        }
    }
    return QLocale(QStringLiteral("en"));
}

const AppLocalizations& textsFor(const QString& language)
{
    return lookupAppLocalizations(resolveAppLocale(language.isEmpty() ? QLocale() : QLocale(language)));
}

bool AppLocalizationsDelegate::isSupported(const QLocale& locale) const
{
    return AppLocalizations::supportedLanguages().contains(canonicalLanguageCode(locale));
}

// No fallback to English here: a locale that isSupported rejects makes this throw.
const AppLocalizations& AppLocalizationsDelegate::load(const QLocale& locale) const
{
    return lookupAppLocalizations(locale);
}

// The delegate holds no state, so a new instance can never call for different texts.
bool AppLocalizationsDelegate::shouldReload(const AppLocalizationsDelegate&) const
{
    return false;
}

} // namespace nidora
