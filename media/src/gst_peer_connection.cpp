/*
 * Puts an awaitable peer connection in front of webrtcbin, while the connection's state lives in
 * the PeerConnectionBackend behind d. Offers, answers, descriptions and stats follow one path:
 * check that the connection is open, take a reference to the element, emit the action through
 * callWithPromise(), await the reply, then hand the result to the backend. The object may be
 * destroyed during the await, so a QPointer taken beforehand decides whether d may still be used.
 * The remaining methods forward to the backend directly.
 */
#include "gst_peer_connection.h"

#include "gst_promise_call.h"
#include "gst_session_description.h"
#include "peer_connection_backend.h"
#include "peer_identity.h"
#include "stats_normalizer.h"

#include <QPointer>

namespace nidora::media {

// The public task functions are not coroutines: each hands its argument to the coroutine as an
// lvalue copy. g++ 12 destroys a prvalue argument of a coroutine twice (a temporary map or
// description at the call site); for the same reason the coroutines await named values only.

GstPeerConnection::GstPeerConnection(std::shared_ptr<EngineShared> engine, const QVariantMap& configuration)
    : d(std::make_unique<PeerConnectionBackend>(this, std::move(engine), configuration))
{
}

GstPeerConnection::~GstPeerConnection() = default;

std::shared_ptr<RtcRtpSender> GstPeerConnection::addTrack(std::shared_ptr<MediaStreamTrack> track,
                                                          std::shared_ptr<MediaStream> stream)
{
    return d->addTrack(std::move(track), std::move(stream));
}

QList<std::shared_ptr<RtcRtpSender>> GstPeerConnection::getSenders() const
{
    return d->senderList();
}

QCoro::Task<RtcSessionDescription> GstPeerConnection::createOffer(QVariantMap constraints)
{
    QVariantMap held = std::move(constraints);
    return createOfferImpl(held);
}

QCoro::Task<RtcSessionDescription> GstPeerConnection::createOfferImpl(QVariantMap constraints)
{
    // Both calls run before the first suspension, so the backend has the offer options in place
    // when create-offer is emitted.
    d->ensureOpen("createOffer");
    d->prepareOffer(OfferOptions::fromConstraints(constraints));
    // An owned reference in the coroutine frame keeps the element valid until the reply arrives,
    // even if the connection goes away first. The lambda may capture it by reference because
    // callWithPromise() invokes it before returning.
    const GstPtr<GstElement> webrtc = d->webrtcRef();
    QPointer<RtcPeerConnection> guard = this;
    auto pending = callWithPromise(
        [&webrtc](GstPromise* p) { g_signal_emit_by_name(webrtc.get(), "create-offer", nullptr, p); });
    const GstPtr<GstStructure> reply = co_await pending;
    RtcSessionDescription offer = descriptionFromReply(reply.get(), "offer");
    // d dies with this object, so it is used only while the guard is set. Otherwise the caller
    // still gets the offer as webrtcbin wrote it, without the backend's completion.
    if (guard)
        offer = d->completeOffer(offer);
    co_return offer;
}

QCoro::Task<RtcSessionDescription> GstPeerConnection::createAnswer(QVariantMap constraints)
{
    Q_UNUSED(constraints); // webrtcbin answers what was offered
    d->ensureOpen("createAnswer");
    // Without a remote offer there is nothing to answer, so this fails before webrtcbin is asked.
    if (!d->hasRemoteOffer())
        throw std::runtime_error("createAnswer: no remote offer");
    const GstPtr<GstElement> webrtc = d->webrtcRef();
    QPointer<GstPeerConnection> guard = this;
    auto pending = callWithPromise(
        [&webrtc](GstPromise* p) { g_signal_emit_by_name(webrtc.get(), "create-answer", nullptr, p); });
    const GstPtr<GstStructure> reply = co_await pending;
    RtcSessionDescription answer = descriptionFromReply(reply.get(), "answer");
    if (guard)
        answer = d->completeAnswer(answer);
    co_return answer;
}

QCoro::Task<void> GstPeerConnection::setLocalDescription(RtcSessionDescription description)
{
    RtcSessionDescription held = std::move(description);
    return setLocalDescriptionImpl(held);
}

QCoro::Task<void> GstPeerConnection::setLocalDescriptionImpl(RtcSessionDescription description)
{
    d->ensureOpen("setLocalDescription");
    // Conversion throws on malformed SDP or an unknown type, before anything has been emitted. The
    // backend hears of the description only after the await succeeds, so a failure leaves
    // localApplied() uncalled.
    const GstPtr<GstWebRTCSessionDescription> desc = toGstDescription(description);
    const GstPtr<GstElement> webrtc = d->webrtcRef();
    QPointer<GstPeerConnection> guard = this;
    auto pending = callWithPromise([&webrtc, &desc](GstPromise* p) {
        g_signal_emit_by_name(webrtc.get(), "set-local-description", desc.get(), p);
    });
    co_await pending;
    if (guard)
        d->localApplied(description);
}

QCoro::Task<void> GstPeerConnection::setRemoteDescription(RtcSessionDescription description)
{
    RtcSessionDescription held = std::move(description);
    return setRemoteDescriptionImpl(held);
}

QCoro::Task<void> GstPeerConnection::setRemoteDescriptionImpl(RtcSessionDescription description)
{
    d->ensureOpen("setRemoteDescription");
    // The summary is parsed once and serves both prepareRemote() and remoteApplied(). An SDP
    // without media sections is refused here, before the backend has prepared anything that would
    // need undoing.
    const SdpSummary summary = SdpSummary::parse(description.sdp);
    if (summary.media.isEmpty())
        throw std::runtime_error("setRemoteDescription: SDP has no media");
    d->prepareRemote(description, summary);
    const GstPtr<GstElement> webrtc = d->webrtcRef();
    QPointer<GstPeerConnection> guard = this;
    // From prepareRemote() on, a failure has to be told to the backend, which is why the
    // conversion sits inside the try, unlike in setLocalDescriptionImpl(). The exception is passed
    // on, so the caller's await fails as well.
    try {
        const GstPtr<GstWebRTCSessionDescription> desc = toGstDescription(description);
        auto pending = callWithPromise([&webrtc, &desc](GstPromise* p) {
            g_signal_emit_by_name(webrtc.get(), "set-remote-description", desc.get(), p);
        });
        co_await pending;
    } catch (...) {
        if (guard)
            d->remoteRejected();
        throw;
    }
    // This stays outside the try: an exception from remoteApplied() must not be reported as a
    // rejection, since webrtcbin has already taken the description.
    if (guard)
        d->remoteApplied(description, summary);
}

std::optional<RtcSessionDescription> GstPeerConnection::localDescription() const
{
    return d->localDescription();
}

std::optional<RtcSessionDescription> GstPeerConnection::remoteDescription() const
{
    return d->remoteDescription();
}

QCoro::Task<void> GstPeerConnection::addIceCandidate(RtcIceCandidate candidate)
{
    RtcIceCandidate held = std::move(candidate);
    return addIceCandidateImpl(held);
}

QCoro::Task<void> GstPeerConnection::addIceCandidateImpl(RtcIceCandidate candidate)
{
    // There is no open check at this level; whatever the backend throws reaches the caller through
    // the task.
    d->addIceCandidate(candidate);
    co_return;
}

QCoro::Task<QList<RtcStatsReport>> GstPeerConnection::getStats()
{
    d->ensureOpen("getStats");
    const GstPtr<GstElement> webrtc = d->webrtcRef();
    QPointer<GstPeerConnection> guard = this;
    auto pending = callWithPromise(
        [&webrtc](GstPromise* p) { g_signal_emit_by_name(webrtc.get(), "get-stats", nullptr, p); });
    const GstPtr<GstStructure> reply = co_await pending;
    // Unlike an offer, the stats cannot be returned without the backend, because decorateStats()
    // needs d. A connection destroyed during the await therefore fails the call.
    if (!guard)
        throw std::runtime_error("getStats: connection is gone");
    co_return d->decorateStats(normalizeStats(reply.get()));
}

QString GstPeerConnection::iceConnectionState() const
{
    return d->reportedState();
}

QCoro::Task<void> GstPeerConnection::close()
{
    // QCoro tasks start at once and nothing here suspends, so the backend is already closed when
    // the call returns, even if the task is not awaited.
    d->close();
    co_return;
}

bool GstPeerConnection::isClosed() const
{
    return d->isClosed();
}

void GstPeerConnection::setNetworkBlockedForTesting(bool blocked)
{
    d->setNetworkBlocked(blocked);
}

void GstPeerConnection::setIncomingLossForTesting(double fraction)
{
    d->setIncomingLoss(fraction);
}

std::shared_ptr<RtcDataChannel> GstPeerConnection::createDataChannel(const QString& label, int id)
{
    return d->createDataChannel(label, id);
}

std::optional<QString> GstPeerConnection::localFingerprint() const
{
    // Empty until a local description exists, and also when sha256Fingerprint() yields nothing for
    // its SDP. remoteFingerprint() works the same way on the remote side.
    const auto& description = d->localDescription();
    return description ? sha256Fingerprint(description->sdp) : std::nullopt;
}

std::optional<QString> GstPeerConnection::remoteFingerprint() const
{
    const auto& description = d->remoteDescription();
    return description ? sha256Fingerprint(description->sdp) : std::nullopt;
}

void GstPeerConnection::setMediaHeld(bool held)
{
    d->setMediaHeld(held);
}

} // namespace nidora::media
