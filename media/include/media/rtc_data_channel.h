#pragma once

#include <QObject>
#include <QString>

namespace nidora::media {

// A reliable, ordered text-message channel to the peer over the connection's DTLS transport.
// Negotiated out of band: both sides create it with the same id before their first offer or
// answer, so neither waits for the other to announce it. Signals come on the Qt main thread.
//
// One object lives as long as its peer connection. When the transport is rebuilt (ICE restart)
// the channel goes down with the old transport and comes up on the new one: `closed`, then
// `opened` again, so a proof bound to the transport can be redone on each `opened`. After
// close() (of the channel or of its connection) it stays closed.
class RtcDataChannel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QString label() const = 0;
    virtual int id() const = 0;
    virtual bool isOpen() const = 0;
    // Dropped, with a debug line, while the channel is not open.
    virtual void send(const QString& text) = 0;
    virtual void close() = 0;

signals:
    void opened();
    void message(QString text);
    void closed();
};

} // namespace nidora::media
