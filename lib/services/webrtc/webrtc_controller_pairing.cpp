// Viewers a station lets in: hello and admission, the person's answer, remembered viewers, and
// the pairs and proofs on each connection.

#include "services/webrtc/webrtc_controller.h"

#include "l10n/app_localizations.h"
#include "services/pairing/camera_pairs.h"
#include "services/pairing/pairing_crypto.h"
#include "services/pairing/pairing_storage.h"
#include "services/pairing/remembered_viewers.h"
#include "services/pairing/remembered_viewers_model.h"
#include "services/settings/settings_service.h"
#include "services/webrtc/webrtc_log.h"

#include <QSysInfo>

namespace nidora {

using Json = nlohmann::ordered_json;
using pairing::AdmissionAnswer;
using pairing::PairVerification;
using pairing::ViewerAdmissions;

namespace {

std::optional<QString> textIn(const std::optional<Json>& payload, const char* key)
{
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
    QString name = given.value_or(QString()).simplified().left(maxLength);
    return name.isEmpty() ? pairing::ViewerHello::unknownDevice().name : name;
}

} // namespace

void WebRtcController::initPairing()
{
    const PreferenceStoreSource store = m_deps.pairing.store ? m_deps.pairing.store : pairing::defaultPairingStoreSource();
    m_rememberedViewers = std::make_unique<pairing::RememberedViewers>(store, m_deps.pairing.clock);
    m_rememberedModel = std::make_unique<pairing::RememberedViewersModel>(*m_rememberedViewers);
    m_cameraPairs = std::make_unique<pairing::CameraPairs>(store);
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
    m_admissionTimer.setInterval(m_deps.pairing.admissionTick);
    m_admissionTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_admissionTimer, &QTimer::timeout, this, &WebRtcController::onAdmissionTick);
}

void WebRtcController::disposePairing()
{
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
    if (m_role != DeviceRole::baby || !pairingEnabled())
        return true;
    return peerId && m_admissions->isAdmitted(*peerId);
}

QVariantList WebRtcController::pendingViewers() const
{
    QVariantList list;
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
        const pairing::ViewerAdmission* admitted = m_admissions->find(link->peerId);
        list.append(QVariantMap{{QStringLiteral("id"), link->peerId},
                                {QStringLiteral("name"), admitted ? admitted->hello.name : shownName(std::nullopt)},
                                {QStringLiteral("verification"), name(link->verification)},
                                {QStringLiteral("pairingCode"), pairing::spacedCode(link->pairingCode)}});
    }
    return list;
}

QString WebRtcController::pairingCode() const
{
    if (m_role == DeviceRole::parent)
        return pairing::spacedCode(m_stationPairingCode);
    for (auto it = m_peers.rbegin(); it != m_peers.rend(); ++it) {
        if (!(*it)->pairingCode.isEmpty())
            return pairing::spacedCode((*it)->pairingCode);
    }
    return {};
}

bool WebRtcController::identityFailed() const
{
    if (m_role == DeviceRole::parent)
        return m_stationIdentityFailed;
    return std::any_of(m_peers.begin(), m_peers.end(),
                       [](const auto& link) { return link->verification == PairVerification::failed; });
}

QString WebRtcController::identityFailedText() const
{
    return identityFailed() ? AppLocalizations::current().identityCheckFailed() : QString();
}

QString WebRtcController::admissionText() const
{
    const AppLocalizations& texts = AppLocalizations::current();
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
    if (!m_admissions->allow(id))
        return;
    qCDebug(lcWebRtc).noquote() << QStringLiteral("Viewer %1 allowed").arg(id);
    notify();
    actOnAdmission(id, ViewerAdmissions::Action::offer);
}

void WebRtcController::denyViewer(const QString& id)
{
    if (!m_admissions->deny(id))
        return;
    qCDebug(lcWebRtc).noquote() << QStringLiteral("Viewer %1 denied").arg(id);
    sendAdmissionState(id, "denied");
    notify();
}

bool WebRtcController::forgetViewer(const QString& pairId)
{
    bool forgotten = false;
    try {
        forgotten = m_rememberedViewers->forget(pairId);
    } catch (const std::exception& error) {
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Forget viewer failed: ") + QString::fromUtf8(error.what());
        return false;
    }
    // Its live connection ends with it: it was let in by what was just forgotten.
    for (const QString& peerId : m_admissions->removePair(pairId)) {
        sendSignalDetached(PeerSignalType::hangup, peerId, std::nullopt);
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
    try {
        switch (action) {
        case ViewerAdmissions::Action::offer:
            co_await offerToViewer(peerId);
            break;
        case ViewerAdmissions::Action::ask: {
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
    if (m_role != DeviceRole::baby || !pairingEnabled() || !message.fromPeerId || message.fromRole == name(DeviceRole::baby))
        co_return;
    pairing::ViewerHello hello;
    hello.name = shownName(textIn(message.payload, "name"));
    const Json* speaks = message.payload && message.payload->is_object() && message.payload->contains("pairing")
                             ? &(*message.payload)["pairing"]
                             : nullptr;
    hello.speaksPairing = speaks && speaks->is_number_integer() && speaks->get<int>() == 1;
    if (const auto pairId = textIn(message.payload, "pairId"); pairId && pairing::isPairId(*pairId))
        hello.pairId = pairId;
    const QString peerId = *message.fromPeerId;
    co_await actOnAdmission(peerId, m_admissions->onHello(peerId, hello));
}

QCoro::Task<> WebRtcController::handleAdmission(SignalingMessage message)
{
    if (m_role != DeviceRole::parent || !isSignalFromBaby(message))
        co_return;
    const auto answer = pairing::admissionAnswerFromName(textIn(message.payload, "state").value_or(QString()));
    if (!answer || *answer == AdmissionAnswer::none)
        co_return;
    if (*answer == AdmissionAnswer::asking) {
        m_admission = *answer;
        notify();
        co_return;
    }
    // The attempt ends here; only a person starts another.
    qCDebug(lcWebRtc).noquote() << QStringLiteral("Station answered: %1").arg(name(*answer));
    auto g = guard();
    co_await hangUp();
    if (!m_disposed) {
        m_admission = *answer;
        notify();
    }
}

QCoro::Task<> WebRtcController::sendHello()
{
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
    const std::optional<QString> to = m_babyPeerId;
    std::optional<Json> body = std::move(payload);
    co_await sendSignalDetached(PeerSignalType::hello, to, body);
}

} // namespace nidora
