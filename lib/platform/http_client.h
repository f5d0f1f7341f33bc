#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <stdexcept>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace nidora {

// A request that got no HTTP answer: network failure, TLS failure or time limit.
class HttpError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct HttpResponse
{
    int status = 0;
    QByteArray body;
    QByteArray contentType;

    // The body as text: the charset the Content-Type names; UTF-8 for JSON without one; else Latin-1.
    QString text() const;
};

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// A small HTTP client over QNetworkAccessManager. Every request has a total time limit after which
// it is aborted. Certificates are always verified: a deployment may add a CA file, never skip checks.
class HttpClient : public QObject
{
    Q_OBJECT
public:
    struct Settings
    {
        QByteArray userAgent;
        QString extraCaFile; // PEM; empty: the system's CA store only
    };

    explicit HttpClient(Settings settings, QObject* parent = nullptr);
    ~HttpClient() override;

    // `answerLimit` (when non-zero): the time allowed until the answer starts, for requests a
    // server answers at once; a server that accepts the connection and then says nothing, or a
    // plain-HTTP server asked for https, fails then instead of at the total limit.
    QCoro::Task<HttpResponse> get(QUrl url, HttpHeaders headers, std::chrono::milliseconds limit,
                                  std::chrono::milliseconds answerLimit = std::chrono::milliseconds(0));
    QCoro::Task<HttpResponse> post(QUrl url, HttpHeaders headers, QByteArray body, std::chrono::milliseconds limit);

private:
    QNetworkRequest makeRequest(const QUrl& url, const HttpHeaders& headers);
    QCoro::Task<HttpResponse> finish(QNetworkReply* reply, std::chrono::milliseconds limit,
                                     std::chrono::milliseconds answerLimit);

    Settings m_settings;
    QNetworkAccessManager* m_network;
    std::optional<QSslConfiguration> m_tls;
};

} // namespace nidora
