/*
 * Hands the palette, fonts and bottom margin to QML from one shared object and sets up the
 * application font. Colours come from the AppTheme constants, some with reduced alpha, and the
 * margin is passed on to SafeBottom. The font methods build a new QFont on each call and refer to
 * the family by name, so installFonts has to run before bundled faces can be found under it.
 */
#include "theme/theme_values.h"

#include "theme/app_theme.h"
#include "theme/safe_bottom.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QJSEngine>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTheme, "nidora.theme")

namespace nidora {

namespace {

QColor withAlpha(QRgb rgb, qreal alpha)
{
    QColor color = AppTheme::color(rgb);
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

ThemeValues* ThemeValues::create(QQmlEngine*, QJSEngine*)
{
    static ThemeValues* values = new ThemeValues; // lives for the whole process
    // Without C++ ownership a QML engine could delete the object while the static pointer still
    // refers to it.
    QJSEngine::setObjectOwnership(values, QJSEngine::CppOwnership);
    return values;
}

QColor ThemeValues::primaryBlue() const { return AppTheme::color(AppTheme::primaryBlue); }
QColor ThemeValues::inkBlue() const { return AppTheme::color(AppTheme::inkBlue); }
QColor ThemeValues::alertRed() const { return AppTheme::color(AppTheme::alertRed); }
QColor ThemeValues::successGreen() const { return AppTheme::color(AppTheme::successGreen); }
QColor ThemeValues::labelBlueGrey() const { return AppTheme::color(AppTheme::labelBlueGrey); }
QColor ThemeValues::mutedBlueGrey() const { return AppTheme::color(AppTheme::mutedBlueGrey); }
QColor ThemeValues::lightBlue() const { return QColor(0xE3, 0xF2, 0xFD); }
QColor ThemeValues::dividerColor() const { return withAlpha(AppTheme::primaryBlue, 0.12); }
QColor ThemeValues::fieldBorder() const { return withAlpha(AppTheme::primaryBlue, 0.25); }
QColor ThemeValues::hintColor() const { return withAlpha(AppTheme::primaryBlue, 0.28); }
QString ThemeValues::fontFamily() const { return QString::fromLatin1(AppTheme::fontFamily); }

QFont ThemeValues::display(qreal size, qreal letterSpacing) const
{
    const TextStyle style = AppTheme::display(size);
    QFont font(style.family);
    // QFont needs a pixel size above zero, so a size of 0.3, which rounds to 0, becomes 1.
    font.setPixelSize(qMax(1, qRound(style.size)));
    font.setWeight(QFont::Weight(style.weight));
    // Zero leaves the font's default spacing untouched.
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

QFont ThemeValues::font(qreal size, int weight) const
{
    QFont font(fontFamily());
    font.setPixelSize(qMax(1, qRound(size)));
    font.setWeight(QFont::Weight(weight));
    return font;
}

qreal ThemeValues::safeBottom(qreal bottomInset) const
{
    return SafeBottom::safeBottom(bottomInset);
}

void ThemeValues::installFonts()
{
    const QDir fonts(QStringLiteral(":/nidora/fonts"));
    const QStringList faces = fonts.entryList(QStringList{QStringLiteral("*.otf"), QStringLiteral("*.ttf")});
    if (faces.isEmpty())
        qCWarning(lcTheme) << "Inter is not bundled in this build; the system's sans-serif stands in";
    for (const QString& face : faces) {
        // A negative id means the face was rejected; the loop goes on, so one bad file does not
        // block the others.
        if (QFontDatabase::addApplicationFont(fonts.filePath(face)) < 0)
            qCWarning(lcTheme) << "Font face not loaded:" << face;
    }
    QFont appFont(QString::fromLatin1(AppTheme::fontFamily));
    appFont.setPixelSize(14);
    QGuiApplication::setFont(appFont);
}

} // namespace nidora
