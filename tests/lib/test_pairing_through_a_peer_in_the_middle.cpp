// A station and a viewer that share a pair secret prove it over real connections: directly, and
// through a peer in the middle that ends DTLS on both legs with certificates of its own and passes
// every pairing message on unchanged. The engine's certificate check passes on both legs there (the
// descriptions carry the middle's fingerprints), so only the proofs can tell.

#include "loopback_pair.h"

#include "services/pairing/pairing_exchange.h"

#include <media/rtc_data_channel.h>

#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

using namespace nidora;
using namespace nidora::media;
using namespace nidora::media::testing;
using nidora::pairing::PairingExchange;

namespace {

const QString stationPeerId = QStringLiteral("station-peer-id");
const QString viewerPeerId = QStringLiteral("viewer-peer-id");

std::shared_ptr<RtcDataChannel> pairingChannel(Side& side)
{
    return side.pc->createDataChannel(QStringLiteral("nidora-pairing"), 0);
}

// One end's real exchange on its own connection, bound to the peer ids of the relay and the
// fingerprints this connection's descriptions carry.
class Prover
{
public:
    Prover(pairing::ProofRole role, const pairing::CameraPair& pair, Side& side)
        : m_role(role), m_side(side), m_channel(pairingChannel(side)), m_exchange(role, pair, /*offerPair=*/false)
    {
        QObject::connect(m_channel.get(), &RtcDataChannel::message, m_channel.get(),
                         [this](QString text) { take(m_exchange.receive(text)); });
    }

    void open()
    {
        const auto local = m_side.pc->localFingerprint();
        const auto remote = m_side.pc->remoteFingerprint();
        QVERIFY(local && remote);
        const pairing::ConnectionIdentity identity = m_role == pairing::ProofRole::station
            ? pairing::ConnectionIdentity{stationPeerId, viewerPeerId, *local, *remote}
            : pairing::ConnectionIdentity{stationPeerId, viewerPeerId, *remote, *local};
        take(m_exchange.open(identity));
    }

    const std::shared_ptr<RtcDataChannel>& channel() const { return m_channel; }
    PairingExchange::Outcome outcome() const { return m_exchange.outcome(); }
    const QString& failure() const { return m_failure; }

private:
    void take(const PairingExchange::Step& step)
    {
        for (const auto& text : step.send)
            m_channel->send(text);
        if (step.outcome == PairingExchange::Outcome::failed)
            m_failure = step.failure;
    }

    pairing::ProofRole m_role;
    Side& m_side;
    std::shared_ptr<RtcDataChannel> m_channel;
    PairingExchange m_exchange;
    QString m_failure;
};

QCoro::Task<void> negotiateLegs(std::vector<LoopbackPair*> legs, bool iceRestart)
{
    for (LoopbackPair* leg : legs)
        co_await leg->negotiate(leg->station, leg->viewer, iceRestart);
}

} // namespace

class PairingThroughAPeerInTheMiddleTest : public QObject
{
    Q_OBJECT

private slots:
    void proofsBindTheConnection_data()
    {
        QTest::addColumn<bool>("throughTheMiddle");
        QTest::newRow("directly") << false;
        QTest::newRow("through a peer in the middle") << true;
    }

