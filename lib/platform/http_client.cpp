/*
 * Sends GET and POST requests as coroutines over one QNetworkAccessManager and turns each outcome
 * into an HttpResponse or a thrown HttpError. Both verbs build their request in makeRequest() and
 * hand the running reply to finish(), which enforces the time limits, takes over the reply and
 * picks the error text. An extra CA file is read once, at construction, but a failure to load it
 * surfaces only when a request is made.
 */
#include "platform/http_client.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <memory>
#include <optional>

namespace nidora {

QString HttpResponse::text() const
{
    const QByteArray type = contentType.toLower();
    const qsizetype at = type.indexOf("charset=");
    if (at >= 0) {
        QByteArray charset = type.mid(at + 8);
        charset = charset.left(charset.indexOf(';')).trimmed();
        if (charset.startsWith('"') && charset.endsWith('"') && charset.size() >= 2)
            charset = charset.mid(1, charset.size() - 2);
        // A charset name Qt does not know gives an invalid decoder; the text then falls through to
        // the defaults below, as if no charset had been named.
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    if (type.startsWith("application/json"))
        return QString::fromUtf8(body);
    return QString::fromLatin1(body);
}

HttpClient::HttpClient(Settings settings, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_network(new QNetworkAccessManager(this))
{
    if (!m_settings.extraCaFile.isEmpty()) {
        // On failure m_tls stays empty, which makeRequest() treats as an error because a file was
        // asked for.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        if (tls.addCaCertificates(m_settings.extraCaFile))
            m_tls = tls;
    }
}

HttpClient::~HttpClient() = default;

QNetworkRequest HttpClient::makeRequest(const QUrl& url, const HttpHeaders& headers)
{
    if (!m_settings.extraCaFile.isEmpty() && !m_tls)
        throw HttpError("Cannot load CA certificates from " + m_settings.extraCaFile.toStdString());
    QNetworkRequest request(url);
    if (!m_settings.userAgent.isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, m_settings.userAgent);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    if (m_tls)
        request.setSslConfiguration(*m_tls);
    return request;
}

QCoro::Task<HttpResponse> HttpClient::get(QUrl url, HttpHeaders headers, std::chrono::milliseconds limit,
                                          std::chrono::milliseconds answerLimit)
{
    QNetworkReply* reply = m_network->get(makeRequest(url, headers));
    co_return co_await finish(reply, limit, answerLimit);
}

QCoro::Task<HttpResponse> HttpClient::post(QUrl url, HttpHeaders headers, QByteArray body,
                                           std::chrono::milliseconds limit)
{
    QNetworkReply* reply = m_network->post(makeRequest(url, headers), body);
    co_return co_await finish(reply, limit, std::chrono::milliseconds(0));
}

QCoro::Task<HttpResponse> HttpClient::finish(QNetworkReply* rawReply, std::chrono::milliseconds limit,
                                             std::chrono::milliseconds answerLimit)
{
    // The client may go away while the request runs: it then deletes the reply, which ends the wait.
    QPointer<QNetworkReply> reply(rawReply);
    const bool https = rawReply->url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    // The flag is shared, not a plain local, because the connection holding it lives as long as
    // the reply, and deleteLater() keeps that past the end of this coroutine.
    auto encrypted = std::make_shared<bool>(false);
    QObject::connect(rawReply, &QNetworkReply::encrypted, rawReply, [encrypted] { *encrypted = true; });
    std::optional<std::string> silence;
    QTimer answerTimer;
    if (answerLimit.count() > 0) {
        answerTimer.setSingleShot(true);
        QObject::connect(&answerTimer, &QTimer::timeout, rawReply, [&silence, reply, https, encrypted, answerLimit] {
            if (!reply || reply->isFinished())
                return;
            // Rounds up to whole seconds: 1500 ms gives 2499 / 1000 = 2, and 1000 ms gives 1999 /
            // 1000 = 1.
            const std::string seconds = std::to_string((answerLimit.count() + 999) / 1000);
            // Set before abort(), which finishes the reply and so ends the wait below; the reason
            // must be in place by then.
            silence = https && !*encrypted
                          ? "no TLS answer within " + seconds + " s (a plain-HTTP relay? then its URL starts with http://)"
                          : "the connection was accepted but no answer came within " + seconds + " s";
            reply->abort();
        });
        // Headers have arrived, so the answer has started; from here only the total limit counts.
        QObject::connect(rawReply, &QNetworkReply::metaDataChanged, &answerTimer, &QTimer::stop);
        answerTimer.start(answerLimit);
    }
    const bool finished = co_await qCoro(rawReply).waitForFinished(limit);
    answerTimer.stop();
    if (!reply)
        throw HttpError("Request cancelled: the HTTP client was closed");
    // The wait may resume from inside one of the reply's own signals, where deleting it directly
    // would pull the object from under its caller.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply.data(),
                                                                       [](QNetworkReply* r) { r->deleteLater(); });
    // Checked first: a reply aborted by the answer timer counts as finished and would otherwise be
    // reported as a plain cancellation.
    if (silence)
        throw HttpError(*silence);
    if (!finished) {
        reply->abort();
        throw HttpError("Request timed out after " + std::to_string(limit.count()) + " ms");
    }
    // A reply with any HTTP status, 404 and 500 included, is returned for the caller to judge;
    // only one without a status throws.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        // A TLS handshake that never finished is most often an https URL for a plain-HTTP server.
        if (https && !*encrypted && reply->error() != QNetworkReply::OperationCanceledError)
            throw HttpError(reply->errorString().toStdString()
                            + " before TLS was set up (a plain-HTTP relay? then its URL starts with http://)");
        throw HttpError(reply->errorString().toStdString());
    }
    co_return HttpResponse{status.toInt(), reply->readAll(), reply->rawHeader("Content-Type")};
}

} // namespace nidora
