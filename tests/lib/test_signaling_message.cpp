/*
 * Checks the JSON form of signalling messages and of the controls a station names in its offer.
 * JSON is handed to fromJson or fromPayload and the decoded fields are compared; the encoding
 * tests go the other way and compare the dumped text. Reading is lenient about an unknown type or
 * an unusable payload, but throws when another text field holds a wrong type. Json is ordered_json
 * here, so the dumped text also fixes the order of the keys.
 */
#include "models/signaling_message.h"
#include "models/station_controls.h"

#include <QTest>

using namespace nidora;
using Json = nlohmann::ordered_json;

Q_DECLARE_METATYPE(nidora::PeerSignalType)
Q_DECLARE_METATYPE(std::optional<Json>)

class TestSignalingMessage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An offer's "controls": older stations say nothing and keep every control a phone has.
    void stationControlsFromAnOffer_data()
    {
        QTest::addColumn<std::optional<Json>>("payload");
        QTest::addColumn<bool>("torch");
        QTest::addColumn<bool>("recording");
        const auto offer = [](Json controls) { return std::optional(Json{{"sdp", "v=0"}, {"type", "offer"}, {"controls", controls}}); };
        QTest::newRow("no payload") << std::optional<Json>() << true << true;
        QTest::newRow("an older station's offer") << std::optional(Json{{"sdp", "v=0"}, {"type", "offer"}}) << true << true;
        QTest::newRow("a desktop station") << offer(Json{{"torch", false}, {"recording", false}}) << false << false;
        // Each flag falls back by itself: torch is read as false, while the missing recording
        // stays true.
        QTest::newRow("torch only said") << offer(Json{{"torch", false}}) << false << true;
        // Neither "no" nor 0 is converted to false; a value that is not a boolean counts as not
        // said.
        QTest::newRow("not booleans") << offer(Json{{"torch", "no"}, {"recording", 0}}) << true << true;
        QTest::newRow("not an object") << offer(Json::array({false})) << true << true;
    }
    void stationControlsFromAnOffer()
    {
        QFETCH(std::optional<Json>, payload);
        QFETCH(bool, torch);
        QFETCH(bool, recording);
        const StationControls controls = StationControls::fromPayload(payload);
        QCOMPARE(controls.torch, torch);
        QCOMPARE(controls.recording, recording);
        // fromPayload expects the whole payload, so the output of toJson has to be nested under
        // "controls" before it is read back.
        QCOMPARE(StationControls::fromPayload(Json{{"controls", controls.toJson()}}), controls);
    }

    void typeNamesRoundTrip()
    {
        // Counts from 0 up to unknown, so unknown must stay the last enumerator; one added after
        // it would escape this check.
        for (int i = 0; i <= int(PeerSignalType::unknown); ++i) {
            const auto type = PeerSignalType(i);
            QCOMPARE(peerSignalTypeFromName(name(type)), type);
        }
        // The round trip would also pass if both directions shared a wrong spelling; this holds
        // one name to its literal text.
        QCOMPARE(name(PeerSignalType::recordingParentLocal), QStringLiteral("recordingParentLocal"));
    }

    void unknownTypesKeepTheOtherFields_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("capitalised") << QByteArray(R"({"type":"Offer","roomId":"123456","fromPeerId":"abc"})");
        QTest::newRow("unknown name") << QByteArray(R"({"type":"bye","roomId":"123456","fromPeerId":"abc"})");
        // The number must not be taken as an enumerator's index: it gives unknown, and unlike a
        // number in roomId it does not throw.
        QTest::newRow("number") << QByteArray(R"({"type":3,"roomId":"123456","fromPeerId":"abc"})");
        QTest::newRow("missing") << QByteArray(R"({"roomId":"123456","fromPeerId":"abc"})");
    }
    void unknownTypesKeepTheOtherFields()
    {
        QFETCH(QByteArray, wire);
        const auto message = SignalingMessage::fromJson(Json::parse(wire.toStdString()));
        QCOMPARE(message.type, PeerSignalType::unknown);
        QCOMPARE(message.roomId, QStringLiteral("123456"));
        QCOMPARE(message.fromPeerId, std::optional<QString>(QStringLiteral("abc")));
    }

    void lenientFields()
    {
        const auto noRoom = SignalingMessage::fromJson(Json::parse(R"({"type":"ready"})"));
        QCOMPARE(noRoom.roomId, QString());
        const auto nullRoom = SignalingMessage::fromJson(Json::parse(R"({"type":"ready","roomId":null})"));
        QCOMPARE(nullRoom.roomId, QString());

        // Each entry is JSON source spliced in as the payload, so "7" ends in "payload":7} and the
        // string keeps its own quotes. None is an object, so the payload is dropped and the
        // message still decodes.
        for (const char* payload : {R"([1,2])", R"("text")", "null", "7"}) {
            const auto message = SignalingMessage::fromJson(
                Json::parse(std::string(R"({"type":"torch","roomId":"1","payload":)") + payload + "}"));
            QVERIFY2(!message.payload.has_value(), payload);
        }
    }

    void wrongFieldTypesFail_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("roomId number") << QByteArray(R"({"type":"ice","roomId":123456})");
        QTest::newRow("fromPeerId number") << QByteArray(R"({"type":"ice","roomId":"1","fromPeerId":5})");
        QTest::newRow("fromRole bool") << QByteArray(R"({"type":"ice","roomId":"1","fromRole":true})");
        QTest::newRow("toPeerId object") << QByteArray(R"({"type":"ice","roomId":"1","toPeerId":{}})");
        QTest::newRow("text list") << QByteArray(R"({"type":"ice","roomId":"1","text":[]})");
    }
    void wrongFieldTypesFail()
    {
        QFETCH(QByteArray, wire);
        QVERIFY_THROWS_EXCEPTION(SignalingMessageError, SignalingMessage::fromJson(Json::parse(wire.toStdString())));
    }

    void encodingLeavesAbsentFieldsOut()
    {
        SignalingMessage bare;
        bare.type = PeerSignalType::hangup;
        // roomId is written even when empty; the fields that were not set leave no key, not even a
        // null.
        QCOMPARE(QString::fromStdString(bare.toJson().dump()), QStringLiteral(R"({"type":"hangup","roomId":""})"));

        SignalingMessage full;
        full.type = PeerSignalType::cryAlert;
        full.roomId = QStringLiteral("654321");
        full.text = QStringLiteral("t");
        full.payload = Json{{"active", true}, {"reason", "motion"}};
        full.toPeerId = QStringLiteral("to");
        full.fromPeerId = QStringLiteral("from");
        full.fromRole = QStringLiteral("baby");
        // text was set before payload and the peer ids but comes last: the key order is that of
        // toJson, not of the assignments.
        QCOMPARE(QString::fromStdString(full.toJson().dump()),
                 QStringLiteral(R"({"type":"cryAlert","roomId":"654321","fromRole":"baby","fromPeerId":"from",)"
                                R"("toPeerId":"to","payload":{"active":true,"reason":"motion"},"text":"t"})"));
    }

    void decodeEncodeRoundTrip()
    {
        const auto wire = Json::parse(
            R"({"type":"offer","roomId":"111222","fromRole":"baby","fromPeerId":"p1","toPeerId":"p2",)"
            R"("payload":{"sdp":"v=0","type":"offer"},"text":"x","extra":1})");
        auto expected = wire;
        // Decoding does not keep this unknown key, so it cannot come back.
        expected.erase("extra");
        QCOMPARE(QString::fromStdString(SignalingMessage::fromJson(wire).toJson().dump()),
                 QString::fromStdString(expected.dump()));
    }
};

QTEST_GUILESS_MAIN(TestSignalingMessage)
#include "test_signaling_message.moc"
