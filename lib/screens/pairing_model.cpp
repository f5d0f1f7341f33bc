/*
 * Runs the pairing screen's operations as coroutines, one at a time. Connecting and rejoining both
 * end in pair(), which adds the camera, waits in stationAnswers() for a sign of its station, and
 * only then saves the room and emits cameraPaired(). Starting a station goes through runStation().
 * Both set busy before their first suspension and turn exceptions into the error text. Because the
 * model or the session may be destroyed while they wait, they hold QPointers and check them after
 * resuming.
 */
#include "screens/pairing_model.h"

#include "l10n/app_localizations.h"
#include "l10n/failure_words.h"
#include "models/device_role.h"
#include "providers/session_holder.h"
#include "providers/session_provider.h"
#include "screens/screens_log.h"
#include "services/settings/last_room_service.h"
#include "services/webrtc/webrtc_controller.h"

#include <QCoroTimer>
#include <QDeadlineTimer>

#include <chrono>

namespace nidora {

namespace {

// A pairing whose station never shows up fails with this, and the camera is taken out again.
class StationAbsent : public std::runtime_error
{
public:
    explicit StationAbsent(QString pin)
        : std::runtime_error("camera station not in the room")
        , pin(std::move(pin))
    {
    }
    // Kept apart from what(), because the message shown to the user names the PIN while what()
    // goes to the log.
    QString pin;
};

// One sign is enough: a known peer id of the station, or a status that has already reached
// negotiating or connected.
bool stationHeard(const WebRtcController& controller)
{
    const MonitorStatus status = controller.status();
    return controller.babyPeerId().has_value() || status == MonitorStatus::negotiating
        || status == MonitorStatus::connected;
}

} // namespace

PairingModel::PairingModel(QObject* parent)
    : PairingModel(LastRoomService::instance(), parent)
{
}

PairingModel::PairingModel(LastRoomService& lastRoom, QObject* parent)
    : QObject(parent)
    , m_lastRoom(lastRoom)
{
    // The title, details and offer are read from the last-room service on each call, so passing on
    // its signal is all the updating they need.
    QObject::connect(&m_lastRoom, &LastRoomService::changed, this, &PairingModel::rejoinChanged);
}

void PairingModel::setSession(SessionHolder* session)
{
    if (m_session == session)
        return;
    if (m_session)
        QObject::disconnect(m_session, nullptr, this, nullptr);
    m_session = session;
    if (m_session)
        QObject::connect(m_session, &SessionHolder::changed, this, &PairingModel::formChanged);
    // Both signals are needed: the form depends on the session's role, and rejoinOffered() in turn
    // depends on cameraForm().
    Q_EMIT formChanged();
    Q_EMIT rejoinChanged();
}

void PairingModel::setAddingCamera(bool adding)
{
    if (m_addingCamera == adding)
        return;
    m_addingCamera = adding;
    Q_EMIT formChanged();
    Q_EMIT rejoinChanged();
}

bool PairingModel::cameraForm() const
{
    return !m_addingCamera && m_session && m_session->role() == name(DeviceRole::baby);
}

bool PairingModel::rejoinOffered() const
{
    // The length test matches the one in pair(), which refuses a PIN that is not six characters
    // long.
    return !cameraForm() && !m_addingCamera && m_lastRoom.pin() && m_lastRoom.pin()->size() == 6;
}

QString PairingModel::rejoinTitle() const
{
    const AppLocalizations& texts = AppLocalizations::current();
    return texts.rejoin(m_lastRoom.displayTitle(texts));
}

QString PairingModel::rejoinDetails() const
{
    if (!m_lastRoom.savedAt() || !m_lastRoom.pin())
        return QString();
    // Only the end of the PIN is passed on: for 123456 the text gets 56.
    return AppLocalizations::current().rejoinDetails(m_lastRoom.pin()->right(2), *m_lastRoom.savedAt());
}

void PairingModel::setStationWaitMs(int ms)
{
    if (m_stationWaitMs == ms)
        return;
    m_stationWaitMs = ms;
    Q_EMIT stationWaitMsChanged();
}

// Compares with ASCII 0 to 9, so digits of other scripts are dropped, which QChar::isDigit() would
// let through. "12-34 5678" becomes "123456": the separators go, and so does what follows the
// sixth digit.
QString PairingModel::pinDigits(const QString& text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9') && digits.size() < 6)
            digits.append(c);
    }
    return digits;
}

void PairingModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void PairingModel::setError(const QString& error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

void PairingModel::connectPin(const QString& pin, const QString& label)
{
    if (m_busy || !m_session)
        return;
    const QString trimmed = label.trimmed();
    // A label of nothing but spaces is passed as no label at all.
    pair(pin.trimmed(), trimmed.isEmpty() ? std::nullopt : std::optional(trimmed), false);
}

void PairingModel::rejoin()
{
    if (m_busy || !m_session || !rejoinOffered())
        return;
    pair(*m_lastRoom.pin(), m_lastRoom.label(), true);
}

void PairingModel::forgetRoom()
{
    if (m_busy)
        return;
    // The service comes in as a parameter, not a capture: parameters live in the coroutine's
    // frame, while captures would die with this temporary lambda at the end of the statement. The
    // model itself is not used, so it may go before the clearing ends.
    [](LastRoomService& lastRoom) -> QCoro::Task<> {
        try {
            co_await lastRoom.clear();
        } catch (const std::exception& error) {
            qCWarning(lcScreens) << "Forget saved room:" << error.what();
        }
    }(m_lastRoom);
}

void PairingModel::startBaby()
{
    if (m_busy || !m_session)
        return;
    runStation();
}

// The order matters: a failed rejoin gets its one message whatever the cause. After that come the
// absent station, known by its type, and two error codes matched by their exact text. Other errors
// go through failureWords().
QString PairingModel::failureText(const AppLocalizations& texts, const std::exception& error, bool fromRejoin) const
{
    if (fromRejoin)
        return texts.couldNotRejoin();
    if (const auto* absent = dynamic_cast<const StationAbsent*>(&error))
        return texts.noCameraOnPin(absent->pin);
    const QString what = QString::fromUtf8(error.what());
    if (what == QLatin1String("camera_already_connected"))
        return texts.cameraAlreadyConnected();
    if (what == QLatin1String("max_cameras"))
        return texts.maxCamerasReached();
    return texts.connectionFailed(failureWords(texts, what));
}

QCoro::Task<> PairingModel::pair(QString pin, std::optional<QString> label, bool fromRejoin)
{
    const AppLocalizations& texts = AppLocalizations::current();
    QPointer<PairingModel> self(this);
    QPointer<SessionHolder> session(m_session);
    setBusy(true);
    setError(QString());
    SessionProvider& provider = session->provider();
    // These refusals come before anything is added, so there is nothing to undo after them.
    if (pin.size() != 6) {
        setError(texts.pinMustBeSixDigits());
    } else if (provider.hasParentCamWithPin(pin)) {
        setError(texts.cameraAlreadyConnected());
    } else if (provider.parentCams().size() >= SessionProvider::maxCameras) {
        setError(texts.maxCamerasReached());
    } else {
        bool paired = false;
        try {
            WebRtcController* controller = co_await provider.addParentCam(pin, label);
            // The wait may have outlived the screen. Leave without touching a member, since even
            // setBusy() would write to a destroyed object.
            if (!self || !session)
                co_return;
            // A typed PIN with no camera behind it would wait for ever and be remembered.
            if (!co_await stationAnswers(controller)) {
                if (!self || !session)
                    co_return;
                // Removal comes before the throw, so by the time the user reads that no camera
                // answered, the camera is out of the session and the same PIN can be tried again.
                co_await provider.removeParentCam(controller);
                throw StationAbsent(pin);
            }
            if (!self || !session)
                co_return;
            // Reached only once the station was heard, so a mistyped PIN does not replace the
            // remembered room.
            co_await m_lastRoom.save(label, pin);
            paired = true;
        } catch (const std::exception& error) {
            if (!self)
                co_return;
            qCDebug(lcScreens) << "Pairing failed:" << error.what();
            setError(failureText(texts, error, fromRejoin));
        }
        if (!self)
            co_return;
        // Emitted outside the try block and while busy is still true, so handlers run before
        // another pairing can start.
        if (paired)
            Q_EMIT cameraPaired();
    }
    // Checked once more because a handler of cameraPaired() may have destroyed the model.
    if (self)
        setBusy(false);
}

QCoro::Task<bool> PairingModel::stationAnswers(WebRtcController* controller)
{
    // A short look every so often rather than QCoro 0.8's wait for a signal with a time limit,
    // whose awaiter stops its timer after the wait has ended and crashes when the signal comes late.
    constexpr std::chrono::milliseconds look{100};
    QPointer<WebRtcController> guard(controller);
    // The limit is read once, before the first pause, so the loop uses only locals and does not
    // need the model afterwards. With the default 10000 ms and a look every 100 ms, that is about
    // a hundred looks; a limit of 0 leaves a single check.
    const QDeadlineTimer deadline{std::chrono::milliseconds(m_stationWaitMs)};
    while (guard && !stationHeard(*guard) && !deadline.hasExpired())
        co_await QCoro::sleepFor(look);
    // Asks again instead of trusting the reason the loop ended: a station heard during the last
    // pause still counts, and a controller destroyed meanwhile gives false.
    co_return guard && stationHeard(*guard);
}

// Follows the same pattern as pair(), but with no wait for a peer: the station counts as started
// when startAsBaby() returns without throwing.
QCoro::Task<> PairingModel::runStation()
{
    const AppLocalizations& texts = AppLocalizations::current();
    QPointer<PairingModel> self(this);
    QPointer<SessionHolder> session(m_session);
    setBusy(true);
    setError(QString());
    bool started = false;
    try {
        co_await session->provider().startAsBaby();
        started = true;
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        qCDebug(lcScreens) << "Starting the camera failed:" << error.what();
        setError(texts.connectionFailed(failureWords(texts, QString::fromUtf8(error.what()))));
    }
    if (!self)
        co_return;
    if (started)
        Q_EMIT stationStarted();
    setBusy(false);
}

} // namespace nidora
