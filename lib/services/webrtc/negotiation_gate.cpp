#include "services/webrtc/negotiation_gate.h"

#include "platform/next_signal.h"

namespace nidora {

QCoro::Task<NegotiationGate::Turn> NegotiationGate::enter()
{
    // Waiters resume in the order they began waiting; the first takes the turn, the rest wait again.
    while (m_busy)
        co_await nextSignal(this, &NegotiationGate::freed);
    m_busy = true;
    co_return Turn(this);
}

void NegotiationGate::leave()
{
    m_busy = false;
    // Queued: the next step starts from the event loop, not inside the step that just ended.
    QMetaObject::invokeMethod(this, &NegotiationGate::freed, Qt::QueuedConnection);
}

} // namespace nidora
