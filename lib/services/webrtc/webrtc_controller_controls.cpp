// Remote camera controls: video quality and sender encodings, torch, screen mode, camera switch.

#include "services/webrtc/webrtc_controller.h"

#include "services/settings/settings_service.h"
#include "services/torch/system_torch.h"
#include "services/webrtc/video_presets.h"
#include "services/webrtc/webrtc_log.h"

#include <QCoroTimer>

#include <media/media_stream.h>
#include <media/media_stream_track.h>
#include <media/rtc_peer_connection.h>
#include <media/rtc_rtp_sender.h>
#include <media/video_renderer.h>

namespace nidora {

using Json = nlohmann::ordered_json;

// On a parent, the controls send a signal aimed at the resolved station; on a baby station they
// act on the local torch, camera or senders, then send out the resulting state if a pin is set.
// Video quality flows the other way round: the parent's setting arrives at the station as the
// link's requestedQuality, which applyVideoEncoding combines with the station's own setting.
// Coroutines that go on using members after a suspension take guard() beforehand and check alive()
// afterwards, because the session can end while they wait.
QCoro::Task<> WebRtcController::sendQualityPreference()
{
    if (!m_pin)
        co_return;
    // Not a plain lookup: with no station known yet, this picks the first connected peer, or else
    // the first peer, and remembers it. Without peers it yields nullopt.
    const std::optional<QString> station = resolveBabyPeerId();
    std::optional<Json> payload = Json{{"quality", name(m_deps.settings->videoQuality()).toStdString()}};
    co_await sendSignal(PeerSignalType::videoQuality, station, payload);
}

VideoQuality WebRtcController::effectiveQualityForPeer(const PeerLink& link) const
{
    const VideoQuality setting = m_deps.settings->videoQuality();
    if (!link.requestedQuality)
        return setting;
    // The station's own setting is the ceiling: a viewer can ask for less, not more. This holds
    // only while the VideoQuality enumerators are ordered from lowest to highest.
    return std::min(*link.requestedQuality, setting);
}

// Catches everything itself: it also runs fire-and-forget from connection events.
QCoro::Task<> WebRtcController::applyVideoEncoding(QString peerId)
{
    if (m_role != DeviceRole::baby)
        co_return;
    const std::shared_ptr<PeerLink> link = peer(peerId);
    if (!link || !link->pc)
        co_return;
    auto g = guard();
    // Held locally because the link may drop or replace its connection while setParameters is
    // pending.
    const auto pc = link->pc;
    try {
        const VideoQuality quality = effectiveQualityForPeer(*link);
        const VideoPreset& wanted = VideoPresets::of(quality);
        // Shrinks from the width of the station's setting to the width wanted for this viewer:
        // 1280 against 640 would give 2.0. The floor of 1.0 matters because WebRTC rejects a
        // scaleResolutionDownBy below 1.
        const double scale =
            std::max(1.0, double(VideoPresets::of(m_deps.settings->videoQuality()).width) / double(wanted.width));
        const auto senders = pc->getSenders();
        for (const auto& sender : senders) {
            const auto track = sender->track();
            if (!track || track->kind() != QLatin1String("video"))
                continue;
            media::RtcRtpParameters parameters = sender->getParameters();
            // With no encodings listed, the loop below would have nothing to put the limits on, so
            // one is added.
            if (parameters.encodings.isEmpty()) {
                media::RtcRtpEncodingParameters encoding;
                encoding.active = true;
                encoding.numTemporalLayers = 1;
                encoding.priority = QStringLiteral("high");
                encoding.networkPriority = QStringLiteral("high");
                parameters.encodings.append(encoding);
            }
            for (auto& encoding : parameters.encodings) {
                encoding.maxBitrate = wanted.maxBitrate;
                encoding.maxFramerate = wanted.frameRate;
                encoding.scaleResolutionDownBy = scale;
            }
            co_await sender->setParameters(parameters);
            if (!g.alive())
                co_return;
        }
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Video quality[%1]: %2 (scale %3)").arg(peerId, name(quality)).arg(scale);
    } catch (const std::exception& error) {
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Failed to apply video quality: ") + QString::fromUtf8(error.what());
    }
}

void WebRtcController::onSettingsChanged()
{
    handleQualitySettingChanged();
}

// Fire-and-forget from the settings notification: catches everything itself.
QCoro::Task<> WebRtcController::handleQualitySettingChanged()
{
    if (!m_pin || m_disposed)
        co_return;
    auto g = guard();
    try {
        if (m_role == DeviceRole::baby) {
            // Ids are copied first because m_peers can change during each await. A peer that has
            // left by its turn is skipped by the lookup in applyVideoEncoding.
            QStringList ids;
            for (const auto& link : m_peers)
                ids << link->peerId;
            for (const QString& id : ids) {
                co_await applyVideoEncoding(id);
                if (!g.alive())
                    co_return;
            }
        } else {
            co_await sendQualityPreference();
        }
    } catch (const std::exception& error) {
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Quality preference failed: ") + QString::fromUtf8(error.what());
    }
}

QCoro::Task<> WebRtcController::setTorch(bool on)
{
    if (m_role == DeviceRole::baby) {
        co_await applyTorch(on, true);
        co_return;
    }
    // Shown at once, before the station has acted. The station's own torch signal later overwrites
    // it, so a light that failed to come on flips back to off.
    m_torchOn = on;
    notify();
    const std::optional<QString> station = resolveBabyPeerId();
    std::optional<Json> payload = Json{{"active", on}};
    co_await sendSignal(PeerSignalType::torch, station, payload);
}

StationControls WebRtcController::ownControls() const
{
    StationControls controls;
    // A missing systemTorch or localRecorder is a normal state and simply reports that control as
    // absent.
    controls.torch = m_deps.systemTorch && m_deps.systemTorch->available();
    controls.recording = bool(m_deps.localRecorder);
    return controls;
}

QCoro::Task<> WebRtcController::applyTorch(bool on, bool broadcast)
{
    // Stopped before anything else so that a countdown from an earlier switch-on cannot cut this
    // one short; a repeated "on" gets the full time again.
    m_torchAutoOffTimer.stop();
    auto g = guard();
    if (m_role == DeviceRole::baby) {
        // The system torch and the camera track are both tried, as either one may be able to drive
        // the light.
        const bool system = m_deps.systemTorch ? co_await m_deps.systemTorch->setEnabled(on) : false;
        if (!g.alive())
            co_return;
        bool trackOk = false;
        const auto videoTracks = m_localStream ? m_localStream->getVideoTracks() : decltype(m_localStream->getVideoTracks()){};
        if (!videoTracks.isEmpty()) {
            const auto track = videoTracks.first();
            try {
                co_await track->setTorch(on);
                trackOk = true;
            } catch (const std::exception& error) {
                qCDebug(lcWebRtc).noquote() << QStringLiteral("Track torch failed: ") + QString::fromUtf8(error.what());
            }
            if (!g.alive())
                co_return;
        }
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Torch on=%1 system=%2 track=%3 front=%4")
                                           .arg(on)
                                           .arg(system)
                                           .arg(trackOk)
                                           .arg(m_frontCamera);
        // Records the outcome, not the request: on=true with system=false and track=true gives
        // true, while on=true with both false gives false and starts no timer.
        m_torchOn = on && (system || trackOk);
        if (m_torchOn)
            m_torchAutoOffTimer.start(m_deps.timings.torchAutoOff);
    } else {
        m_torchOn = false;
    }
    notify();
    if (broadcast && m_role == DeviceRole::baby && m_pin) {
        // Carries m_torchOn rather than the argument, so viewers learn whether the light really
        // came on.
        std::optional<Json> payload = Json{{"active", m_torchOn}};
        co_await sendSignal(PeerSignalType::torch, std::nullopt, payload);
    }
}

QCoro::Task<> WebRtcController::setDisplayMode(BabyDisplayMode mode, bool broadcast)
{
    m_displayMode = mode;
    notify();
    std::optional<Json> payload = Json{{"mode", name(mode).toStdString()}};
    // A parent sends its choice whatever broadcast says; the flag only matters on the station,
    // where it passes the mode on to viewers.
    if (m_role == DeviceRole::parent) {
        const std::optional<QString> station = resolveBabyPeerId();
        co_await sendSignal(PeerSignalType::displayMode, station, payload);
    } else if (broadcast && m_pin) {
        co_await sendSignal(PeerSignalType::displayMode, std::nullopt, payload);
    }
}

QCoro::Task<> WebRtcController::switchCamera()
{
    if (m_role == DeviceRole::parent) {
        const std::optional<QString> station = resolveBabyPeerId();
        co_await sendSignal(PeerSignalType::switchCamera, station, std::nullopt);
        co_return;
    }
    if (!m_localStream)
        co_return;
    auto g = guard();
    // The torch goes off while the old camera is still active, since the track's torch belongs to
    // that camera. This also stops the auto-off timer and tells viewers.
    if (m_torchOn) {
        co_await applyTorch(false, true);
        if (!g.alive() || !m_localStream)
            co_return;
    }
    const auto videoTracks = m_localStream->getVideoTracks();
    if (videoTracks.isEmpty())
        co_return;
    const auto track = videoTracks.first();
    co_await track->switchCamera();
    if (!g.alive())
        co_return;
    // Toggled only after the switch has completed; if switchCamera throws, the flag keeps
    // describing the camera still in use.
    m_frontCamera = !m_frontCamera;
    notify();
    if (m_pin) {
        std::optional<Json> payload = Json{{"front", m_frontCamera}};
        co_await sendSignal(PeerSignalType::switchCamera, std::nullopt, payload);
    }
}

bool WebRtcController::canControlBabyStation() const
{
    if (m_role == DeviceRole::baby)
        return true;
    if (m_status == MonitorStatus::connected || m_remoteRenderer->srcObject())
        return true;
    // A peer connection that is still negotiating is enough; it need not be connected yet.
    return std::any_of(m_peers.begin(), m_peers.end(), [](const auto& link) { return link->connected || link->pc; });
}

QCoro::Task<> WebRtcController::refreshRemoteVideoBinding()
{
    // Keeps the stream at hand while the renderer has none. A second call during the first pause
    // finds no source and returns, so it cannot disturb the rebinding.
    const auto stream = m_remoteRenderer->srcObject();
    if (!stream)
        co_return;
    auto g = guard();
    m_remoteRenderer->setSrcObject(nullptr);
    co_await QCoro::sleepFor(m_deps.timings.rebindClear);
    if (!g.alive())
        co_return;
    m_remoteRenderer->setSrcObject(stream);
    co_await QCoro::sleepFor(m_deps.timings.rebindEnable);
    // While station media is held, tracks must stay as they are, so the re-enabling below is
    // skipped.
    if (!g.alive() || m_stationMediaHeld)
        co_return;
    for (const auto& track : stream->getVideoTracks()) {
        if (!track->enabled())
            track->setEnabled(true);
    }
}

} // namespace nidora
