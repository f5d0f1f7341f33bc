#pragma once

#include "platform/http_client.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>

namespace nidora {

// The app's client for the relay's armed-state and alert-report actions. No relay failure reaches
// a caller: each is one debug line, and reads turn into "no answer" or "not armed".
class PushNotificationService : public QObject
{
    Q_OBJECT
public:
    // Why a request got no usable answer. Callers still only see "no answer"; a diagnostic
    // front end shows this.
    struct Failure
    {
        int status = 0; // the HTTP status; 0 when no answer came at all
        QString detail; // the answer's body, or why no answer came
    };

    struct Options
    {
        std::function<QUrl()> endpoint;
        QString extraCaFile;
        std::chrono::milliseconds requestLimit{6000};
    };

    static Options defaultOptions();

    explicit PushNotificationService(Options options = defaultOptions(), QObject* parent = nullptr);

    static PushNotificationService& instance();

    // Nothing to prepare: requests are made on demand.
    QCoro::Task<> init();

    QCoro::Task<> registerForRooms(QStringList pins);
    // False when the relay did not take it (the reason is lastFailure()); a PIN that is not a
    // room key sends nothing and counts as taken.
    QCoro::Task<bool> setRoomArmed(bool armed, QString pin);
    QCoro::Task<std::optional<bool>> fetchRoomArmed(QString pin);
    // Asks each distinct room in turn; true at the first room that answers armed.
    QCoro::Task<bool> anyRoomArmed(QStringList pins);
    // True once the relay has had the report (it answered, even with a refusal); false when it
    // could not be reached, so the caller may send it again.
    QCoro::Task<bool> reportMotionAlert(std::optional<QString> label, QString reason, QString pin);

    const std::optional<QString>& deviceToken() const { return m_deviceToken; }
    void setDeviceToken(std::optional<QString> token) { m_deviceToken = std::move(token); }
    const QStringList& rooms() const { return m_rooms; }
    // The failure of the last request; nothing when it got a usable answer.
    const std::optional<Failure>& lastFailure() const { return m_lastFailure; }

    // Room keys: trimmed PINs of exactly 6 characters, first occurrence kept.
    static QStringList roomKeys(const QStringList& pins);

private:
    QCoro::Task<HttpResponse> request(nlohmann::ordered_json body);
    // False when the relay gave no usable answer.
    QCoro::Task<bool> postAndLog(nlohmann::ordered_json body);

    Options m_options;
    HttpClient m_client;
    std::optional<QString> m_deviceToken; // secret: never printed
    QStringList m_rooms;
    std::optional<Failure> m_lastFailure;
};

} // namespace nidora
