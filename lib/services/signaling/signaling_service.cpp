/*
 * Talks to the relay over HTTP with JSON bodies: connect() checks that it answers, joinRoom()
 * enters a room and starts the poll loop, send() posts messages, and disconnect() leaves. The loop
 * hands incoming messages to the listeners and remembers in m_since how far it has read. connect()
 * must come before joinRoom(), since it clears room and role and the loop runs only while
 * connected. The service may be destroyed during a wait, so code that resumes tests a QPointer
 * before it touches a member.
 */
#include "services/signaling/signaling_service.h"

#include "config/app_config.h"
#include "services/settings/settings_service.h"

#include <QCoroTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <cmath>

Q_LOGGING_CATEGORY(lcSignaling, "nidora.signaling")

namespace nidora {

using Json = nlohmann::ordered_json;

namespace {

constexpr int peerIdLength = 10;

QString text(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// Protocol pauses must never end early, and Qt's default coarse timers fire up to 5 % early.
QCoro::Task<> realSleep(std::chrono::milliseconds delay)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
}

// Thrown into a caller whose request outlived the service that made it.
SignalingError disposedError()
{
    return SignalingError("Signaling client disposed");
}

// One reachability check: nothing when the relay answered ok, else why not. It touches no
// service, so the service may go away while it runs.
QCoro::Task<std::optional<QString>> checkReachable(std::shared_ptr<HttpClient> client, QUrl endpoint,
                                                   HttpHeaders headers, std::chrono::milliseconds limit,
                                                   std::chrono::milliseconds answerLimit)
{
    // The request, the status check and the parsing all sit inside the try, so their failures come
    // back as text that connect() can log before it tries again.
    try {
        const HttpResponse response = co_await client->get(endpoint, headers, limit, answerLimit);
        if (response.status != 200)
            throw SignalingError("Signaling HTTP " + std::to_string(response.status));
        const QString body = response.text();
        const Json answer = Json::parse(body.toStdString());
        // A body that is valid JSON but no object, such as [], takes end() here and is reported as
        // not OK. The value must be the boolean true: {"ok":1} is refused, because a JSON number
        // never equals a boolean.
        const auto ok = answer.is_object() ? answer.find("ok") : answer.end();
        if (ok != answer.end() && *ok == true)
            co_return std::nullopt;
        throw SignalingError("Signaling not OK: " + body.toStdString());
    } catch (const std::exception& error) {
        co_return text(error);
    }
}

} // namespace

SignalingService::Options SignalingService::defaultOptions()
{
    // The endpoint is a function asked again for each request, so a relay override set later still
    // takes effect; the CA file is read once, here.
    return Options{[] { return SettingsService::instance().relayEndpoint(); }, AppConfig::current().relayCaFile, {},
                   &realSleep};
}

SignalingService::SignalingService(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_peerId(newPeerId())
{
    // Options may come without a sleeper; filling it in here lets the retry and poll pauses call
    // it without a test.
    if (!m_options.sleep)
        m_options.sleep = &realSleep;
    m_client = createClient();
}

SignalingService::~SignalingService() = default;

QString SignalingService::newPeerId()
{
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString id;
    id.reserve(peerIdLength);
    // bounded(36) gives 0 to 35, the indexes of the 36 characters, and never reaches the string's
    // closing zero.
    for (int i = 0; i < peerIdLength; ++i)
        id += QLatin1Char(digits[QRandomGenerator::system()->bounded(36)]);
    return id;
}

std::shared_ptr<HttpClient> SignalingService::createClient() const
{
    return std::make_shared<HttpClient>(HttpClient::Settings{"Nidora/0.1", m_options.extraCaFile});
}

HttpHeaders SignalingService::commonHeaders()
{
    return {{"Accept", "application/json"}, {"Cache-Control", "no-cache"}};
}

QCoro::Task<> SignalingService::connect()
{
    QPointer<SignalingService> self(this);
    // Ends an earlier session first: polling stops, a joined room gets its hangup, and room and
    // role are cleared.
    co_await disconnect();
    if (!self)
        throw disposedError();
    QString lastError;
    // The pause and the time limit both grow with the attempt. With a pause step of 500 ms, the
    // second attempt waits 500 ms and the third 1000 ms; the first starts at once with the base
    // limit alone.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
            // A retry starts with a fresh client instead of the one whose request just failed.
            m_client = createClient();
            const Sleeper sleep = m_options.sleep; // outlives the service while it sleeps
            const std::chrono::milliseconds pause = m_options.timings.reconnectPauseStep * attempt;
            co_await sleep(pause);
            if (!self)
                throw disposedError();
        }
        auto client = m_client; // a newer client may replace it while this request runs
        const QUrl endpoint = m_options.endpoint();
        const HttpHeaders headers = commonHeaders();
        const std::chrono::milliseconds limit =
            m_options.timings.attemptLimitBase + m_options.timings.attemptLimitStep * attempt;
        const std::chrono::milliseconds answerLimit = m_options.timings.attemptAnswerLimit;
        const std::optional<QString> failure = co_await checkReachable(client, endpoint, headers, limit, answerLimit);
        if (!self)
            throw disposedError();
        if (!failure) {
            m_connected = true;
            // A new session reads from the start; a position kept from an earlier one could skip
            // messages.
            m_since = 0;
            co_return;
        }
        lastError = *failure;
        qCDebug(lcSignaling).noquote() << "Signaling connect attempt " + QString::number(attempt + 1)
                                              + " failed: " + lastError;
    }
    // Reached only after three failures, so lastError is set; the caller gets the last reason, and
    // the earlier ones are only in the debug log.
    throw SignalingError(lastError.toStdString());
}

