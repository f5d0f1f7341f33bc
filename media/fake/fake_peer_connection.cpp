/*
 * Links two connections of one process without a network. A description carries its connection's
 * id, and a process-wide registry turns that id back into the partner object. Once both sides hold
 * a local and a remote description and name each other, the call that completes the set brings
 * both up: timers step through the ICE states, data channels of equal id are joined, and the
 * partner's senders are mirrored as received tracks. The sides know each other by id alone, so
 * either may vanish, and the partner is looked up afresh when needed.
 */
#include "fake_peer_connection.h"

#include "fake_capture.h"
#include "fake_data_channel.h"
#include "gst_support.h"
#include "peer_identity.h"
#include "ready_task.h"
#include "sender_state.h"

#include "media/fake_media_engine.h"
#include "media/media_stream.h"
#include "media/media_stream_track.h"
#include "media/rtc_rtp_sender.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>

namespace nidora::media {

namespace {

// How long connectivity checks take: about what they take on loopback.
constexpr int checkMs = 100;

// Every fake connection of the process, by id: the address a description carries.
QMap<QString, std::weak_ptr<FakePeerConnection>>& registry()
{
    // The entries are weak, so being listed keeps no connection alive. Nothing locks the map: the
    // connections have to share one thread.
    static QMap<QString, std::weak_ptr<FakePeerConnection>> connections;
    return connections;
}

// Ready tasks; they take no class-type argument (g++ 12 destroys a prvalue argument of a
// coroutine twice), so results are handed over by pointer to a value the caller keeps alive.
QCoro::Task<RtcSessionDescription> readyDescription(const RtcSessionDescription* description)
{
    co_return *description;
}

QString connectionIdIn(const QString& sdp)
{
    // Empty when the line is missing, which setRemoteDescription takes as a foreign description
    // and refuses.
    return QRegularExpression(QStringLiteral("a=fake-connection:(\\S+)")).match(sdp).captured(1);
}

QString iceUfragIn(const QString& sdp)
{
    return QRegularExpression(QStringLiteral("a=ice-ufrag:(\\S+)")).match(sdp).captured(1);
}

QString randomFingerprint()
{
    // Random bytes in the shape of a SHA-256 fingerprint, not the hash of a certificate: 32 bytes
    // become 64 hex digits and 31 colons, 95 characters.
    QByteArray digest;
    for (int i = 0; i < 32; ++i)
        digest.append(char(QRandomGenerator::global()->bounded(256)));
    return QString::fromLatin1(digest.toHex(':').toUpper());
}

bool restartWanted(const QVariantMap& constraints)
{
    // The flag is accepted both inside "mandatory" and at the top level.
    const QVariantMap mandatory = constraints.value(QStringLiteral("mandatory")).toMap();
    return mandatory.value(QStringLiteral("IceRestart")).toBool() || constraints.value(QStringLiteral("IceRestart")).toBool();
}

RtcStatsReport report(const QString& id, const QString& type, QVariantMap values)
{
    values.insert(QStringLiteral("id"), id);
    values.insert(QStringLiteral("type"), type);
    return RtcStatsReport{id, type, values};
}

} // namespace

FakePeerConnection::FakePeerConnection(FakeMediaEngine* engine)
    : m_engine(engine), m_id(randomId()), m_ufrag(randomId(8)), m_fingerprint(randomFingerprint())
{
}

FakePeerConnection::~FakePeerConnection()
{
    // Unlisted first, so the partner's lookups already fail when partnerGone recomputes whether
    // its tracks carry media. After close() the channels and the partner have been dealt with.
    registry().remove(m_id);
    if (!m_closed) {
        for (const auto& channel : m_channels)
            channel->close();
        if (const auto other = partner())
            other->partnerGone();
    }
}

std::shared_ptr<FakePeerConnection> FakePeerConnection::partner() const
{
    // Also null when the id is not listed or its connection has been destroyed.
    return m_partnerId.isEmpty() ? nullptr : registry().value(m_partnerId).lock();
}

void FakePeerConnection::ensureOpen(const char* operation) const
{
    if (m_closed)
        throw std::runtime_error(std::string(operation) + ": the connection is closed");
}

std::shared_ptr<RtcRtpSender> FakePeerConnection::addTrack(std::shared_ptr<MediaStreamTrack> track,
                                                           std::shared_ptr<MediaStream> stream)
{
    ensureOpen("addTrack");
    // Done here and in the other calls that start a negotiation rather than in the constructor,
    // where weak_from_this is still empty because no shared pointer owns the object yet. Listing
    // it again just replaces the entry.
    registry().insert(m_id, weak_from_this());
    auto state = std::make_shared<SenderState>();
    state->kind = track->kind();
    state->track = std::move(track);
    state->stream = std::move(stream);
    auto sender = std::make_shared<RtcRtpSender>(std::move(state));
    m_senders << sender;
    return sender;
}

QString FakePeerConnection::description() const
{
    // The partner reads back the id and the ICE ufrag from this text. The m= lines play no part in
    // the linking: tracks and channels are taken from the partner object itself.
    QString sdp = QStringLiteral("v=0\r\no=- %1 %2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=fake-connection:%1\r\n")
                      .arg(m_id)
                      .arg(m_version);
    sdp += QStringLiteral("a=ice-ufrag:%1\r\na=fingerprint:sha-256 %2\r\n").arg(m_ufrag, m_fingerprint);
    for (const auto& sender : m_senders)
        sdp += QStringLiteral("m=%1 9 UDP/TLS/RTP/SAVPF 96\r\na=msid:- %2\r\n").arg(sender->track()->kind(), sender->track()->id());
    if (!m_channels.isEmpty())
        sdp += QStringLiteral("m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n");
    return sdp;
}

QCoro::Task<RtcSessionDescription> FakePeerConnection::createOffer(QVariantMap constraints)
{
    if (m_closed)
        return [] () -> QCoro::Task<RtcSessionDescription> {
            // Thrown inside a coroutine so that the failure arrives through the task like other
            // errors; the co_return after it is what makes the lambda a coroutine.
            throw std::runtime_error("createOffer: the connection is closed");
            co_return RtcSessionDescription{};
        }();
    registry().insert(m_id, weak_from_this());
    if (restartWanted(constraints)) {
        // The new ufrag tells the partner to renew its own credentials when it receives this
        // offer, and m_restarting makes the next tryToLink on a linked pair run the checks again.
        m_ufrag = randomId(8);
        m_fingerprint = randomFingerprint();
        m_restarting = true;
    }
    ++m_version;
    auto offer = std::make_shared<RtcSessionDescription>(RtcSessionDescription{description(), QStringLiteral("offer")});
    // The description travels as a parameter because parameters live in the coroutine's frame; a
    // capture would die with the temporary lambda. The shared pointer keeps the value alive while
    // readyDescription reads it through a plain pointer.
    return [](std::shared_ptr<RtcSessionDescription> held) -> QCoro::Task<RtcSessionDescription> {
        co_return co_await readyDescription(held.get());
    }(offer);
}

QCoro::Task<RtcSessionDescription> FakePeerConnection::createAnswer(QVariantMap)
{
    // An answer needs an offer as the latest remote description; a stored remote answer does not
    // do.
    if (m_closed || !m_remote || m_remote->type != QLatin1String("offer"))
        return [closed = m_closed]() -> QCoro::Task<RtcSessionDescription> {
            throw std::runtime_error(closed ? "createAnswer: the connection is closed" : "createAnswer: no remote offer");
            co_return RtcSessionDescription{};
        }();
    registry().insert(m_id, weak_from_this());
    ++m_version;
    auto answer = std::make_shared<RtcSessionDescription>(RtcSessionDescription{description(), QStringLiteral("answer")});
    return [](std::shared_ptr<RtcSessionDescription> held) -> QCoro::Task<RtcSessionDescription> {
        co_return co_await readyDescription(held.get());
    }(answer);
}

QCoro::Task<void> FakePeerConnection::setLocalDescription(RtcSessionDescription description)
{
    if (m_closed)
        return failedTask("setLocalDescription: the connection is closed");
    m_local = std::move(description);
    if (!m_candidateSent) {
        // One host candidate, after the description, as a real agent trickles it.
        m_candidateSent = true;
        QTimer::singleShot(0, this, [this] {
            if (!m_closed)
                emit iceCandidate(RtcIceCandidate{QStringLiteral("candidate:1 1 UDP 2122260223 127.0.0.1 9 typ host"),
                                                  QStringLiteral("0"), 0});
        });
    }
    tryToLink();
    return doneTask();
}

QCoro::Task<void> FakePeerConnection::setRemoteDescription(RtcSessionDescription description)
{
    if (m_closed)
        return failedTask("setRemoteDescription: the connection is closed");
    const QString partnerId = connectionIdIn(description.sdp);
    if (partnerId.isEmpty())
        return failedTask("setRemoteDescription: not a description of a fake peer connection");
    // With m_linked cleared, tryToLink takes the full path with the new partner, and the channels,
    // down but not closed for good, can be paired again.
    if (m_linked && partnerId != m_partnerId) {
        // The other side was rebuilt: a new link.
        m_linked = false;
        channelsDown();
    }
    // An offer with new ICE credentials rebuilds this side's transport too.
    if (m_remote && description.type == QLatin1String("offer") && iceUfragIn(description.sdp) != iceUfragIn(m_remote->sdp)) {
        // Decided while m_remote still holds the previous description; a first offer has nothing
        // to compare with and keeps the credentials from construction. The answer created next
        // carries the new ones.
        m_ufrag = randomId(8);
        m_fingerprint = randomFingerprint();
    }
    m_partnerId = partnerId;
    m_remote = std::move(description);
    tryToLink();
    return doneTask();
}

// Called after either description is set, and does nothing until both sides have both. With A
// offering: A sets its offer and has no remote; B sets that offer and has no local; B sets its
// answer, but A has no remote yet; A sets the answer, the conditions hold, and A links both sides.
void FakePeerConnection::tryToLink()
{
    if (!m_local || !m_remote)
        return;
    const auto other = partner();
    if (!other || other->m_partnerId != m_id || !other->m_local || !other->m_remote)
        return;
    // The old descriptions still stand during a renegotiation, so its first description call
    // already gets here. Taking the flags with exchange makes one restart run the checks once, and
    // the single | evaluates both sides, so both flags are cleared even if the first was set.
    if (m_linked) {
        // A renegotiation: tracks added since come now; new ICE credentials check anew, as
        // rebuilt transports do.
        if (std::exchange(m_restarting, false) | std::exchange(other->m_restarting, false)) {
            for (FakePeerConnection* side : {this, other.get()}) {
                side->setStateLater(QStringLiteral("checking"), 0);
                side->setStateLater(QStringLiteral("connected"), checkMs);
                side->channelsDown();
                side->openChannelsLater(checkMs);
            }
        } else {
            // Opens channels created on both sides since the last link; those already open are
            // skipped.
            openChannelsLater(0);
            other->openChannelsLater(0);
        }
        mirrorPartnerTracks();
        other->mirrorPartnerTracks();
        return;
    }
    linkUp();
    other->linkUp();
}

void FakePeerConnection::linkUp()
{
    // Set first, because carriesMedia and the channel timer both test it.
    m_linked = true;
    // Checks take a moment on a real link, and webrtcbin reports "completed" once they are done.
    setStateLater(QStringLiteral("checking"), 0);
    // The states come at 0, 100 and 300 ms, and the channels open at 100 ms along with
    // "connected".
    setStateLater(QStringLiteral("connected"), checkMs);
    setStateLater(QStringLiteral("completed"), 3 * checkMs);
    openChannelsLater(checkMs);
    mirrorPartnerTracks();
}

void FakePeerConnection::openChannelsLater(int delayMs)
{
    QTimer::singleShot(delayMs, this, [this] {
        // The link may have been closed or unlinked during the delay, so it is judged again here.
        const auto other = partner();
        if (m_closed || !m_linked || !other)
            return;
        // Both ends at once: a message sent from the first end's `opened` finds the other open.
        for (const auto& channel : m_channels) {
            // Channels pair by id, not by label. One whose id the partner lacks stays closed until
            // a later negotiation tries again.
            const auto peer = other->m_channels.value(channel->id());
            if (!peer || channel->isOpen())
                continue;
            // Set before transportUp, as a handler of `opened` may send at once and that message
            // must wait if either side is blocked.
            const bool cut = m_blocked || other->m_blocked;
            channel->setNetworkCut(cut);
            peer->setNetworkCut(cut);
            channel->transportUp(peer);
            if (!peer->isOpen())
                peer->transportUp(channel);
        }
    });
}

void FakePeerConnection::channelsDown()
{
    for (const auto& channel : m_channels)
        channel->transportDown();
}

void FakePeerConnection::mirrorPartnerTracks()
{
    const auto other = partner();
    if (!other)
        return;
    for (const auto& sender : other->m_senders) {
        const auto track = sender->track();
        // Keyed by the sender's track id, which the received track keeps, so repeated calls add
        // just the new tracks.
        if (!track || m_received.contains(track->id()))
            continue;
        // If the backend is not a FakeCapture, the origin is null and the received track has
        // nothing to show.
        const auto origin = std::dynamic_pointer_cast<FakeCapture>(track->backend());
        auto capture = std::make_shared<FakeCapture>(track->kind(), m_engine, origin);
        auto received = std::make_shared<MediaStreamTrack>(track->id(), capture);
        m_received.insert(track->id(), {received, capture});
        // Senders sharing a stream id end up in one received stream; those without a stream are
        // gathered under "fake".
        const QString streamId = sender->state()->stream ? sender->state()->stream->id() : QStringLiteral("fake");
        auto& stream = m_receivedStreams[streamId];
        if (!stream)
            stream = std::make_shared<MediaStream>(streamId);
        stream->addTrack(received);
        // After the state changes already queued, as media follows the connection.
        QTimer::singleShot(0, this, [this, received, stream] {
            if (!m_closed)
                emit this->track(received, {stream});
        });
    }
    // New captures start with their link down, so it is brought up here if media flows.
    updateReceivedTracks();
}

bool FakePeerConnection::carriesMedia() const
{
    // Both ends are asked, so a block or a hold on one side stops media in both directions. A
    // closed partner stays listed until it is destroyed, hence the test of its m_closed.
    const auto other = partner();
    return m_linked && !m_closed && !m_blocked && !m_mediaHeld && other && !other->m_closed && !other->m_blocked
        && !other->m_mediaHeld;
}

void FakePeerConnection::updateReceivedTracks()
{
    const bool up = carriesMedia();
    for (const auto& [track, capture] : m_received)
        capture->setLinkUp(up);
}

void FakePeerConnection::pumpFrames()
{
    // Worked out again on each tick, so a change on the partner's side reaches the tracks even
    // without a call from it.
    updateReceivedTracks();
    for (const auto& [track, capture] : m_received)
        capture->pumpFrame();
}

// The state turns to "disconnected" after the engine's delay, not to "closed". m_linked stays set,
// so a rebuilt partner is recognised by its different id in setRemoteDescription.
void FakePeerConnection::partnerGone()
{
    updateReceivedTracks();
    channelsDown();
    if (m_linked && !m_closed)
        setStateLater(QStringLiteral("disconnected"), m_engine ? m_engine->disconnectedAfterMs() : 0);
}

QCoro::Task<void> FakePeerConnection::addIceCandidate(RtcIceCandidate)
{
    if (m_closed)
        return failedTask("addIceCandidate: the connection is closed");
    // The candidate is ignored: linking rests on the descriptions alone.
    return doneTask();
}

QCoro::Task<QList<RtcStatsReport>> FakePeerConnection::getStats()
{
    QList<RtcStatsReport> reports;
    if (m_linked) {
        // A reader can follow the pair's two candidate ids to the reports L1 and R1 and find a
        // host candidate at each end.
        reports << report(QStringLiteral("CP1"), QStringLiteral("candidate-pair"),
                          {{"selected", true},
                           {"state", QStringLiteral("succeeded")},
                           {"localCandidateId", QStringLiteral("L1")},
                           {"remoteCandidateId", QStringLiteral("R1")}});
        reports << report(QStringLiteral("L1"), QStringLiteral("local-candidate"), {{"candidateType", QStringLiteral("host")}});
        reports << report(QStringLiteral("R1"), QStringLiteral("remote-candidate"), {{"candidateType", QStringLiteral("host")}});
    }
    for (const auto& sender : m_senders) {
        const auto track = sender->track();
        if (track && track->kind() == QLatin1String("audio"))
            reports << report(QStringLiteral("MS-") + track->id(), QStringLiteral("media-source"),
                              {{"kind", QStringLiteral("audio")}, {"audioLevel", track->audioLevel()}});
    }
    auto held = std::make_shared<QList<RtcStatsReport>>(std::move(reports));
    return [](std::shared_ptr<QList<RtcStatsReport>> result) -> QCoro::Task<QList<RtcStatsReport>> {
        co_return *result;
    }(held);
}

QCoro::Task<void> FakePeerConnection::close()
{
    if (m_closed)
        return doneTask();
    // Set before the signal, so a handler that calls back in finds the connection closed. The
    // state is then set directly, because setStateLater drops its state once m_closed is set.
    m_closed = true;
    setState(QStringLiteral("closed"));
    updateReceivedTracks();
    for (const auto& channel : m_channels)
        channel->close();
    if (const auto other = partner())
        other->partnerGone();
    return doneTask();
}

void FakePeerConnection::setNetworkBlockedForTesting(bool blocked)
{
    // Repeating the same value must not schedule another disconnect.
    if (m_blocked == blocked)
        return;
    m_blocked = blocked;
    const auto other = partner();
    // The partner may be null; the loop skips it along with sides that are unlinked or closed.
    for (FakePeerConnection* side : {this, other.get()}) {
        if (!side || !side->m_linked || side->m_closed)
            continue;
        // The cut lasts while either end is blocked: if both were and one is freed, messages go on
        // waiting and no "connected" is reported until the other is freed too.
        for (const auto& channel : side->m_channels)
            channel->setNetworkCut(side->m_blocked || (side->partner() && side->partner()->m_blocked));
        side->updateReceivedTracks();
        // Unblocking before this delay runs out calls the disconnect off, since the "connected"
        // queued below is a later wish.
        if (blocked)
            side->setStateLater(QStringLiteral("disconnected"), m_engine ? m_engine->disconnectedAfterMs() : 0);
        else if (side->carriesMedia())
            side->setStateLater(QStringLiteral("connected"), 0);
    }
}

std::shared_ptr<RtcDataChannel> FakePeerConnection::createDataChannel(const QString& label, int id)
{
    ensureOpen("createDataChannel");
    registry().insert(m_id, weak_from_this());
    // Labels and ids must both be unique within a connection. The new channel is not opened here,
    // even on a live link; that takes the next negotiation.
    for (const auto& channel : m_channels)
        if (channel->label() == label || channel->id() == id)
            throw std::runtime_error("createDataChannel: the label or id is taken");
    auto channel = std::make_shared<FakeDataChannel>(label, id);
    m_channels.insert(id, channel);
    return channel;
}

std::optional<QString> FakePeerConnection::localFingerprint() const
{
    // Read from the description in force, not from m_fingerprint, which createOffer may already
    // have renewed for an offer not yet set.
    return m_local ? sha256Fingerprint(m_local->sdp) : std::nullopt;
}

std::optional<QString> FakePeerConnection::remoteFingerprint() const
{
    return m_remote ? sha256Fingerprint(m_remote->sdp) : std::nullopt;
}

void FakePeerConnection::setMediaHeld(bool held)
{
    // Stops pictures and levels both ways while the ICE state and the data channels stay as they
    // are.
    m_mediaHeld = held;
    updateReceivedTracks();
    if (const auto other = partner())
        other->updateReceivedTracks();
}

void FakePeerConnection::setState(const QString& state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit iceConnectionStateChanged(state);
}

void FakePeerConnection::setStateLater(const QString& state, int delayMs)
{
    // A disconnect still pending is called off by any later state.
    const bool disconnect = state == QLatin1String("disconnected");
    // Each request takes a new number, but just a disconnect compares it. One queued as number 5
    // is dropped if "connected" has since taken 6, while "checking", "connected" and "completed"
    // queued together are not cancelled by one another. Closing drops whatever is still pending.
    const quint64 wish = ++m_disconnectWish;
    QTimer::singleShot(delayMs, this, [this, state, disconnect, wish] {
        if (m_closed || (disconnect && wish != m_disconnectWish))
            return;
        setState(state);
    });
}

} // namespace nidora::media
