#pragma once

#include "platform/wake_lock.h"

#include <optional>

namespace nidora {

// The freedesktop screen-saver inhibit over the session bus. Without a session bus (a headless
// box) it logs once and does nothing: there is no screen to keep awake.
class DesktopWakeLock : public WakeLock
{
public:
    QCoro::Task<> enable() override;
    QCoro::Task<> disable() override;

private:
    std::optional<uint> m_cookie;
};

} // namespace nidora