Json SignalingService::requestBody(const char* action) const
{
    Json body;
    body["action"] = action;
    // A missing room or role is sent as an empty string, so the fields are present in each
    // request.
    body["roomId"] = m_roomId.value_or(QString()).toStdString();
    body["fromRole"] = m_role ? name(*m_role).toStdString() : std::string();
    body["fromPeerId"] = m_peerId.toStdString();
    return body;
}

// The body is taken by value so that it lives in the coroutine itself and does not depend on the
// caller's variable during the wait.
QCoro::Task<Json> SignalingService::post(Json body)
{
    HttpHeaders headers = commonHeaders();
    headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    // Named values only, and nothing of the service after the wait: it may be gone by then.
    auto client = m_client;
    const QUrl endpoint = m_options.endpoint();
    const QByteArray payload = QByteArray::fromStdString(body.dump());
    const std::chrono::milliseconds limit = m_options.timings.requestLimit;
    const HttpResponse response = co_await client->post(endpoint, headers, payload, limit);
    if (response.status >= 400) {
        throw SignalingError("Signaling " + std::to_string(response.status) + ": " + response.text().toStdString());
    }
    // Parsing with exceptions turned off yields a discarded value for broken text. That is not an
    // object either, so broken JSON and a JSON list end in the same error.
    Json answer = Json::parse(response.body.constBegin(), response.body.constEnd(), nullptr, false);
    if (!answer.is_object())
        throw SignalingError("Invalid signaling response");
    co_return answer;
}

QCoro::Task<> SignalingService::joinRoom(DeviceRole role, QString roomId)
{
    QPointer<SignalingService> self(this);
    // Room and role are set before the request because requestBody() reads them. If the join fails
    // they stay set until disconnect() clears them, but polling is not started.
    m_roomId = roomId;
    m_role = role;
    Json body = requestBody("join");
    co_await post(std::move(body));
    if (!self)
        throw disposedError();
    startPolling();
}

QCoro::Task<> SignalingService::send(SignalingMessage message)
{
    // A room and role must already be set, so the first join has to go through joinRoom(); a join
    // message sent here can only join again.
    if (!m_connected || !m_roomId || !m_role)
        throw SignalingError("Signaling not connected");
    if (message.roomId.isEmpty())
        message.roomId = *m_roomId;
    if (!message.fromRole)
        message.fromRole = name(*m_role);
    if (!message.fromPeerId)
        message.fromPeerId = m_peerId;

    if (message.type == PeerSignalType::join) {
        // A role name that is not recognised falls back to the current role.
        const DeviceRole role = deviceRoleFromName(*message.fromRole).value_or(*m_role);
        const QString roomId = message.roomId;
        co_await joinRoom(role, roomId);
        co_return;
    }
    const bool hangup = message.type == PeerSignalType::hangup;
    Json body;
    body["action"] = hangup ? "hangup" : "send";
    body["roomId"] = message.roomId.toStdString();
    body["fromRole"] = message.fromRole->toStdString();
    // The envelope carries this service's own peer id even when the message names another one.
    body["fromPeerId"] = m_peerId.toStdString();
    if (message.toPeerId)
        body["toPeerId"] = message.toPeerId->toStdString();
    // A hangup is told by its action alone, so the message content is left out.
    if (!hangup)
        body["message"] = message.toJson();
    co_await post(std::move(body));
}

