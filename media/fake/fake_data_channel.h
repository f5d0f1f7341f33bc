#pragma once

#include "media/rtc_data_channel.h"

#include <QStringList>

#include <memory>

namespace nidora::media {

// One end of a fake data channel. Its connection joins it to the partner's channel of the same
// id once the link is up; messages reach the other end on a later turn of the event loop, in
// order, as long as both ends are open; while the network between them is cut they wait, as a
// reliable channel's retransmissions would.
class FakeDataChannel final : public RtcDataChannel, public std::enable_shared_from_this<FakeDataChannel> {
public:
    FakeDataChannel(QString label, int id) : m_label(std::move(label)), m_id(id) {}

    QString label() const override { return m_label; }
    int id() const override { return m_id; }
    bool isOpen() const override { return m_open; }
    void send(const QString& text) override;
    void close() override;

    // The connection's controls: the transport carrying the channel came up towards `peer`, or
    // went down (a rebuild may bring it up again).
    void transportUp(const std::shared_ptr<FakeDataChannel>& peer);
    void transportDown();
    void setNetworkCut(bool cut);

private:
    void deliver(const QString& text);

    const QString m_label;
    const int m_id;
    std::weak_ptr<FakeDataChannel> m_peer;
    bool m_open = false;
    bool m_closedForGood = false;
    bool m_networkCut = false;
    QStringList m_waiting; // sent while the network was cut
};

} // namespace nidora::media
