#pragma once

#include "models/device_role.h"
#include "models/signaling_message.h"
#include "platform/http_client.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nidora {

class SignalingError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The relay client of one live session: checks the relay, joins a room under a role and a peer id,
// sends messages, and long-polls for the other peers' messages, which it hands to its listeners.
class SignalingService : public QObject
{
    Q_OBJECT
public:
    using Listener = std::function<void(const SignalingMessage&)>;
    using ListenerHandle = quint64;
    using Sleeper = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

    struct Timings
    {
        std::chrono::milliseconds reconnectPauseStep{500}; // before attempt n: n × this
        std::chrono::milliseconds attemptLimitBase{12000}; // reachability limit: base + n × step
        std::chrono::milliseconds attemptLimitStep{6000};
        // A relay answers its reachability check at once: an attempt left unanswered this long
        // (no TLS, or silence after the connection) has failed, so three fail in about 20 s.
        std::chrono::milliseconds attemptAnswerLimit{6000};
        std::chrono::milliseconds requestLimit{25000};
        std::chrono::milliseconds pollErrorPause{1000};
    };

    struct Options
    {
        std::function<QUrl()> endpoint;
        QString extraCaFile;
        Timings timings;
        Sleeper sleep; // waits between attempts; tests make it instant
    };

    // Endpoint, CA and timings from the app's settings and configuration.
    static Options defaultOptions();

    explicit SignalingService(Options options = defaultOptions(), QObject* parent = nullptr);
    ~SignalingService() override;

    static QString newPeerId();

    QCoro::Task<> connect();
    QCoro::Task<> joinRoom(DeviceRole role, QString roomId);
    QCoro::Task<> send(SignalingMessage message);
    QCoro::Task<> disconnect();

    ListenerHandle addListener(Listener listener);
    void removeListener(ListenerHandle handle);

    const QString& peerId() const { return m_peerId; }
    bool isConnected() const { return m_connected; }
    bool isPolling() const { return m_polling; }
    qint64 since() const { return m_since; }
    const std::optional<QString>& roomId() const { return m_roomId; }
    const std::optional<DeviceRole>& role() const { return m_role; }

private:
    std::shared_ptr<HttpClient> createClient() const;
    static HttpHeaders commonHeaders();
    QCoro::Task<nlohmann::ordered_json> post(nlohmann::ordered_json body);
    nlohmann::ordered_json requestBody(const char* action) const;
    void startPolling();
    QCoro::Task<> pollForever();
    void deliver(const nlohmann::ordered_json& messages);

    Options m_options;
    QString m_peerId;
    std::vector<std::pair<ListenerHandle, Listener>> m_listeners;
    ListenerHandle m_nextHandle = 1;
    std::shared_ptr<HttpClient> m_client;
    bool m_connected = false;
    bool m_polling = false;
    qint64 m_since = 0;
    std::optional<QString> m_roomId;
    std::optional<DeviceRole> m_role;
};

} // namespace nidora
