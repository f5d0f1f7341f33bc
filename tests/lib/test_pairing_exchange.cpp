// One connection's pairing messages between a station's and a viewer's exchange, wired to each
// other by hand: proofs, a new pair, failures, and a transport rebuilt in the middle of pairing.

#include "services/pairing/pairing_exchange.h"

#include <QTest>

using namespace nidora::pairing;
using Outcome = PairingExchange::Outcome;

namespace {

// The peer ids stay fixed and only the station's fingerprint can be varied: another one stands for
// a rebuilt transport between the same two devices.
ConnectionIdentity identity(const QString& stationFingerprint = QStringLiteral("AA:01"))
{
    return ConnectionIdentity{QStringLiteral("station-peer"), QStringLiteral("viewer-peer"), stationFingerprint,
                              QStringLiteral("BB:02")};
}

// Delivers what one side sends to the other, until both are quiet; the outcomes at the end.
void deliver(PairingExchange& from, std::vector<QString> messages, PairingExchange& to, std::vector<QString> back = {})
{
    // One round hands over everything under way in both directions. What "to" answers is kept in
    // replies until the end of the round, so it is not mixed with the batch still being delivered
    // to "from".
    while (!messages.empty() || !back.empty()) {
        std::vector<QString> replies;
        // std::exchange() empties the list before the loop walks the old content, so answers added
        // to messages below belong to the next round and are not delivered twice.
        for (const QString& message : std::exchange(messages, {})) {
            auto step = to.receive(message);
            replies.insert(replies.end(), step.send.begin(), step.send.end());
        }
        for (const QString& message : std::exchange(back, {})) {
            auto step = from.receive(message);
            messages.insert(messages.end(), step.send.begin(), step.send.end());
        }
        back = std::move(replies);
    }
}

// Both sides open before any message is handed over, so their first messages cross. Can be called
// again on the same two exchanges with another identity, as after a rebuilt transport.
void openBoth(PairingExchange& station, PairingExchange& viewer, const ConnectionIdentity& connection = identity())
{
    auto s = station.open(connection);
    auto v = viewer.open(connection);
    deliver(station, s.send, viewer, v.send);
}

// A pair with known content, in the lengths of real ones: a 22-character id and a 32-byte secret.
const CameraPair pair{QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA"), QByteArray(32, '\x11')};

} // namespace

class TestPairingExchange : public QObject
{
    Q_OBJECT

private slots:
    void bothProveAHeldPair()
    {
        PairingExchange station(ProofRole::station, pair, false);
        PairingExchange viewer(ProofRole::viewer, pair, false);
        openBoth(station, viewer);
        QCOMPARE(station.outcome(), Outcome::verified);
        QCOMPARE(viewer.outcome(), Outcome::verified);
    }

    void aNewPairIsMadeAndAcknowledged()
    {
        // The station holds nothing and is created with true where the viewer has false; it is the
        // side that offers the new pair.
        PairingExchange station(ProofRole::station, std::nullopt, true);
        PairingExchange viewer(ProofRole::viewer, std::nullopt, false);
        openBoth(station, viewer);
        QCOMPARE(station.outcome(), Outcome::paired);
        QCOMPARE(viewer.outcome(), Outcome::paired);
        // Two "paired" outcomes would not show that both sides kept the same thing, so secret and
        // id are compared as well.
        QCOMPARE(station.held()->secret, viewer.held()->secret);
        QCOMPARE(station.held()->pairId, viewer.held()->pairId);
        QCOMPARE(station.held()->secret.size(), pairSecretBytes);
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("viewerSecret");
        QTest::addColumn<bool>("stationHolds");
        QTest::addColumn<bool>("viewerRepairing");
        // Both sides hold the same pair id but different secrets, so the proofs cannot agree.
        QTest::newRow("wrong secret") << QByteArray(32, '\x22') << true << false;
        // The station holds no pair and offers a new one. This viewer holds its own and is not
        // repairing, so it must fail rather than let the offer replace it.
        QTest::newRow("a pair offered where a proof is due") << pair.secret << false << false;
    }
    void failures()
    {
        QFETCH(QByteArray, viewerSecret);
        QFETCH(bool, stationHolds);
        QFETCH(bool, viewerRepairing);
        PairingExchange station(ProofRole::station, stationHolds ? std::optional(pair) : std::nullopt, true);
        PairingExchange viewer(ProofRole::viewer, CameraPair{pair.pairId, viewerSecret}, false, viewerRepairing);
        openBoth(station, viewer);
        QCOMPARE(viewer.outcome(), Outcome::failed);
    }

