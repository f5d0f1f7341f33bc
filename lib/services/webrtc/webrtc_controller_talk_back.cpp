// Talk-back: the viewer's microphone rides muted in the connection and push-to-talk unmutes it.

#include "services/webrtc/webrtc_controller.h"

#include "services/webrtc/ice_config.h"
#include "services/webrtc/webrtc_log.h"

#include <media/media_engine.h>
#include <media/media_stream.h>
#include <media/media_stream_track.h>
#include <media/rtc_peer_connection.h>
#include <media/rtc_rtp_sender.h>

namespace nidora {

namespace {

QString text(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// Through the engine's microphone mute where it has one, otherwise by the track's enabled flag.
QCoro::Task<> setMicTrackMuted(media::MediaEngine& engine, std::shared_ptr<media::MediaStreamTrack> track, bool mute)
{
    try {
        co_await engine.setMicrophoneMute(track, mute);
        // When the engine's mute succeeds, the work ends here, and the enabled flag below is left
        // as it was.
        co_return;
    } catch (const std::exception& error) {
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Mic mute through the engine failed, muting the track: ")
                                           + text(error);
    }
    // Reached only after the engine threw. The sense flips here: mute true gives enabled false.
    track->setEnabled(!mute);
}

// Not every platform has a device-wide mute; the track mute is what counts.
QCoro::Task<> setDeviceMicMuted(media::MediaEngine& engine, bool mute)
{
    // A failure is logged and goes no further, so callers carry on with their next step as if the
    // mute had worked.
    try {
        co_await engine.setDeviceMicrophoneMute(mute);
    } catch (const std::exception& error) {
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Device mic mute: ") + text(error);
    }
}

// The microphone goes into a connection once; senders are compared by track id.
void addTrackUnlessSent(media::RtcPeerConnection& pc, const std::shared_ptr<media::MediaStreamTrack>& track,
                        const std::shared_ptr<media::MediaStream>& stream)
{
    const auto senders = pc.getSenders();
    // A sender may hold no track, so that is tested before the id is read.
    const bool sent = std::any_of(senders.begin(), senders.end(), [&](const auto& sender) {
        return sender->track() && sender->track()->id() == track->id();
    });
    // Both attachMutedParentMicToPc and negotiateParentMic add the microphone through here. On the
    // same connection, whichever comes second finds the sender and adds nothing.
    if (!sent)
        pc.addTrack(track, stream);
}

} // namespace

bool WebRtcController::isDesktopViewer() const
{
    // The callback is optional; when it is unset, the viewer counts as mobile.
    return m_deps.isDesktopViewer && m_deps.isDesktopViewer();
}

// Throws instead of returning null, so callers use the result unchecked but must call it inside a
// try block.
std::shared_ptr<media::MediaStreamTrack> WebRtcController::firstMicTrack() const
{
    const auto tracks = m_parentMicStream ? m_parentMicStream->getAudioTracks() : QList<std::shared_ptr<media::MediaStreamTrack>>{};
    if (tracks.isEmpty())
        throw std::runtime_error("The microphone stream has no audio track");
    return tracks.first();
}

QCoro::Task<> WebRtcController::setPushToTalk(bool push)
{
    if (m_role != DeviceRole::parent)
        co_return;
    const QString label = isDesktopViewer() ? QStringLiteral("desktop") : QStringLiteral("mobile");
    co_await setParentMicTalk(push, label);
}

// Serves both press and release. Each path that ends with the session still alive sets m_talking
// to the outcome and then notifies, including refusals and errors.
QCoro::Task<> WebRtcController::setParentMicTalk(bool push, QString label)
{
    // Taken before the first suspension. The session can end during any co_await, so g is checked
    // after each one before members are touched again.
    auto g = guard();
    try {
        const std::optional<QString> station = resolveBabyPeerId();
        std::shared_ptr<PeerLink> link = station ? peer(*station) : nullptr;
        // Falls back to the first peer that has a connection when the station's own link is absent
        // or has none. The station id must still resolve, or the next check refuses the request.
        if (!link || !link->pc) {
            const auto withConnection = std::find_if(m_peers.begin(), m_peers.end(), [](const auto& l) { return l->pc; });
            link = withConnection == m_peers.end() ? nullptr : *withConnection;
        }
        const auto pc = link ? link->pc : nullptr;
        if (!pc || !m_pin || !station) {
            m_talking = false;
            notify();
            co_return;
        }
        if (push) {
            // Only a press that finds the microphone not yet negotiated pays for an offer; later
            // presses just unmute.
            if (!m_parentMicNegotiated) {
                const bool negotiated = co_await negotiateParentMic(pc, *station);
                if (!g.alive())
                    co_return;
                if (!negotiated) {
                    m_talking = false;
                    notify();
                    co_return;
                }
            }
            // This mutes the track and the device even when the stream already exists, so it has
            // to come before the unmute below. In the other order the press would end muted.
            co_await ensureMutedParentMicStream();
            if (!g.alive())
                co_return;
            const auto track = firstMicTrack();
            co_await setParentMicSendEnabled(track, true);
            if (!g.alive())
                co_return;
            // Set only after the unmute has finished, so talking is not reported while the
            // microphone is still being opened.
            m_talking = true;
            notify();
            qCDebug(lcWebRtc).noquote() << QStringLiteral("PTT on (%1 unmuted)").arg(label);
        } else {
            // A release never captures. With no stream the list is empty, the loop is skipped and
            // only the state is reset. The track stays in the connection, ready for the next
            // press.
            const auto tracks = m_parentMicStream ? m_parentMicStream->getAudioTracks()
                                                  : QList<std::shared_ptr<media::MediaStreamTrack>>{};
            for (const auto& track : tracks) {
                co_await setParentMicSendEnabled(track, false);
                if (!g.alive())
                    co_return;
            }
            m_talking = false;
            notify();
            qCDebug(lcWebRtc).noquote() << QStringLiteral("PTT off (%1 muted)").arg(label);
        }
    } catch (const std::exception& error) {
        // The exception may itself come from the session's end, as ensureMutedParentMicStream
        // throws then, so g is checked before any member is used.
        if (!g.alive())
            co_return;
        qCDebug(lcWebRtc).noquote() << QStringLiteral("PTT failed: ") + text(error);
        m_talking = false;
        notify();
    }
}

QCoro::Task<> WebRtcController::setParentMicSendEnabled(std::shared_ptr<media::MediaStreamTrack> track, bool enabled)
{
    // Enabled turns into its opposite here: true asks for mute false from both helpers. Each
    // catches the engine's exceptions, so the device call follows even when the track's engine
    // mute failed.
    co_await setMicTrackMuted(*m_deps.engine, track, !enabled);
    co_await setDeviceMicMuted(*m_deps.engine, !enabled);
}

// Returns a captured stream with its tracks muted, or throws; it never returns null. Later calls
// reuse the stream but mute it again.
QCoro::Task<std::shared_ptr<media::MediaStream>> WebRtcController::ensureMutedParentMicStream()
{
    auto g = guard();
    // The mute mode is requested before the microphone is captured and before the first mute.
    co_await ensureDesktopMicMuteMode();
    if (!g.alive())
        throw std::runtime_error("Session ended");
    if (!m_parentMicStream) {
        const QVariantMap constraints = IceConfig::mediaConstraintsParentMic();
        std::shared_ptr<media::MediaStream> stream = co_await m_deps.engine->getUserMedia(constraints);
        // The new stream has no owner yet, so it is disposed of here; otherwise the capture would
        // outlive the session.
        if (!g.alive()) {
            stream->dispose();
            throw std::runtime_error("Session ended");
        }
        // Checked a second time because getUserMedia suspends. Two callers can both find the
        // member empty and both capture; the first to resume stores its stream, the second drops
        // its own and goes on with the stored one.
        if (m_parentMicStream)
            stream->dispose(); // a concurrent caller captured first
        else
            m_parentMicStream = std::move(stream);
    }
    // The local pointer keeps the stream alive through the awaits below, even if the member is
    // reset meanwhile.
    const auto stream = m_parentMicStream;
    for (const auto& track : stream->getAudioTracks())
        co_await setMicTrackMuted(*m_deps.engine, track, true);
    co_await setDeviceMicMuted(*m_deps.engine, true);
    co_return stream;
}

QCoro::Task<> WebRtcController::ensureDesktopMicMuteMode()
{
    if (m_desktopMicMuteModeSet || !isDesktopViewer())
        co_return;
    auto g = guard();
    try {
        const QString mode = QStringLiteral("desktop");
        co_await m_deps.engine->setMicrophoneMuteMode(mode);
        // Set only on success, so a failed attempt is repeated by the next call.
        if (g.alive())
            m_desktopMicMuteModeSet = true;
    } catch (const std::exception& error) {
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Desktop mic mute mode: ") + text(error);
    }
}

QCoro::Task<bool> WebRtcController::attachMutedParentMicToPc(std::shared_ptr<media::RtcPeerConnection> pc)
{
    if (m_role == DeviceRole::baby)
        co_return false;
    auto g = guard();
    try {
        const auto stream = co_await ensureMutedParentMicStream();
        const auto track = firstMicTrack();
        // Muted before the track enters the connection, so no sound goes out until a press.
        co_await setParentMicSendEnabled(track, false);
        if (!g.alive())
            co_return false;
        addTrackUnlessSent(*pc, track, stream);
        // No offer is published here. Setting the flag makes a later negotiateParentMic return
        // true at once.
        m_parentMicNegotiated = true;
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Parent mic attached for PTT (in answer)");
        co_return true;
    } catch (const std::exception& error) {
        if (g.alive())
            qCDebug(lcWebRtc).noquote() << QStringLiteral("Parent mic attach failed: ") + text(error);
    }
    co_return false;
}

QCoro::Task<bool> WebRtcController::negotiateParentMic(std::shared_ptr<media::RtcPeerConnection> pc, QString babyPeerId)
{
    if (m_parentMicNegotiated)
        co_return true;
    auto g = guard();
    try {
        const auto stream = co_await ensureMutedParentMicStream();
        const auto track = firstMicTrack();
        co_await setParentMicSendEnabled(track, false);
        if (!g.alive())
            co_return false;
        // Looked up again after the awaits. Holding pc keeps the object alive but does not prove
        // that it is still the station's connection.
        const std::shared_ptr<PeerLink> link = peer(babyPeerId);
        if (!link || link->pc != pc)
            throw std::runtime_error("The station's connection is gone");
        // The turn stays in scope while the track is added and the offer published. Waiting for it
        // can take time, so the connection is checked once more afterwards.
        const NegotiationGate::Turn turn = co_await link->negotiation->enter();
        if (!g.alive() || !isCurrentConnection(link, pc.get()))
            co_return false;
        addTrackUnlessSent(*pc, track, stream);
        co_await publishLocalDescription(link, PeerSignalType::offer, false);
        if (!g.alive())
            co_return false;
        // Set after the offer has been published; if that throws, the next press negotiates again.
        m_parentMicNegotiated = true;
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Parent mic negotiated for PTT (dedicated send)");
        co_return true;
    } catch (const std::exception& error) {
        if (!g.alive())
            co_return false;
        m_parentMicNegotiated = false;
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Parent mic negotiate failed: ") + text(error);
    }
    co_return false;
}

// Captures the microphone ahead of the first press, which then finds the stream and skips
// getUserMedia. Failure is only logged, as a press makes its own attempt.
QCoro::Task<> WebRtcController::warmDesktopParentMic()
{
    if (m_role != DeviceRole::parent || !isDesktopViewer())
        co_return;
    try {
        co_await ensureDesktopMicMuteMode();
        co_await ensureMutedParentMicStream();
    } catch (const std::exception& error) {
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Desktop mic warm failed: ") + text(error);
    }
}

} // namespace nidora
