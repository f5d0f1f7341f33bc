#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <utility>

namespace nidora {

// Lets one negotiation step (make and send an offer, take an offer and answer it, take an
// answer) run at a time on a peer's connection; the others wait their turn in the order they
// came. A connection's asynchronous operations must not interleave: two offers handled at once
// both rebuild the transport on an ICE restart, and an offer made between another's steps
// carries the old credentials.
class NegotiationGate : public QObject
{
    Q_OBJECT
public:
    // Held while a step runs; the next step goes on once the turn is destroyed.
    class Turn
    {
    public:
        explicit Turn(NegotiationGate* gate)
            : m_gate(gate)
        {
        }
        Turn(Turn&& other) noexcept
            : m_gate(std::exchange(other.m_gate, nullptr))
        {
        }
        Turn& operator=(Turn&&) = delete;
        ~Turn()
        {
            if (m_gate)
                m_gate->leave();
        }

    private:
        QPointer<NegotiationGate> m_gate;
    };

    QCoro::Task<Turn> enter();
    bool isBusy() const { return m_busy; }

Q_SIGNALS:
    void freed();

private:
    void leave();

    bool m_busy = false;
};

} // namespace nidora
