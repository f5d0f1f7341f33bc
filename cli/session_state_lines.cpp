/*
 * Turns controller state into JSON and prints a line when that state reads differently from the
 * last one printed. The state functions take a snapshot from a controller's getters and keep
 * nothing. StateLinePrinter stores one state callback and the last compared text per controller,
 * and both the controller's change signal and a one-second timer lead to the same comparison.
 * Because keys keep their insertion order, equal states give equal text, and comparing strings is
 * enough.
 */
#include "session_state_lines.h"

#include "services/pairing/remembered_viewers_model.h"
#include "services/webrtc/webrtc_controller.h"

#include <media/media_stream.h>
#include <media/media_stream_track.h>
#include <media/video_renderer.h>

#include <cstdio>

namespace nidora::cli {

using Json = nlohmann::ordered_json;

namespace {

// A viewer is talking when its talk-back sound reaches the station above room noise.
constexpr double talkBackLevel = 0.02;

// True when at least one enabled audio track is louder than the threshold. Without a bound stream
// or a connected viewer it is false before any track is looked at. The comparison is strict, so a
// level of exactly 0.02 does not count.
bool hearsTalkBack(const WebRtcController& controller)
{
    const auto stream = controller.remoteRenderer()->srcObject();
    if (!stream || controller.connectedParents() == 0)
        return false;
    const auto tracks = stream->getAudioTracks();
    return std::any_of(tracks.begin(), tracks.end(),
                       [](const auto& track) { return track->enabled() && track->audioLevel() > talkBackLevel; });
}

// Gives "1280x720" for a size of 1280 by 720, and an empty text while either side is zero or
// negative.
std::string videoSizeText(QSize size)
{
    return size.isEmpty() ? std::string() : QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString();
}

// An unset value becomes an empty string, so the JSON field keeps its string type instead of
// turning into null.
std::string text(const std::optional<QString>& value)
{
    return value.value_or(QString()).toStdString();
}

// Shared by both kinds of state, but the keys depend on the role: a baby controller reports the
// owner, any other role reports where the recording is made and its files. Readers of the lines
// must not expect both sets.
Json recordingState(const WebRtcController& controller)
{
    Json state = {{"active", controller.recordingActive()},
                  {"sink", controller.recordingSinkName().toStdString()},
                  {"quality", controller.recordingQualityName().toStdString()},
                  {"elapsedS", controller.recordingElapsedMs() / 1000},
                  {"segment", controller.recordingSegment()}};
    if (controller.role() == DeviceRole::baby) {
        state["owner"] = text(controller.recordingOwnerPeerId());
    } else {
        state["local"] = controller.recordingLocally();
        state["byAnotherViewer"] = controller.recordedByAnotherViewer();
        state["file"] = controller.recordingFile().toStdString();
        state["lastFile"] = controller.lastRecordingFile().toStdString();
    }
    state["error"] = controller.recordingErrorText().toStdString();
    return state;
}

// Shows just the first entry of the pending list, or JSON null when nobody waits. The emptiness
// check must stay ahead of first(), which needs a non-empty list.
Json pendingViewer(const WebRtcController& controller)
{
    const QVariantList pending = controller.pendingViewers();
    if (pending.isEmpty())
        return nullptr;
    const QVariantMap oldest = pending.first().toMap();
    return Json{{"id", oldest.value(QStringLiteral("id")).toString().toStdString()},
                {"name", oldest.value(QStringLiteral("name")).toString().toStdString()}};
}

int rememberedCount(const WebRtcController& controller)
{
    return controller.rememberedViewersModel()->rowCount();
}

} // namespace

Json stationState(const WebRtcController& controller)
{
    return Json{{"pin", text(controller.pin())},
                {"status", name(controller.status()).toStdString()},
                {"viewers", controller.connectedParents()},
                {"torch", controller.torchOn()},
                {"displayMode", name(controller.displayMode()).toStdString()},
                {"facing", controller.frontCamera() ? "front" : "rear"},
                {"talking", hearsTalkBack(controller)},
                {"path", controller.connectionPath().toStdString()},
                {"alert", controller.securityAlertActive()},
                {"alertReason", text(controller.securityAlertReason())},
                {"motion", controller.motionDetector().active()},
                {"sound", controller.vad().active()},
                {"recording", recordingState(controller)},
                {"pendingViewer", pendingViewer(controller)},
                {"pairingCode", controller.pairingCode().toStdString()},
                {"rememberedViewers", rememberedCount(controller)},
                {"identityCheckFailed", controller.identityFailed()}};
}

Json viewerCameraState(const WebRtcController& controller, int number, const QString& label, ArmState armed,
                       bool armedSaved, const QList<SecurityEvent>& events)
{
    Json lastEvent = nullptr;
    // The search stops at the first match, so the result is the newest entry only while the list
    // is ordered newest first. A controller without a PIN matches no event, and lastEvent then
    // stays null.
    const auto newest = std::find_if(events.begin(), events.end(), [&](const SecurityEvent& event) {
        return controller.pin() && event.roomPin == controller.pin();
    });
    if (newest != events.end())
        lastEvent = Json{{"kind", name(newest->kind).toStdString()}, {"label", text(newest->label)}};
    return Json{{"camera", number},
                {"name", label.toStdString()},
                {"pin", text(controller.pin())},
                {"status", name(controller.status()).toStdString()},
                {"path", controller.connectionPath().toStdString()},
                {"framesDecoded", controller.remoteRenderer()->frameCount()},
                {"freezes", controller.remoteRenderer()->freezeCount()},
                {"videoSize", videoSizeText(controller.remoteRenderer()->videoSize())},
                {"torch", controller.torchOn()},
                {"displayMode", name(controller.displayMode()).toStdString()},
                {"facing", controller.frontCamera() ? "front" : "rear"},
                {"talking", controller.talking()},
                {"armed", name(armed).toStdString()},
                {"armedSaved", armedSaved},
                {"alert", controller.securityAlertActive()},
                {"alertReason", text(controller.securityAlertReason())},
                {"connectionLost", controller.connectionLostAlarm()},
                {"lastEvent", lastEvent},
                {"recording", recordingState(controller)},
                {"admission", controller.admissionName().toStdString()},
                {"verification", controller.verificationName().toStdString()},
                {"pairingCode", controller.pairingCode().toStdString()},
                {"notice", (controller.identityFailed() ? controller.identityFailedText() : controller.admissionText()).toStdString()}};
}

StateLinePrinter::StateLinePrinter(QObject* parent)
    : QObject(parent)
    , m_out(stdout)
{
    // The tick catches values that move without a change signal; signalled changes are printed at
    // once and do not wait for it.
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &StateLinePrinter::printAllIfChanged);
    m_tick.start();
}

