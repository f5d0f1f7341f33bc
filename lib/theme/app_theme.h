#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace nidora {

// A text style as the screens apply it.
struct TextStyle
{
    QString family;
    int weight = 400;
    double size = 14;
    QColor color;
    std::optional<double> height; // line height as a multiple of the size; toolkit default when unset
    std::optional<double> letterSpacing;

    bool operator==(const TextStyle&) const = default;
};

// The light theme's palette and text styles. Every screen takes its colours from here.
class AppTheme
{
public:
    static constexpr QRgb primaryBlue = 0xFF0286E0;
    static constexpr QRgb inkBlue = 0xFF015A9A;
    static constexpr QRgb alertRed = 0xFFC62828;
    static constexpr QRgb successGreen = 0xFF2E7D32;
    static constexpr QRgb labelBlueGrey = 0xFF3A6A8C;
    static constexpr QRgb mutedBlueGrey = 0xFF6B93B0;

    static constexpr const char* fontFamily = "Inter";

    static QColor color(QRgb argb) { return QColor::fromRgba(argb); }

    // Headings and the large PIN digits: Inter ExtraBold, ink blue unless told otherwise.
    static TextStyle display(double size, std::optional<QColor> color = std::nullopt,
                             std::optional<double> height = std::nullopt,
                             std::optional<double> letterSpacing = std::nullopt);
};

} // namespace nidora