    // A viewer whose pair the station forgot, let in again by a person, takes the new pair.
    void aRepairingViewerTakesANewPair()
    {
        PairingExchange station(ProofRole::station, std::nullopt, true);
        // The set-up of the second failure row, except for the last argument: being in repair is
        // what lets this viewer accept an offer although it holds a pair.
        PairingExchange viewer(ProofRole::viewer, pair, false, true);
        openBoth(station, viewer);
        QCOMPARE(viewer.outcome(), Outcome::paired);
        QCOMPARE(station.outcome(), Outcome::paired);
        // The viewer must end up with the station's new pair, not its old one declared good again.
        QVERIFY(viewer.held()->pairId != pair.pairId);
    }

    // The viewer kept the new pair but its acknowledgement was lost with the transport; on the
    // rebuilt one (new fingerprints) the two agree on that same pair instead of failing.
    void aPairingCutShortIsFinishedOnTheRebuiltTransport()
    {
        PairingExchange station(ProofRole::station, std::nullopt, true);
        PairingExchange viewer(ProofRole::viewer, std::nullopt, false);
        // Delivered by hand, because deliver() would carry on until both sides were done. Only the
        // station's offer gets across; the viewer's opening message and its answer are dropped.
        const auto offer = station.open(identity());
        viewer.open(identity());
        QCOMPARE(viewer.receive(offer.send.at(0)).outcome, Outcome::paired); // its "paired" is lost
        QCOMPARE(station.outcome(), Outcome::waiting);

        // The same two objects are opened again, so the viewer still holds the pair it took and
        // the station the one it offered. The station reaches "paired" only now, having never
        // heard the answer.
        openBoth(station, viewer, identity(QStringLiteral("AA:99")));
        QCOMPARE(station.outcome(), Outcome::paired);
        QCOMPARE(viewer.outcome(), Outcome::paired);
        QCOMPARE(station.held()->secret, viewer.held()->secret);

        // And from then on both prove it.
        openBoth(station, viewer, identity(QStringLiteral("AA:77")));
        // "verified" instead of "paired" shows that no further pair is made once both sides have
        // finished.
        QCOMPARE(station.outcome(), Outcome::verified);
        QCOMPARE(viewer.outcome(), Outcome::verified);
    }

    void timeUp_data()
    {
        QTest::addColumn<bool>("holds");
        QTest::addColumn<int>("outcome");
        // Whoever holds a pair expects a proof, so silence counts as failure. With nothing held,
        // silence only means that the other side does not pair.
        QTest::newRow("a pair to prove: failed") << true << int(Outcome::failed);
        QTest::newRow("nothing held: a plain peer") << false << int(Outcome::notVerified);
    }
    void timeUp()
    {
        QFETCH(bool, holds);
        QFETCH(int, outcome);
        PairingExchange viewer(ProofRole::viewer, holds ? std::optional(pair) : std::nullopt, false);
        viewer.open(identity());
        QCOMPARE(int(viewer.timeUp().outcome), outcome);
        // The outcome of a step tells what that call decided, not where the exchange stands: a
        // second timeUp() has nothing left to decide and reports waiting.
        QCOMPARE(viewer.timeUp().outcome, Outcome::waiting); // decided once
    }

    void aMessageBeforeTheOpeningIsTakenAtIt()
    {
        PairingExchange station(ProofRole::station, pair, false);
        PairingExchange viewer(ProofRole::viewer, pair, false);
        const auto early = viewer.open(identity());
        // The station has no connection yet to check the proof against, so it can only keep the
        // message.
        QCOMPARE(station.receive(early.send.at(0)).outcome, Outcome::waiting);
        // Opening supplies the identity, and the message kept from before is checked at once: the
        // station is verified without receiving anything more.
        QCOMPARE(station.open(identity()).outcome, Outcome::verified);
        // Unreadable text after the decision is ignored: this step decides nothing, and it does
        // not turn the verified exchange into a failed one.
        QCOMPARE(station.receive(QStringLiteral("not json")).outcome, Outcome::waiting);
    }
};

QTEST_GUILESS_MAIN(TestPairingExchange)
#include "test_pairing_exchange.moc"
