/*
 * Builds the heading style with fixed family and weight 800; an omitted height or letter spacing
 * stays unset in the result.
 */
#include "theme/app_theme.h"

namespace nidora {

TextStyle AppTheme::display(double size, std::optional<QColor> color, std::optional<double> height,
                            std::optional<double> letterSpacing)
{
    return TextStyle{QString::fromLatin1(fontFamily), 800, size, color.value_or(AppTheme::color(inkBlue)), height,
                     letterSpacing};
}

} // namespace nidora
