/*
 * Applies fullscreen's orientation and system-bar changes as awaited sequences, each step starting
 * after the previous one completes. The class keeps no state, so `ui` must stay alive until the
 * returned task ends.
 */
#include "screens/fullscreen_system_ui.h"

#include "platform/desktop_system_ui.h"

#include <QCoroTimer>

namespace nidora {

namespace {
// "All" means these three; upside-down portrait is not among them.
const QList<ScreenOrientation> allOrientations{ScreenOrientation::portraitUp, ScreenOrientation::landscapeLeft,
                                               ScreenOrientation::landscapeRight};
}

SystemUi& FullscreenSystemUi::defaultSystemUi()
{
    // Built on the first call and then shared by all callers.
    static DesktopSystemUi desktop;
    return desktop;
}

QCoro::Task<> FullscreenSystemUi::enter(SystemUi* ui)
{
    const QList<ScreenOrientation> landscape{ScreenOrientation::landscapeLeft, ScreenOrientation::landscapeRight};
    co_await ui->setPreferredOrientations(landscape);
    co_await ui->setImmersiveSticky();
}

// Without `phone`, the pause and the question are skipped and rotation is freed directly.
QCoro::Task<> FullscreenSystemUi::exit(SystemUi* ui, bool phone, std::chrono::milliseconds portraitSettle,
                                       std::function<bool()> stillLeaving)
{
    co_await ui->setEdgeToEdge();
    ui->setSystemBarStyle(SystemBarStyle{});
    if (phone) {
        const QList<ScreenOrientation> upright{ScreenOrientation::portraitUp};
        co_await ui->setPreferredOrientations(upright);
        co_await QCoro::sleepFor(portraitSettle);
        // Fullscreen may have been entered again during the pause; freeing rotation now would undo
        // its landscape lock.
        if (!stillLeaving())
            co_return;
    }
    const QList<ScreenOrientation> all = allOrientations;
    co_await ui->setPreferredOrientations(all);
}

// Frees rotation without exit()'s upright pause.
QCoro::Task<> FullscreenSystemUi::restore(SystemUi* ui)
{
    const QList<ScreenOrientation> all = allOrientations;
    co_await ui->setPreferredOrientations(all);
    co_await ui->setEdgeToEdge();
    ui->setSystemBarStyle(SystemBarStyle{});
}

} // namespace nidora
