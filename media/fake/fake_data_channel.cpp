/*
 * Passes text between two paired channel ends through the event loop. The connection pairs them
 * with transportUp and parts them with transportDown, which also drops the messages still waiting
 * for the network. The ends hold each other weakly, so neither keeps the other alive.
 */
#include "fake_data_channel.h"

#include "gst_support.h"

#include <QTimer>

namespace nidora::media {

void FakeDataChannel::send(const QString& text)
{
    const auto peer = m_peer.lock();
    if (!m_open || !peer) {
        qCDebug(lcMedia) << "Data channel" << m_label << "is not open: a message was dropped";
        return;
    }
    if (m_networkCut)
        m_waiting << text;
    else
        deliver(text);
}

void FakeDataChannel::deliver(const QString& text)
{
    // The receiver is fixed now but checked when the timer fires: a message under way is lost if
    // that end closes first.
    QTimer::singleShot(0, this, [weakPeer = m_peer, text] {
        if (const auto receiver = weakPeer.lock(); receiver && receiver->isOpen())
            emit receiver->message(text);
    });
}

void FakeDataChannel::setNetworkCut(bool cut)
{
    m_networkCut = cut;
    if (!cut)
        for (const QString& text : std::exchange(m_waiting, {}))
            deliver(text);
}

void FakeDataChannel::close()
{
    if (m_closedForGood)
        return;
    m_closedForGood = true;
    // Taken before transportDown, which forgets the peer.
    const auto peer = m_peer.lock();
    transportDown();
    // Closing resets the stream: the other end closes too.
    if (peer)
        peer->transportDown();
}

void FakeDataChannel::transportUp(const std::shared_ptr<FakeDataChannel>& peer)
{
    if (m_closedForGood || peer->m_closedForGood)
        return;
    if (m_open)
        transportDown();
    m_peer = peer;
    m_open = true;
    emit opened();
}

void FakeDataChannel::transportDown()
{
    m_peer.reset();
    m_waiting.clear();
    if (!std::exchange(m_open, false))
        return;
    emit closed();
}

} // namespace nidora::media
