/*
 * Sits between a client and a relay on loopback so that a test can watch the client handle altered
 * answers. Each whole request read from a client socket is sent on to the upstream, and the body
 * of the finished reply passes through the supplied function before it is written back. All of
 * this is driven by Qt signals, so traffic moves only while an event loop runs.
 */
#pragma once

// A relay in the middle: forwards every request to the real relay on loopback and hands each
// answer back through `rewrite`, as a relay (or whoever runs one) that alters what it carries.

#include "scripted_relay.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <memory>

class RewritingRelayProxy
{
public:
    using Rewrite = std::function<QByteArray(QByteArray)>;

    RewritingRelayProxy(QUrl upstream, Rewrite rewrite)
        : m_upstream(std::move(upstream))
        , m_rewrite(std::move(rewrite))
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
        if (!m_server.listen(QHostAddress::LocalHost))
            qFatal("cannot listen on loopback");
    }

    // The upstream endpoint (with its token) as reached through the proxy.
    QUrl endpoint() const
    {
        QUrl url = m_upstream;
        url.setPort(m_server.serverPort());
        return url;
    }
    int rewritten() const { return m_rewritten; }

    // Every SHA-256 fingerprint in descriptions replaced by one of the proxy's own.
    static QByteArray ownFingerprints(QByteArray body)
    {
        static const QRegularExpression line(QStringLiteral("a=fingerprint:sha-256 [0-9A-Fa-f:]+"));
        // 31 times "0D:" plus a final "0D" makes 32 octets, the length of a SHA-256 digest, so the
        // replaced line stays well formed.
        const QString own = QStringLiteral("a=fingerprint:sha-256 ") + QString(QStringLiteral("0D:")).repeated(31)
                            + QStringLiteral("0D");
        return QString::fromUtf8(body).replace(line, own).toUtf8();
    }

private:
    using Request = ScriptedRelay::Request;

    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            // Shared by all readyRead calls of one socket, since a request may arrive in pieces or
            // several at once.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                while (auto request = ScriptedRelay::takeRequest(*buffer))
                    forward(socket, *request);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void forward(QTcpSocket* socket, const Request& request)
    {
        // The request target is a path with its query, so resolving it keeps the upstream's
        // scheme, host and port.
        QUrl url = m_upstream.resolved(QUrl(QString::fromUtf8(request.target)));
        QNetworkRequest outgoing(url);
        for (auto it = request.headers.begin(); it != request.headers.end(); ++it) {
            // These three describe the client's own connection; the network manager sets them anew
            // for the outgoing one. The names compare in lower case because takeRequest stores
            // them so.
            if (it.key() != "host" && it.key() != "content-length" && it.key() != "connection")
                outgoing.setRawHeader(it.key(), it.value());
        }
        QNetworkReply* reply = m_network.sendCustomRequest(outgoing, request.method, request.body);
        // The client may hang up before the upstream answers, and its socket is then deleted; the
        // guarded pointer turns null instead of dangling.
        QPointer<QTcpSocket> client(socket);
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, client] {
            reply->deleteLater();
            if (!client)
                return;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray original = reply->readAll();
            const QByteArray body = m_rewrite(original);
            if (body != original)
                ++m_rewritten;
            // The status is 0 when the upstream gave no HTTP answer at all, which the client sees
            // as 502.
            QByteArray head = "HTTP/1.1 " + QByteArray::number(status ? status : 502) + " Proxied\r\n";
            head += "Content-Type: " + reply->header(QNetworkRequest::ContentTypeHeader).toByteArray() + "\r\n";
            // Counted from the rewritten body, whose length may differ from the original's.
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
            client->write(head + body);
        });
    }

    QUrl m_upstream;
    Rewrite m_rewrite;
    QTcpServer m_server;
    QNetworkAccessManager m_network;
    int m_rewritten = 0;
};
