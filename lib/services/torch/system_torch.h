#pragma once

#include <QCoroTask>

namespace nidora {

class MethodChannel;

// The phone's own torch switch, reached through the platform torch channel. Desktop hosts have
// no channel: every request then reports false.
class SystemTorch
{
public:
    explicit SystemTorch(MethodChannel* channel = nullptr);

    // True only when the platform answers true; a failure is one debug line and false.
    QCoro::Task<bool> setEnabled(bool enabled);
    // Whether this platform has a torch channel at all (phones); desktops have none.
    bool available() const { return m_channel != nullptr; }

private:
    MethodChannel* m_channel;
};

} // namespace nidora
