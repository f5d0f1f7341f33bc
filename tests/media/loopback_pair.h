#pragma once

// Two peer connections of two engines in one process, wired to each other directly: candidates
// are handed over in memory (held back until the other side has its remote description).

#include "media/gst_media_engine.h"
#include "media/media_stream.h"
#include "media/rtc_peer_connection.h"
#include "media/rtc_rtp_sender.h"
#include "media/rtc_stats_report.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

namespace nidora::media::testing {

// (Coroutine code here passes named values, not temporaries: g++ 12 mishandles prvalue
// arguments inside co_await expressions.)

// The message of a task's failure, or an empty string when it succeeded. (QCoro 0.8's waitFor
// never returns from a task that throws, so tests await failures through this.)
template <typename T>
QCoro::Task<QString> failureOf(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

inline MediaEngineOptions loopbackOptions()
{
    MediaEngineOptions options;
    options.iceLocalAddresses = {QStringLiteral("127.0.0.1")};
    options.playRemoteAudio = false;
    options.jitterBufferLatencyMs = 30;
    return options;
}

inline QVariantMap loopbackConfiguration()
{
    return {{"iceServers", QVariantList{}},
            {"iceTransportPolicy", "all"},
            {"sdpSemantics", "unified-plan"},
            {"iceCandidatePoolSize", 4}};
}

// A small camera and a microphone.
inline QVariantMap smallCameraAndMicrophone()
{
    return {{"audio", true},
            {"video", QVariantMap{{"width", QVariantMap{{"ideal", 320}}},
                                  {"height", QVariantMap{{"ideal", 240}}},
                                  {"frameRate", QVariantMap{{"ideal", 15}, {"max", 15}}}}}};
}

// RTP packets received over all of the connection's streams.
inline qint64 packetsReceived(RtcPeerConnection& pc)
{
    qint64 received = 0;
    for (const auto& report : QCoro::waitFor(pc.getStats()))
        if (report.type == "inbound-rtp")
            received += report.values.value("packetsReceived").toLongLong();
    return received;
}

inline QVariantMap offerConstraints(bool iceRestart = false)
{
    QVariantMap mandatory{{"OfferToReceiveAudio", true}, {"OfferToReceiveVideo", true}};
    if (iceRestart)
        mandatory["IceRestart"] = true;
    return {{"mandatory", mandatory}, {"optional", QVariantList{QVariantMap{{"DtlsSrtpKeyAgreement", true}}}}};
}

// One side of the pair: its connection, the states it reported and the tracks it received.
struct Side {
    std::shared_ptr<RtcPeerConnection> pc;
    QStringList states;
    QList<std::shared_ptr<MediaStreamTrack>> remoteTracks;
    QList<std::shared_ptr<MediaStream>> remoteStreams;
    QList<RtcIceCandidate> heldCandidates;

    std::shared_ptr<MediaStreamTrack> remoteTrack(const QString& kind) const
    {
        for (const auto& t : remoteTracks)
            if (t->kind() == kind)
                return t;
        return nullptr;
    }
    QString state() const { return states.isEmpty() ? QStringLiteral("new") : states.last(); }
    bool isUp() const { return state() == "connected" || state() == "completed"; }
};

class LoopbackPair : public QObject {
public:
    explicit LoopbackPair(MediaEngineOptions options = loopbackOptions())
        : stationEngine(options), viewerEngine(options)
    {
    }

    GstMediaEngine stationEngine;
    GstMediaEngine viewerEngine;
    Side station; // offers
    Side viewer;  // answers

    QCoro::Task<void> connectPeers()
    {
        const QVariantMap configuration = loopbackConfiguration();
        return connectPeers(configuration);
    }

    // Both connections with another configuration (ICE servers, transport policy).
    QCoro::Task<void> connectPeers(QVariantMap configuration)
    {
        station.pc = co_await stationEngine.createPeerConnection(configuration);
        viewer.pc = co_await viewerEngine.createPeerConnection(configuration);
        wire(station, viewer);
        wire(viewer, station);
    }

    // Offer from `from`, answer from `to`; `beforeAnswer` runs on the answerer between applying
    // the offer and answering (where a viewer attaches its microphone); `editOffer` changes the
    // offer on its way, as another implementation would have written it; `editAnswer` the answer.
    QCoro::Task<void> negotiate(Side& from, Side& to, bool iceRestart = false,
                                std::function<void()> beforeAnswer = {},
                                std::function<void(RtcSessionDescription&)> editOffer = {},
                                std::function<void(RtcSessionDescription&)> editAnswer = {})
    {
        const QVariantMap offering = offerConstraints(iceRestart);
        const QVariantMap answering = offerConstraints();
        const auto offer = co_await from.pc->createOffer(offering);
        co_await from.pc->setLocalDescription(offer);
        RtcSessionDescription sent = offer;
        if (editOffer)
            editOffer(sent);
        co_await to.pc->setRemoteDescription(sent);
        co_await flush(to);
        if (beforeAnswer)
            beforeAnswer();
        const auto answer = co_await to.pc->createAnswer(answering);
        co_await to.pc->setLocalDescription(answer);
        RtcSessionDescription received = answer;
        if (editAnswer)
            editAnswer(received);
        co_await from.pc->setRemoteDescription(received);
        co_await flush(from);
    }

private:
    void wire(Side& self, Side& other)
    {
        QObject::connect(self.pc.get(), &RtcPeerConnection::iceCandidate, this, [this, &other](RtcIceCandidate c) {
            other.heldCandidates << c;
            if (other.pc->remoteDescription())
                flushNow(other);
        });
        QObject::connect(self.pc.get(), &RtcPeerConnection::iceConnectionStateChanged, this,
                         [&self](QString s) { self.states << s; });
        QObject::connect(self.pc.get(), &RtcPeerConnection::track, this,
                         [&self](std::shared_ptr<MediaStreamTrack> t, QList<std::shared_ptr<MediaStream>> s) {
                             self.remoteTracks << t;
                             self.remoteStreams << s;
                         });
    }
    static void flushNow(Side& side) { QCoro::Task<void> t = flush(side); Q_UNUSED(t); }
    static QCoro::Task<void> flush(Side& side)
    {
        const auto held = side.heldCandidates;
        side.heldCandidates.clear();
        for (const auto& c : held)
            co_await side.pc->addIceCandidate(c);
    }
};

} // namespace nidora::media::testing
