#pragma once

#include <QCoroTask>
#include <QList>

namespace nidora {

enum class ScreenOrientation { portraitUp, portraitDown, landscapeLeft, landscapeRight };

struct SystemBarStyle
{
    bool transparentStatusBar = true;
    bool transparentNavigationBar = true;
    bool darkStatusBarIcons = true;
    bool darkNavigationBarIcons = true;
    bool lightStatusBarBrightness = true;
    bool enforceStatusBarContrast = false;
    bool enforceNavigationBarContrast = false;

    bool operator==(const SystemBarStyle&) const = default;
};

// Orientation and system-bar control of phones and tablets.
class SystemUi
{
public:
    virtual ~SystemUi() = default;
    virtual QCoro::Task<> setPreferredOrientations(QList<ScreenOrientation> orientations) = 0;
    virtual QCoro::Task<> setEdgeToEdge() = 0;
    // Bars hidden, shown briefly on a swipe (the monitor screens' fullscreen).
    virtual QCoro::Task<> setImmersiveSticky() = 0;
    virtual void setSystemBarStyle(const SystemBarStyle& style) = 0;
};

} // namespace nidora