    void proofsBindTheConnection()
    {
        QFETCH(bool, throughTheMiddle);
        const auto expected = throughTheMiddle ? PairingExchange::Outcome::failed : PairingExchange::Outcome::verified;
        const pairing::CameraPair pair{pairing::newPairId(), pairing::newPairSecret()};

        // The station's leg: S offers to V, or to the middle's first connection M1. The viewer's
        // leg, with a middle: its second connection M2 offers to V.
        LoopbackPair stationLeg;
        std::unique_ptr<LoopbackPair> viewerLeg;
        QCoro::waitFor(stationLeg.connectPeers());
        std::vector<LoopbackPair*> legs{&stationLeg};
        if (throughTheMiddle) {
            viewerLeg = std::make_unique<LoopbackPair>();
            QCoro::waitFor(viewerLeg->connectPeers());
            legs.push_back(viewerLeg.get());
        }
        Side& stationSide = stationLeg.station;
        Side& viewerSide = throughTheMiddle ? viewerLeg->viewer : stationLeg.viewer;

        const auto camera = QCoro::waitFor(stationLeg.stationEngine.getUserMedia(smallCameraAndMicrophone()));
        for (const auto& track : camera->getTracks())
            stationSide.pc->addTrack(track, camera);
        // A remembered viewer's media waits for its proof.
        stationSide.pc->setMediaHeld(true);

        Prover station(pairing::ProofRole::station, pair, stationSide);
        Prover viewer(pairing::ProofRole::viewer, pair, viewerSide);
        std::vector<std::shared_ptr<RtcDataChannel>> channels{station.channel(), viewer.channel()};
        if (throughTheMiddle) {
            const auto towardsStation = pairingChannel(stationLeg.viewer);
            const auto towardsViewer = pairingChannel(viewerLeg->station);
            // The middle replays every message on the other leg as it came.
            connect(towardsStation.get(), &RtcDataChannel::message, towardsViewer.get(),
                    [towardsViewer](QString text) { towardsViewer->send(text); });
            connect(towardsViewer.get(), &RtcDataChannel::message, towardsStation.get(),
                    [towardsStation](QString text) { towardsStation->send(text); });
            channels.push_back(towardsStation);
            channels.push_back(towardsViewer);
        }
        const auto allOpen = [&channels] {
            return std::all_of(channels.begin(), channels.end(), [](const auto& c) { return c->isOpen(); });
        };

        QCoro::waitFor(negotiateLegs(legs, /*iceRestart=*/false));
        QTRY_VERIFY_WITH_TIMEOUT(allOpen(), 30000);
        // Connections first built in one process share a certificate, which would hide the middle
        // from any proof; rebuilt transports have fresh ones of their own.
        std::vector<std::unique_ptr<QSignalSpy>> reopened;
        for (const auto& c : channels)
            reopened.push_back(std::make_unique<QSignalSpy>(c.get(), &RtcDataChannel::opened));
        QCoro::waitFor(negotiateLegs(legs, /*iceRestart=*/true));
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(reopened.begin(), reopened.end(), [](const auto& spy) { return spy->count() >= 1; }) && allOpen(), 30000);
        for (LoopbackPair* leg : legs)
            QTRY_VERIFY_WITH_TIMEOUT(leg->station.isUp() && leg->viewer.isUp(), 30000);

        // What each end sees of the other: the peer's own certificate, or the middle's.
        const bool sameConnection = stationSide.pc->remoteFingerprint() == viewerSide.pc->localFingerprint()
            && viewerSide.pc->remoteFingerprint() == stationSide.pc->localFingerprint();
        QCOMPARE(sameConnection, !throughTheMiddle);

        station.open();
        viewer.open();
        QTRY_VERIFY_WITH_TIMEOUT(station.outcome() != PairingExchange::Outcome::waiting
                                     && viewer.outcome() != PairingExchange::Outcome::waiting,
                                 30000);
        QVERIFY(station.outcome() == expected);
        QVERIFY(viewer.outcome() == expected);

        const auto shown = [&] {
            const auto video = (throughTheMiddle ? stationLeg.viewer : viewerSide).remoteTrack("video");
            return video ? video->frameCount() : 0;
        };
        if (expected == PairingExchange::Outcome::verified) {
            stationSide.pc->setMediaHeld(false);
            QTRY_VERIFY_WITH_TIMEOUT(shown() > 5, 30000);
            return;
        }
        QCOMPARE(station.failure(), QStringLiteral("wrong proof"));
        QCOMPARE(viewer.failure(), QStringLiteral("wrong proof"));
        // The camera goes on for a couple of seconds of frames; none of them reach the middle.
        const auto video = camera->getVideoTracks().first();
        const quint64 captured = video->frameCount();
        QTRY_VERIFY_WITH_TIMEOUT(video->frameCount() >= captured + 30, 30000);
        QCOMPARE(shown(), quint64{0});
        QCOMPARE(packetsReceived(*stationLeg.viewer.pc), 0);
    }
};

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    PairingThroughAPeerInTheMiddleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_pairing_through_a_peer_in_the_middle.moc"
