// Viewers a station lets in: hello and admission, the person's answer, remembered viewers, and
// the pairs and proofs on each connection.

#include "services/webrtc/webrtc_controller.h"

#include "l10n/app_localizations.h"
#include "services/pairing/camera_pairs.h"
#include "services/pairing/pairing_crypto.h"
#include "services/pairing/pairing_storage.h"
#include "services/pairing/remembered_viewers.h"
#include "services/pairing/remembered_viewers_model.h"
#include "services/security/event_log_service.h"
#include "services/settings/settings_service.h"
#include "services/webrtc/webrtc_log.h"

#include <media/media_stream.h>
#include <media/media_stream_track.h>
#include <media/rtc_data_channel.h>
#include <media/video_renderer.h>
#include <media/rtc_peer_connection.h>

#include <QSysInfo>

namespace nidora {

using Json = nlohmann::ordered_json;
using pairing::AdmissionAnswer;
using pairing::PairingExchange;
using pairing::PairVerification;
using pairing::ViewerAdmissions;

namespace {

// Each end creates the channel itself with this label and id and does not wait for the other to
// announce one, so both values have to be the same on station and viewer.
const QString pairingChannelLabel = QStringLiteral("nidora-pairing");
constexpr int pairingChannelId = 0;

std::optional<QString> textIn(const std::optional<Json>& payload, const char* key)
{
    // Unlike a description, a hello or admission payload may be absent or malformed without being
    // an error; each such case reads as "not given".
    if (!payload || !payload->is_object())
        return std::nullopt;
    const auto it = payload->find(key);
    if (it == payload->end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// A name as a person would read it on the question: one line, not endless.
QString shownName(const std::optional<QString>& given)
{
    constexpr qsizetype maxLength = 64;
    // Whitespace is collapsed before the cut, so padding does not use up the 64 UTF-16 units. "
    // Living\n room " becomes "Living room", and a name of spaces only becomes empty and falls
    // back to the unknown-device name.
    QString name = given.value_or(QString()).simplified().left(maxLength);
    return name.isEmpty() ? pairing::ViewerHello::unknownDevice().name : name;
}

} // namespace

void WebRtcController::initPairing()
{
    const PreferenceStoreSource store = m_deps.pairing.store ? m_deps.pairing.store : pairing::defaultPairingStoreSource();
    m_rememberedViewers = std::make_unique<pairing::RememberedViewers>(store, m_deps.pairing.clock);
    // The model works on the store object by reference, so m_rememberedViewers has to exist first
    // and must not be replaced while the model is in use.
    m_rememberedModel = std::make_unique<pairing::RememberedViewersModel>(*m_rememberedViewers);
    m_cameraPairs = std::make_unique<pairing::CameraPairs>(store);
    // Both callbacks are asked when a decision is due, so a viewer forgotten or a setting changed
    // in mid-session counts from the next question on. An unreadable store answers "not
    // remembered", so an error does not pass for a known pair.
    m_admissions = std::make_unique<ViewerAdmissions>(
        m_deps.pairing.clock, m_deps.pairing.admission,
        [this](const QString& pairId) {
            try {
                return m_rememberedViewers->find(pairId).has_value();
            } catch (const std::exception& error) {
                qCDebug(lcWebRtc).noquote() << QStringLiteral("Remembered viewers unreadable: ") + QString::fromUtf8(error.what());
                return false;
            }
        },
        [this] { return allowAnyViewerWithPin(); });
    QObject::connect(m_rememberedViewers.get(), &pairing::RememberedViewers::changed, this, &WebRtcController::notify);
    // Only configured here. startSession() starts it on a station with pairing enabled, and
    // disposePairing() stops it.
    m_admissionTimer.setInterval(m_deps.pairing.admissionTick);
    m_admissionTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_admissionTimer, &QTimer::timeout, this, &WebRtcController::onAdmissionTick);
}

void WebRtcController::disposePairing()
{
    // Ends the open questions of this session only. Remembered viewers and camera pairs stay
    // stored, and the failed-identity marks stay until the next startSession().
    m_admissionTimer.stop();
    m_admissions->clear();
}

bool WebRtcController::allowAnyViewerWithPin() const
{
    return m_deps.settings->allowAnyViewerWithPin();
}

void WebRtcController::setAllowAnyViewerWithPin(bool open)
{
    [](WebRtcController* self, bool open) -> QCoro::Task<> {
        // The save can outlast the controller, so a QPointer decides whether to notify. The
        // notification goes out after a failed save too, which makes the interface read the real
        // setting again instead of showing the one that was not stored.
        QPointer<WebRtcController> alive(self);
        try {
            co_await self->m_deps.settings->setAllowAnyViewerWithPin(open);
        } catch (const std::exception& error) {
            qCDebug(lcWebRtc).noquote() << QStringLiteral("Open setting not saved: ") + QString::fromUtf8(error.what());
        }
        if (alive)
            alive->notify();
    }(this, open);
}

pairing::RememberedViewersModel* WebRtcController::rememberedViewersModel() const
{
    return m_rememberedModel.get();
}

bool WebRtcController::isAdmittedViewer(const std::optional<QString>& peerId) const
{
    // Admission is a station's concern: on a viewer, or with pairing off, everyone passes. On a
    // station a message without a sender id is never admitted.
    if (m_role != DeviceRole::baby || !pairingEnabled())
        return true;
    return peerId && m_admissions->isAdmitted(*peerId);
}

QVariantList WebRtcController::pendingViewers() const
{
    QVariantList list;
    // Lists only viewers whose question is still open. The "id" is what allowViewer() and
    // denyViewer() expect back.
    for (const auto& viewer : m_admissions->asking())
        list.append(QVariantMap{{QStringLiteral("id"), viewer.peerId}, {QStringLiteral("name"), viewer.hello.name}});
    return list;
}

QVariantList WebRtcController::connectedViewers() const
{
    QVariantList list;
    if (m_role != DeviceRole::baby)
        return list;
    for (const auto& link : m_peers) {
        list.append(QVariantMap{{QStringLiteral("id"), link->peerId},
                                {QStringLiteral("name"), peerName(link->peerId)},
                                {QStringLiteral("verification"), name(link->verification)},
                                {QStringLiteral("pairingCode"), pairing::spacedCode(link->pairingCode)}});
    }
    return list;
}

QString WebRtcController::peerName(const QString& peerId) const
{
    // The name is known only as long as the admission entry exists. After its removal this returns
    // the unknown-device name, so code that still needs the name has to read it before.
    const pairing::ViewerAdmission* admitted = m_admissions->find(peerId);
    return admitted ? admitted->hello.name : shownName(std::nullopt);
}

QVariantList WebRtcController::identityFailedViewers() const
{
    QVariantList list;
    for (const auto& [peerId, viewerName] : m_identityFailedViewers)
        list.append(QVariantMap{{QStringLiteral("id"), peerId}, {QStringLiteral("name"), viewerName}});
    return list;
}

QString WebRtcController::pairingCode() const
{
    if (m_role == DeviceRole::parent)
        return pairing::spacedCode(m_stationPairingCode);
    // Searched from the back, so the latest peer with a code wins. With A and C holding codes and
    // B none, in the order A, B, C, this shows C's. Links whose proof succeeded have an empty code
    // and are passed over.
    for (auto it = m_peers.rbegin(); it != m_peers.rend(); ++it) {
        if (!(*it)->pairingCode.isEmpty())
            return pairing::spacedCode((*it)->pairingCode);
    }
    return {};
}

bool WebRtcController::identityFailed() const
{
    return m_role == DeviceRole::parent ? m_stationIdentityFailed : !m_identityFailedViewers.empty();
}

bool WebRtcController::isIdentityFailedViewer(const QString& peerId) const
{
    return std::any_of(m_identityFailedViewers.begin(), m_identityFailedViewers.end(),
                       [&](const auto& failed) { return failed.first == peerId; });
}

QString WebRtcController::identityFailedText() const
{
    return identityFailed() ? AppLocalizations::current().identityCheckFailed() : QString();
}

QString WebRtcController::admissionText() const
{
    const AppLocalizations& texts = AppLocalizations::current();
    // The three answers each have a text. With no answer the switch falls through to an empty
    // string, and since no default case is given, a compiler can warn when a new answer is added.
    switch (m_admission) {
    case AdmissionAnswer::asking:
        return texts.waitingForCameraOk();
    case AdmissionAnswer::denied:
        return texts.cameraDeclined();
    case AdmissionAnswer::expired:
        return texts.cameraAnswerExpired();
    case AdmissionAnswer::none:
        break;
    }
    return {};
}

void WebRtcController::allowViewer(const QString& id)
{
    // A false return means there was nothing to allow, for example because the question was
    // already settled. Stopping here keeps a second tap from sending a second offer.
    if (!m_admissions->allow(id))
        return;
    qCDebug(lcWebRtc).noquote() << QStringLiteral("Viewer %1 allowed").arg(id);
    notify();
    // Not awaited; actOnAdmission() catches its own failures. The notification goes out first, so
    // the question leaves the screen without waiting for the connection work.
    actOnAdmission(id, ViewerAdmissions::Action::offer);
}

void WebRtcController::denyViewer(const QString& id)
{
    if (!m_admissions->deny(id))
        return;
    qCDebug(lcWebRtc).noquote() << QStringLiteral("Viewer %1 denied").arg(id);
    // The viewer learns of the refusal from this message and then ends its own attempt in
    // handleAdmission().
    sendAdmissionState(id, "denied");
    notify();
}

bool WebRtcController::forgetViewer(const QString& pairId)
{
    bool forgotten = false;
    try {
        // If the store cannot be changed the viewer stays remembered, so its live connection is
        // left alone as well.
        forgotten = m_rememberedViewers->forget(pairId);
    } catch (const std::exception& error) {
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Forget viewer failed: ") + QString::fromUtf8(error.what());
        return false;
    }
    // Its live connection ends with it: it was let in by what was just forgotten.
    for (const QString& peerId : m_admissions->removePair(pairId)) {
        sendSignalDetached(PeerSignalType::hangup, peerId, std::nullopt);
        // The hang-up message is started before the connection closes. The id is passed by value
        // into the coroutine frame, because the loop variable is gone when closing resumes.
        [](WebRtcController* self, QString peerId) -> QCoro::Task<> {
            try {
                co_await self->disposePeer(peerId);
            } catch (const std::exception& error) {
                qCDebug(lcWebRtc).noquote() << QStringLiteral("Close failed: ") + QString::fromUtf8(error.what());
            }
        }(this, peerId);
    }
    notify();
    return forgotten;
}

QCoro::Task<> WebRtcController::actOnAdmission(QString peerId, ViewerAdmissions::Action action)
{
    // Everything is caught here because several callers start this without awaiting it, and an
    // exception would have nobody to receive it.
    try {
        switch (action) {
        case ViewerAdmissions::Action::offer:
            co_await offerToViewer(peerId);
            break;
        case ViewerAdmissions::Action::ask: {
            // The pointer leads into the admission list and may be null. It is used at once, with
            // no suspension between lookup and use, because the list can change while a coroutine
            // waits.
            const pairing::ViewerAdmission* viewer = m_admissions->find(peerId);
            qCDebug(lcWebRtc).noquote() << QStringLiteral("Asking about viewer %1 (%2)")
                                               .arg(peerId, viewer ? viewer->hello.name : QString());
            sendAdmissionState(peerId, "asking");
            notify();
            break;
        }
        case ViewerAdmissions::Action::none:
            break;
        }
    } catch (const std::exception& error) {
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Admission of %1 failed: %2").arg(peerId, QString::fromUtf8(error.what()));
    }
}

void WebRtcController::onAdmissionTick()
{
    // takeDue() hands over what the clock has settled since the last tick: viewers whose action is
    // now decided, and questions that ran out of time. The latter are told "expired", which ends
    // their attempt just as a refusal does.
    const ViewerAdmissions::Due due = m_admissions->takeDue();
    for (const auto& [peerId, action] : due.decided)
        actOnAdmission(peerId, action);
    for (const QString& peerId : due.expired) {
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Nobody answered about viewer %1").arg(peerId);
        sendAdmissionState(peerId, "expired");
    }
    if (!due.expired.empty())
        notify();
}

void WebRtcController::sendAdmissionState(const QString& peerId, const char* state)
{
    const std::optional<QString> to = peerId;
    std::optional<Json> payload = Json{{"state", state}};
    sendSignalDetached(PeerSignalType::admission, to, payload);
}

QCoro::Task<> WebRtcController::handleHello(SignalingMessage message)
{
    // A station answers only viewers, so a hello from another station is dropped. A viewer that
    // failed its identity check is ignored too, until startSession() clears that list.
    if (m_role != DeviceRole::baby || !pairingEnabled() || !message.fromPeerId || message.fromRole == name(DeviceRole::baby)
        || isIdentityFailedViewer(*message.fromPeerId))
        co_return;
    pairing::ViewerHello hello;
    hello.name = shownName(textIn(message.payload, "name"));
    const Json* speaks = message.payload && message.payload->is_object() && message.payload->contains("pairing")
                             ? &(*message.payload)["pairing"]
                             : nullptr;
    // Only the integer 1, the value sendHello() sends, counts as taking part. The text "1", true,
    // 2 or a missing key all give false, and setUpPairing() then starts no exchange with that
    // viewer.
    hello.speaksPairing = speaks && speaks->is_number_integer() && speaks->get<int>() == 1;
    // A malformed pair id is dropped while the hello itself still counts, so the viewer is treated
    // as one without a pair.
    if (const auto pairId = textIn(message.payload, "pairId"); pairId && pairing::isPairId(*pairId))
        hello.pairId = pairId;
    const QString peerId = *message.fromPeerId;
    co_await actOnAdmission(peerId, m_admissions->onHello(peerId, hello));
}

QCoro::Task<> WebRtcController::handleAdmission(SignalingMessage message)
{
    // Only the station this viewer follows may answer; otherwise another peer in the room could
    // end the attempt.
    if (m_role != DeviceRole::parent || !isSignalFromBaby(message))
        co_return;
    const auto answer = pairing::admissionAnswerFromName(textIn(message.payload, "state").value_or(QString()));
    if (!answer || *answer == AdmissionAnswer::none)
        co_return;
    if (*answer == AdmissionAnswer::asking) {
        m_admission = *answer;
        // Remembered for the later connection: setUpPairing() passes it to the exchange, which so
        // knows whether a person was asked during this attempt. The attempt itself goes on
        // waiting.
        m_askedThisAttempt = true;
        notify();
        co_return;
    }
    // The attempt ends here; only a person starts another.
    qCDebug(lcWebRtc).noquote() << QStringLiteral("Station answered: %1").arg(name(*answer));
    auto g = guard();
    co_await hangUp();
    // hangUp() advances the epoch, so anything tied to the old epoch counts as over by now. What
    // matters here is only whether the controller still works, because the answer has to be shown
    // after the session ended.
    if (!m_disposed) {
        m_admission = *answer;
        notify();
    }
}

QCoro::Task<> WebRtcController::sendHello()
{
    // Example for a viewer with a stored pair: {"name": "Tablet", "pairing": 1, "pairId": "..."}.
    // Without a PIN, without a pair or with an unreadable store the last key is missing, and the
    // station sees a viewer it has no pair with.
    Json payload{{"name", m_deps.pairing.deviceName ? m_deps.pairing.deviceName().toStdString()
                                                    : QSysInfo::machineHostName().toStdString()},
                 {"pairing", 1}};
    if (m_pin) {
        try {
            if (const auto pair = m_cameraPairs->find(*m_pin))
                payload["pairId"] = pair->pairId.toStdString();
        } catch (const std::exception& error) {
            qCDebug(lcWebRtc).noquote() << QStringLiteral("Camera pairs unreadable: ") + QString::fromUtf8(error.what());
        }
    }
    // Before the station's id is known this is empty and the hello goes out without a target.
    const std::optional<QString> to = m_babyPeerId;
    std::optional<Json> body = std::move(payload);
    co_await sendSignalDetached(PeerSignalType::hello, to, body);
}

void WebRtcController::setUpPairing(const std::shared_ptr<PeerLink>& link)
{
    if (!pairingEnabled())
        return;
    const auto pc = link->pc;
    std::optional<pairing::CameraPair> held;
    // Three cases on a station: a remembered viewer has a held pair, must prove it and is offered
    // none; a new viewer that speaks pairing has none and is offered one; a viewer that does not
    // speak it takes no part. A viewer always takes part and never offers a pair itself.
    bool offerPair = false;
    bool takesPart = true;
    try {
        if (m_role == DeviceRole::baby) {
            const pairing::ViewerAdmission* admitted = m_admissions->find(link->peerId);
            takesPart = admitted && admitted->hello.speaksPairing;
            if (admitted && admitted->rememberedPairId) {
                // The pair may have been forgotten since the viewer was admitted. Then nothing is
                // held, and the viewer is offered a new pair as if it were new.
                if (const auto viewer = m_rememberedViewers->find(*admitted->rememberedPairId))
                    held = pairing::CameraPair{viewer->pairId, viewer->secret};
            }
            offerPair = takesPart && !held;
        } else if (m_pin) {
            held = m_cameraPairs->find(*m_pin);
        }
    } catch (const std::exception& error) {
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Pairs unreadable: ") + QString::fromUtf8(error.what());
    }
    // Created before the first description is made, so that description already includes the data
    // channel and no second negotiation is needed for it.
    link->pairingChannel = pc->createDataChannel(pairingChannelLabel, pairingChannelId);
    link->verification = takesPart ? (held ? PairVerification::pending : PairVerification::none) : PairVerification::notVerified;
    // The hold starts while the connection has no description yet, so no media can get ahead of
    // the proof.
    if (held)
        holdStationMedia(link, true);
    if (takesPart) {
        const auto own = m_role == DeviceRole::baby ? pairing::ProofRole::station : pairing::ProofRole::viewer;
        link->pairingExchange = std::make_unique<PairingExchange>(own, held, offerPair, m_askedThisAttempt);
        // The timer and the exchange are created together. Code that has checked for an exchange
        // may therefore use the timer without testing it.
        link->proofTimer = std::make_unique<QTimer>();
        link->proofTimer->setSingleShot(true);
        link->proofTimer->setTimerType(Qt::PreciseTimer);
        link->proofTimer->setInterval(m_deps.pairing.proofLimit);
    }
    std::weak_ptr<PeerLink> weak = link;
    // Returns the link only if it still exists, is current and has an exchange. The channel
    // belongs to the link, so a weak pointer avoids a circle of owners, and a late event from an
    // old connection finds null and is dropped.
    const auto current = [this, weak, raw = pc.get()]() -> std::shared_ptr<PeerLink> {
        const auto link = weak.lock();
        return link && isCurrentConnection(link, raw) && link->pairingExchange ? link : nullptr;
    };
    media::RtcDataChannel* channel = link->pairingChannel.get();
    QObject::connect(channel, &media::RtcDataChannel::opened, this, [this, current] {
        if (const auto link = current())
            onPairingChannelOpen(link);
    });
    QObject::connect(channel, &media::RtcDataChannel::closed, this, [this, current] {
        if (const auto link = current())
            onPairingChannelClosed(link);
    });
    QObject::connect(channel, &media::RtcDataChannel::message, this, [this, current](QString text) {
        if (const auto link = current())
            applyPairingStep(link, link->pairingExchange->receive(text));
    });
    if (link->proofTimer) {
        QObject::connect(link->proofTimer.get(), &QTimer::timeout, this, [this, current] {
            if (const auto link = current())
                applyPairingStep(link, link->pairingExchange->timeUp());
        });
    }
}

// The station holds its media in the engine, so nothing of it leaves before the viewer proved
// itself. The viewer lets the station's media arrive and be decoded, only not shown or played:
// a key frame that came while it waited then still counts.
void WebRtcController::holdStationMedia(const std::shared_ptr<PeerLink>& link, bool held)
{
    if (m_role == DeviceRole::baby) {
        link->pc->setMediaHeld(held);
        return;
    }
    // The flag is kept besides being applied, because the stream may not have arrived yet;
    // onRemoteStream() then applies it to the new tracks.
    m_stationMediaHeld = held;
    applyStationMediaHold(m_remoteRenderer->srcObject());
}

void WebRtcController::applyStationMediaHold(const std::shared_ptr<media::MediaStream>& stream) const
{
    if (!stream)
        return;
    for (const auto& track : stream->getTracks())
        track->setEnabled(!m_stationMediaHeld);
}

std::optional<pairing::ConnectionIdentity> WebRtcController::connectionIdentity(const PeerLink& link) const
{
    const auto local = link.pc->localFingerprint();
    const auto remote = link.pc->remoteFingerprint();
    // Both fingerprints are required, since the proof is bound to this very transport. Either can
    // be missing before the descriptions are in place.
    if (!local || !remote)
        return std::nullopt;
    const QString own = m_signaling->peerId();
    // Station first, viewer second, on both ends. With station S and viewer V the station builds
    // S, V, local, remote and the viewer builds S, V, remote, local, which are the same four
    // values. Any other order on one side would make every proof fail.
    if (m_role == DeviceRole::baby)
        return pairing::ConnectionIdentity{own, link.peerId, *local, *remote};
    return pairing::ConnectionIdentity{link.peerId, own, *remote, *local};
}

void WebRtcController::startProofTimer(const std::shared_ptr<PeerLink>& link)
{
    // Nothing is timed once the exchange has an outcome. start() on a running timer begins the
    // interval anew, which is how the later of two events sets the deadline.
    if (link->proofTimer && link->pairingExchange->outcome() == PairingExchange::Outcome::waiting)
        link->proofTimer->start();
}

void WebRtcController::onPairingChannelOpen(const std::shared_ptr<PeerLink>& link)
{
    const auto identity = connectionIdentity(*link);
    if (!identity) {
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Pairing[%1]: no fingerprints to bind to").arg(link->peerId);
        return;
    }
    const bool firstPairing = !link->pairingExchange->held();
    if (firstPairing) {
        // Both sides compute this from the same two fingerprints in the same order, so two people
        // can compare the codes on their screens. With a held pair the secret does that work and
        // no code is made.
        link->pairingCode = pairing::comparisonCode(identity->stationFingerprint, identity->viewerFingerprint);
        if (m_role == DeviceRole::parent)
            m_stationPairingCode = link->pairingCode;
    }
    qCDebug(lcWebRtc).noquote() << QStringLiteral("Pairing[%1]: channel open (%2)")
                                       .arg(link->peerId, firstPairing ? QStringLiteral("no pair yet") : QStringLiteral("proving"));
    // Started before the exchange opens, so a step that settles the outcome at once can stop it
    // again.
    startProofTimer(link);
    applyPairingStep(link, link->pairingExchange->open(*identity));
    notify();
}

void WebRtcController::onPairingChannelClosed(const std::shared_ptr<PeerLink>& link)
{
    // A rebuilt transport has new fingerprints: what was proved was bound to the old ones.
    if (!link->pairingExchange->held() || link->verification == PairVerification::failed)
        return;
    link->proofTimer->stop();
    // The media is held again and the proof is pending until the exchange succeeds on the next
    // opening of the channel.
    holdStationMedia(link, true);
    link->verification = PairVerification::pending;
    if (m_role == DeviceRole::parent)
        m_stationVerification = PairVerification::pending;
    notify();
}

void WebRtcController::onPairingIceConnected(const std::shared_ptr<PeerLink>& link)
{
    if (!link->pairingExchange) {
        // Without an exchange no proof will come, so the station is shown as not verified. With
        // pairing switched off the state is left as it is, since no check was promised.
        if (m_role == DeviceRole::parent && pairingEnabled())
            m_stationVerification = PairVerification::notVerified;
        return;
    }
    // The peer's part is due within the limit of the later of the channel opening and this.
    startProofTimer(link);
    if (m_role == DeviceRole::parent && link->verification != PairVerification::failed)
        m_stationVerification = link->verification;
}

void WebRtcController::applyPairingStep(const std::shared_ptr<PeerLink>& link, PairingExchange::Step step)
{
    // Messages go out before the outcome is acted on. The step that completes our side may carry
    // the very proof the peer still waits for, and a failing step closes the connection.
    for (const QString& text : step.send)
        link->pairingChannel->send(text);
    switch (step.outcome) {
    case PairingExchange::Outcome::waiting:
        return;
    case PairingExchange::Outcome::verified:
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Pairing[%1]: proved").arg(link->peerId);
        link->proofTimer->stop();
        link->verification = PairVerification::verified;
        // A proved pair replaces the comparison by eye, so the code disappears.
        link->pairingCode.clear();
        holdStationMedia(link, false);
        if (m_role == DeviceRole::baby) {
            // The last-seen time is a convenience: failing to store it does not undo the proof.
            try {
                m_rememberedViewers->markSeen(link->pairingExchange->held()->pairId);
            } catch (const std::exception& error) {
                qCDebug(lcWebRtc).noquote() << QStringLiteral("Last seen not saved: ") + QString::fromUtf8(error.what());
            }
        } else {
            m_stationPairingCode.clear();
        }
        break;
    case PairingExchange::Outcome::paired:
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Pairing[%1]: new pair made").arg(link->peerId);
        link->proofTimer->stop();
        // Unlike after a proof, the code stays visible here: the pair is new, and comparing the
        // codes is how people can tell that nobody sits between the devices.
        link->verification = PairVerification::verified;
        holdStationMedia(link, false);
        storeNewPair(link, *step.newPair);
        break;
    case PairingExchange::Outcome::notVerified:
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Pairing[%1]: the peer takes no part").arg(link->peerId);
        link->verification = PairVerification::notVerified;
        link->pairingCode.clear();
        if (m_role == DeviceRole::parent)
            m_stationPairingCode.clear();
        break;
    case PairingExchange::Outcome::failed:
        // Returns without the shared ending below, because failIdentityCheck() sets the states and
        // notifies by itself.
        failIdentityCheck(link, step.failure);
        return;
    }
    if (m_role == DeviceRole::parent)
        m_stationVerification = link->verification;
    notify();
}

void WebRtcController::storeNewPair(const std::shared_ptr<PeerLink>& link, const pairing::CameraPair& pair)
{
    try {
        // The station files the pair under its pair id together with the viewer's name; the viewer
        // files it under the PIN, which is how sendHello() and setUpPairing() find it again. The
        // admission is marked only after the pair was stored, so it does not point to a pair that
        // was never saved.
        if (m_role == DeviceRole::baby) {
            m_rememberedViewers->add(pair.pairId, pair.secret, peerName(link->peerId));
            m_admissions->markPaired(link->peerId, pair.pairId);
        } else if (m_pin) {
            m_cameraPairs->save(*m_pin, pair);
        }
    } catch (const std::exception& error) {
        // The connection goes on unpaired; the next one asks again.
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Pair not saved: ") + QString::fromUtf8(error.what());
    }
}

// Fire-and-forget: ends the connection on both sides; nothing restarts it by itself.
QCoro::Task<> WebRtcController::failIdentityCheck(std::shared_ptr<PeerLink> link, QString reason)
{
    auto g = guard();
    // Copied, and the link itself is taken by value, because disposePeer() removes the link from
    // m_peers while this coroutine still runs.
    const QString peerId = link->peerId;
    qCDebug(lcWebRtc).noquote() << QStringLiteral("Identity check of %1 failed: %2").arg(peerId, reason);
    link->proofTimer->stop();
    // Set before the first suspension. The connection's own identity event checks for this value
    // and so does not start a second ending of the same link.
    link->verification = PairVerification::failed;
    const bool station = m_role == DeviceRole::baby;
    // The event names the viewer on a station and carries the controller's own display name on a
    // viewer. It is read now because removing the admission below loses the name.
    const std::optional<QString> label = station ? std::optional<QString>(peerName(peerId)) : m_displayName;
    const std::optional<QString> pin = m_pin;
    try {
        if (station) {
            // Order matters: the name is stored before the admission goes. From then on
            // handleHello() ignores this peer id, so the viewer cannot simply ask again in this
            // session.
            m_identityFailedViewers.emplace_back(peerId, peerName(peerId));
            m_admissions->remove(peerId);
        } else {
            m_stationIdentityFailed = true;
            m_stationVerification = PairVerification::failed;
            // Disarmed before anything suspends, so a reconnect already waiting cannot restart the
            // connection while the event is being written.
            m_reconnect->disarm();
        }
        notify();
        co_await m_deps.eventLog->add(EventKind::identityCheckFailed, label, pin);
        if (!g.alive())
            co_return;
        if (station) {
            co_await sendSignalDetached(PeerSignalType::hangup, peerId, std::nullopt);
            if (!g.alive())
                co_return;
            co_await disposePeer(peerId);
            // Other viewers may still be connected, so the station returns to waiting only when
            // this was the last peer.
            if (g.alive() && m_peers.empty())
                setStatus(MonitorStatus::waitingPeer);
        } else {
            // Leaves the room: no re-join, no restart, until a person starts again.
            co_await hangUp();
        }
    } catch (const std::exception& error) {
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Ending a failed identity check: ") + QString::fromUtf8(error.what());
    }
    // On a viewer hangUp() has advanced the epoch, so the guard from above no longer counts as
    // alive. Only disposal is tested, and the failure still reaches the screen.
    if (!m_disposed)
        notify();
}

} // namespace nidora
