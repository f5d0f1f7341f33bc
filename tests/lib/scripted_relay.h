#pragma once

#include <QHostAddress>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <utility>

// An HTTP/1.1 server on loopback that answers each request as the test scripts it, to play a relay
// misbehaving in ways a correct one never does. Requests without a scripted answer are held open.
class ScriptedRelay
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray target;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        int connection = 0; // which TCP connection carried it, counted from 1

        nlohmann::ordered_json json() const { return nlohmann::ordered_json::parse(body.toStdString()); }
        // Any method other than POST reports "GET", and a POST object without an action reports an
        // empty string. A POST body that is not valid JSON makes this throw, and with it
        // requests(action), which calls it for every recorded request.
        std::string action() const { return method == "POST" ? json().value("action", "") : "GET"; }
    };
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
    };
    // Nothing: hold the request open.
    using Script = std::function<std::optional<Reply>(const Request&)>;

    explicit ScriptedRelay(Script script)
        : m_script(std::move(script))
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
        // No port is given, so the system picks a free one and tests can run side by side;
        // endpoint() reads the number back from the server.
        if (!m_server.listen(QHostAddress::LocalHost))
            qFatal("cannot listen on loopback");
    }

    QUrl endpoint() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/signal.php?token=t").arg(m_server.serverPort()));
    }
    const QList<Request>& requests() const { return m_requests; }
    QList<Request> requests(const std::string& action) const
    {
        QList<Request> matching;
        for (const Request& request : m_requests) {
            if (request.action() == action)
                matching << request;
        }
        return matching;
    }
    int connections() const { return m_connections; }
    // Connections the client has not closed yet.
    int openConnections() const { return m_openConnections; }
    // Answers every request held open so far.
    void releaseHeld(const Reply& reply)
    {
        // The list is emptied before answering, so a held request gets one reply only. A socket
        // closed and deleted in the meantime has turned its QPointer null and is skipped.
        for (const QPointer<QTcpSocket>& socket : std::exchange(m_held, {})) {
            if (socket)
                respond(socket, reply);
        }
    }
    void setScript(Script script) { m_script = std::move(script); }

    static Reply json(const char* body, int status = 200) { return Reply{status, QByteArray(body), "application/json"}; }

    // The first whole request in what a client sent, taken out of it; nothing until one is whole.
    static std::optional<Request> takeRequest(QByteArray& buffer)
    {
        // Until the blank line and the full body are there, the result is empty and the buffer
        // stays untouched, so the same bytes are parsed again when more arrive.
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return std::nullopt;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        Request request;
        const QList<QByteArray> start = lines.first().trimmed().split(' ');
        request.method = start.value(0);
        request.target = start.value(1);
        for (const QByteArray& line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            // Trimming also drops the carriage return that splitting at the line feed leaves
            // behind. A repeated header keeps its last value.
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // The 4 is the blank-line separator: with headerEnd at 100 and a length of 20, the request
        // is complete at 124 bytes.
        if (buffer.size() < headerEnd + 4 + length)
            return std::nullopt;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        return request;
    }

private:
    void accept()
    {
        // One newConnection signal can stand for several waiting connections, so take them until
        // none is left.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            const int connection = ++m_connections;
            ++m_openConnections;
            // Shared because the bytes must outlive this call: the readyRead handler keeps the
            // buffer for as long as the socket lives.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, connection] {
                buffer->append(socket->readAll());
                // One read may bring half a request or several at once. Whole requests are taken
                // off the front, and an unfinished rest waits in the buffer for the next read.
                while (auto request = takeRequest(*buffer)) {
                    request->connection = connection;
                    m_requests << *request;
                    if (auto reply = m_script(*request))
                        respond(socket, *reply);
                    else
                        m_held << socket;
                }
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                --m_openConnections;
                socket->deleteLater();
            });
        }
    }

    static void respond(QTcpSocket* socket, const Reply& reply)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
        head += "Content-Type: " + reply.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
        // The connection is left open after the reply; Content-Length tells the client where the
        // body ends, so it can send its next request on the same socket.
        socket->write(head + reply.body);
    }

    int m_openConnections = 0; // before the server: its sockets report their end while it goes
    QTcpServer m_server;
    Script m_script;
    QList<Request> m_requests;
    int m_connections = 0;
    QList<QPointer<QTcpSocket>> m_held;
};