QCoro::Task<> SignalingService::disconnect()
{
    // Cleared before the hangup is sent, so the poll loop sees it at its next check even while
    // that request is still running.
    m_polling = false;
    if (m_connected && m_roomId && m_role) {
        QPointer<SignalingService> self(this);
        try {
            Json body = requestBody("hangup");
            co_await post(std::move(body));
        } catch (const std::exception& error) {
            // Leaving is best effort: the relay forgets a silent peer by itself.
            qCDebug(lcSignaling).noquote() << "Hangup failed: " + text(error);
        }
        if (!self)
            co_return;
    }
    // Cleared only now, because requestBody() needed the room and role for the hangup. This also
    // happens when the hangup failed.
    m_connected = false;
    m_roomId.reset();
    m_role.reset();
}

SignalingService::ListenerHandle SignalingService::addListener(Listener listener)
{
    const ListenerHandle handle = m_nextHandle++;
    m_listeners.emplace_back(handle, std::move(listener));
    return handle;
}

void SignalingService::removeListener(ListenerHandle handle)
{
    // An unknown or already removed handle is ignored, so removing twice does no harm.
    const auto it = std::find_if(m_listeners.begin(), m_listeners.end(),
                                 [handle](const auto& entry) { return entry.first == handle; });
    if (it != m_listeners.end())
        m_listeners.erase(it);
}

void SignalingService::startPolling()
{
    if (m_polling)
        return;
    // Set before the call, because pollForever() runs at once up to its first wait and tests this
    // flag on entry.
    m_polling = true;
    pollForever();
}

// Fire-and-forget: it catches everything and ends at its next check once polling stops.
QCoro::Task<> SignalingService::pollForever()
{
    QPointer<SignalingService> self(this);
    // self is tested first, so no member is read once the service is gone. Room and role are read
    // anew for each poll.
    while (self && m_polling && m_connected && m_roomId) {
        bool failed = false;
        try {
            Json body = requestBody("poll");
            body["since"] = m_since;
            body["wait"] = 1;
            const Json answer = co_await post(std::move(body));
            if (!self)
                co_return;
            const auto messages = answer.find("messages");
            const auto since = answer.find("since");
            // An absent or null field is accepted, any other wrong type is an error. Both checks
            // come before m_since moves, so a malformed answer leaves the position unchanged and
            // the next poll asks from there again.
            if (messages != answer.end() && !messages->is_array() && !messages->is_null())
                throw SignalingError("Invalid poll answer: \"messages\" is not a list");
            if (since != answer.end() && !since->is_number() && !since->is_null())
                throw SignalingError("Invalid poll answer: \"since\" is not a number");
            // A fractional position is cut toward zero, 41.9 to 41. It is stored before delivery,
            // because a listener may delete the service and no member may be written after that.
            if (since != answer.end() && since->is_number())
                m_since = since->is_number_float() ? qint64(std::trunc(since->get<double>())) : since->get<qint64>();
            if (messages != answer.end() && messages->is_array())
                deliver(*messages);
        } catch (const std::exception& error) {
            if (!self)
                co_return;
            qCDebug(lcSignaling).noquote() << "Poll error: " + text(error);
            failed = true;
        }
        // The pause stands outside the handler because C++ does not allow co_await inside a catch
        // block; the flag carries the failure here. Without the pause a relay that is down would
        // be asked again in a tight loop.
        if (failed) {
            const Sleeper sleep = m_options.sleep; // outlives the service while it sleeps
            const std::chrono::milliseconds pause = m_options.timings.pollErrorPause;
            co_await sleep(pause);
            if (!self)
                co_return;
        }
    }
}

void SignalingService::deliver(const Json& messages)
{
    QPointer<SignalingService> self(this);
    for (const Json& element : messages) {
        if (!element.is_object())
            continue;
        // The try covers one element, so a malformed message does not cost the ones after it. A
        // listener that throws also lands here, and the remaining listeners then miss that
        // message.
        try {
            const SignalingMessage message = SignalingMessage::fromJson(element);
            // A snapshot, so listeners may add or remove listeners while they run.
            const auto listeners = m_listeners;
            // A listener removed during this loop is still called for the current message, and one
            // added during it starts with the next.
            for (const auto& [handle, listener] : listeners) {
                listener(message);
                // The local copy of the listeners keeps the running one alive, but m_listeners is
                // gone with the service, so delivery stops here.
                if (!self)
                    return;
            }
        } catch (const std::exception& error) {
            qCDebug(lcSignaling).noquote() << "Bad signal msg: " + text(error);
        }
    }
}

} // namespace nidora
