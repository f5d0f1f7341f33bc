/*
 * Implements the system UI calls as coroutines that finish without suspending, so shared code can
 * await them on desktop too.
 */
#include "platform/desktop_system_ui.h"

namespace nidora {

QCoro::Task<> DesktopSystemUi::setPreferredOrientations(QList<ScreenOrientation>)
{
    co_return;
}

QCoro::Task<> DesktopSystemUi::setEdgeToEdge()
{
    co_return;
}

QCoro::Task<> DesktopSystemUi::setImmersiveSticky()
{
    co_return;
}

void DesktopSystemUi::setSystemBarStyle(const SystemBarStyle&) {}

} // namespace nidora
