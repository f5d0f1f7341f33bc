/*
 * Posts JSON actions to the relay and turns the answers into plain results. Callers' PINs first
 * pass through roomKey(), and one that is no room key never reaches the network. request() sends
 * the body, while postAndLog() and fetchRoomArmed() judge the answer and record why it failed.
 * That record, m_lastFailure, is shared by all requests and cleared at the start of each, so it
 * speaks only for the latest.
 */
#include "services/push/push_notification_service.h"

#include "config/app_config.h"
#include "services/settings/settings_service.h"

#include <QLoggingCategory>

#include <nlohmann/json.hpp>

Q_LOGGING_CATEGORY(lcPush, "nidora.push")

namespace nidora {

using Json = nlohmann::ordered_json;

namespace {

std::optional<QString> roomKey(const QString& pin)
{
    // Trimming comes before the length check: " 123456 " becomes the key "123456", while "12345"
    // gives none. The characters themselves are not checked.
    const QString key = pin.trimmed();
    return key.size() == 6 ? std::optional(key) : std::nullopt;
}

} // namespace

PushNotificationService::Options PushNotificationService::defaultOptions()
{
    // The endpoint is a function, called again for each request, so a changed relay setting
    // applies without rebuilding the service. The CA file is read once, here.
    return Options{[] { return SettingsService::instance().relayEndpoint(); }, AppConfig::current().relayCaFile};
}

PushNotificationService::PushNotificationService(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_client(HttpClient::Settings{QByteArray(), m_options.extraCaFile})
{
}

PushNotificationService& PushNotificationService::instance()
{
    static PushNotificationService service;
    return service;
}

QCoro::Task<> PushNotificationService::init()
{
    co_return;
}

QStringList PushNotificationService::roomKeys(const QStringList& pins)
{
    QStringList keys;
    for (const QString& pin : pins) {
        const auto key = roomKey(pin);
        if (key && !keys.contains(*key))
            keys << *key;
    }
    return keys;
}

QCoro::Task<> PushNotificationService::registerForRooms(QStringList pins)
{
    for (const QString& key : roomKeys(pins)) {
        // Calling this again with the same PINs adds nothing; the rooms keep the order in which
        // they first came.
        if (!m_rooms.contains(key))
            m_rooms << key;
    }
    co_return;
}

QCoro::Task<HttpResponse> PushNotificationService::request(Json body)
{
    m_lastFailure.reset();
    const HttpHeaders headers{{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    co_return co_await m_client.post(m_options.endpoint(), headers, QByteArray::fromStdString(body.dump()),
                                     m_options.requestLimit);
}

QCoro::Task<bool> PushNotificationService::postAndLog(Json body)
{
    // The body must carry a string "action". It is read outside the try block, so a missing one
    // would throw to the caller.
    const QString action = QString::fromStdString(body["action"].get<std::string>());
    try {
        const HttpResponse response = co_await request(body);
        // Any status below 400 counts as taken; the answer's body is not looked at.
        if (response.status >= 400) {
            m_lastFailure = Failure{response.status, response.text()};
            qCDebug(lcPush).noquote() << "Push API " + action + " HTTP " + QString::number(response.status) + ": "
                                             + response.text();
            co_return false;
        }
        co_return true;
    } catch (const std::exception& error) {
        m_lastFailure = Failure{0, QString::fromUtf8(error.what())};
        qCDebug(lcPush).noquote() << "Push API " + action + " failed: " + QString::fromUtf8(error.what());
    }
    co_return false;
}

QCoro::Task<bool> PushNotificationService::setRoomArmed(bool armed, QString pin)
{
    const auto key = roomKey(pin);
    // Reports success, so a caller does not retry something that can never be sent.
    if (!key)
        co_return true;
    // The room is listed before the relay is asked, so it stays listed even if the post fails.
    if (armed) {
        const QStringList room{*key}; // g++ 12 miscompiles braced lists inside co_await
        co_await registerForRooms(room);
    }
    Json body;
    body["action"] = "set_armed";
    body["roomId"] = key->toStdString();
    body["armed"] = armed;
    if (m_deviceToken)
        body["deviceToken"] = m_deviceToken->toStdString();
    body["platform"] = "android";
    co_return co_await postAndLog(std::move(body));
}

// Three outcomes: armed, not armed, or nothing when the relay gave no usable answer.
QCoro::Task<std::optional<bool>> PushNotificationService::fetchRoomArmed(QString pin)
{
    const auto key = roomKey(pin);
    if (!key)
        co_return std::nullopt;
    Json body;
    body["action"] = "get_armed";
    body["roomId"] = key->toStdString();
    try {
        const HttpResponse response = co_await request(body);
        if (response.status >= 400) {
            m_lastFailure = Failure{response.status, response.text()};
            qCDebug(lcPush).noquote() << "get_armed HTTP " + QString::number(response.status) + ": " + response.text();
            co_return std::nullopt;
        }
        // The answer is the failure to report until it proves usable.
        m_lastFailure = Failure{response.status, response.text()};
        const Json answer = Json::parse(response.body.constBegin(), response.body.constEnd());
        // Only a JSON true passes: "ok": 1 or "ok": "true" counts as no answer.
        if (!answer.is_object() || answer.value("ok", Json()) != true)
            co_return std::nullopt;
        m_lastFailure.reset();
        // A missing "armed" reads as not armed.
        co_return answer.value("armed", Json()) == true;
    } catch (const std::exception& error) {
        // A body that does not parse arrives here with its status and text already recorded, which
        // say more than the parser's message.
        if (!m_lastFailure)
            m_lastFailure = Failure{0, QString::fromUtf8(error.what())};
        qCDebug(lcPush).noquote() << "get_armed failed: " + QString::fromUtf8(error.what());
    }
    co_return std::nullopt;
}

QCoro::Task<bool> PushNotificationService::anyRoomArmed(QStringList pins)
{
    for (const QString& key : roomKeys(pins)) {
        // No answer compares unequal to true, so an unreachable room is passed over and the next
        // one is asked.
        if (co_await fetchRoomArmed(key) == true)
            co_return true;
    }
    co_return false;
}

QCoro::Task<bool> PushNotificationService::reportMotionAlert(std::optional<QString> label, QString reason, QString pin)
{
    const auto key = roomKey(pin);
    if (!key)
        co_return true;
    Json body;
    body["action"] = "motion_alert";
    body["roomId"] = key->toStdString();
    body["reason"] = reason.toStdString();
    if (label && !label->isEmpty())
        body["label"] = label->toStdString();
    // A failure then splits by status: 404 returns true and ends the matter, while 502, or 0 for
    // no answer, returns false so the caller may resend.
    if (co_await postAndLog(std::move(body)))
        co_return true;
    // A refusal is final; only an answer that never came (or a relay that is down behind its
    // proxy) is worth another try.
    co_return m_lastFailure && m_lastFailure->status >= 400 && m_lastFailure->status < 500;
}

} // namespace nidora