// Registers the callback and prints the first line immediately, since the stored text starts out
// empty and no JSON dump is empty. Whatever the callback refers to must stay valid until the
// controller is forgotten or destroyed.
void StateLinePrinter::watch(WebRtcController* controller, StateOf state)
{
    m_watched[controller] = Watched{std::move(state), {}};
    connect(controller, &WebRtcController::changed, this, [this, controller] { printIfChanged(controller); });
    // By the time destroyed is emitted the controller part of the object is already gone, so the
    // pointer serves only as a map key here and must not be dereferenced.
    connect(controller, &QObject::destroyed, this, [this, controller] { m_watched.erase(controller); });
    printIfChanged(controller);
}

// Needs a controller that is still alive, because disconnect() uses it. This drops the destroyed
// connection too, so the entry has to be erased here.
void StateLinePrinter::forget(WebRtcController* controller)
{
    disconnect(controller, nullptr, this, nullptr);
    m_watched.erase(controller);
}

void StateLinePrinter::printAllIfChanged()
{
    // The keys are copied first so that the loop does not walk the map while callbacks run. A
    // controller removed in the meantime is no longer found by printIfChanged() and is skipped.
    std::vector<WebRtcController*> controllers;
    for (const auto& entry : m_watched)
        controllers.push_back(entry.first);
    for (WebRtcController* controller : controllers)
        printIfChanged(controller);
}

void StateLinePrinter::printIfChanged(WebRtcController* controller)
{
    const auto it = m_watched.find(controller);
    if (it == m_watched.end())
        return;
    // The iterator is used again after this call, so a state callback must not forget its own
    // controller.
    const Json state = it->second.state();
    // Quiet keys are removed from a copy used for comparison only. With framesDecoded quiet, going
    // from 100 to 125 prints nothing, but a later change of torch prints a line that shows 125.
    // Erasing a key the state lacks does nothing.
    Json compared = state;
    for (const std::string& key : m_quietKeys)
        compared.erase(key);
    std::string seen = compared.dump();
    if (seen == it->second.last)
        return;
    m_out << QString::fromStdString(state.dump()) << "\n";
    // Flushed per line so that a program reading through a pipe gets it now, not when a buffer
    // fills.
    m_out.flush();
    // Stores the text without the quiet keys; storing the printed one would make the next
    // comparison differ whenever quiet keys were removed.
    it->second.last = std::move(seen);
}

} // namespace nidora::cli
