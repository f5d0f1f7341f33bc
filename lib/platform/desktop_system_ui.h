#pragma once

#include "platform/system_ui.h"

namespace nidora {

// A desktop window has no system bars or orientation lock: every call completes doing nothing.
class DesktopSystemUi : public SystemUi
{
public:
    QCoro::Task<> setPreferredOrientations(QList<ScreenOrientation> orientations) override;
    QCoro::Task<> setEdgeToEdge() override;
    QCoro::Task<> setImmersiveSticky() override;
    void setSystemBarStyle(const SystemBarStyle& style) override;
};

} // namespace nidora
