#pragma once

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace nidora {

class SystemUi;

// The orientation and system-bar steps of the monitor screens' fullscreen. The calls change
// process-wide settings, so the screens restore them when they leave.
class FullscreenSystemUi
{
public:
    // The process's system UI; the desktop one (every call does nothing) until the host sets another.
    static SystemUi& defaultSystemUi();

    // Landscape only, bars hidden.
    static QCoro::Task<> enter(SystemUi* ui);
    // Bars back with the light style; a phone is held upright for `portraitSettle` first, so the
    // picture turns before rotation is free again. `stillLeaving` is asked after that pause: false
    // (the screen is gone or fullscreen was entered again) keeps the orientation as it is.
    static QCoro::Task<> exit(SystemUi* ui, bool phone, std::chrono::milliseconds portraitSettle,
                              std::function<bool()> stillLeaving);
    // Every orientation, bars back with the light style.
    static QCoro::Task<> restore(SystemUi* ui);
};

} // namespace nidora
