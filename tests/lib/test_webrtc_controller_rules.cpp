// The controller's pure rules: lenient payload readers, the path label, the ICE and media maps.

#include "services/webrtc/ice_config.h"
#include "services/webrtc/webrtc_controller.h"

#include <media/rtc_stats_report.h>

#include <QtTest>

using namespace nidora;
using Json = nlohmann::ordered_json;

// Checks pure functions through Qt Test tables: a slot ending in _data adds the rows, and the slot
// of the same name runs once for each row, fetching the columns by name. Inputs are built by hand,
// as JSON text or as lists of stats reports, and results are compared directly, so no row depends
// on another. The report list is a column type, declared to the meta-type system here because the
// macro must stand outside any namespace. The last two slots have no table and look inside the
// nested maps that IceConfig returns.
Q_DECLARE_METATYPE(QList<nidora::media::RtcStatsReport>)

namespace {

// The type may be empty: some rows put it under "type" in the values instead, and both forms must
// be understood.
media::RtcStatsReport report(QString id, QString type, QVariantMap values)
{
    return media::RtcStatsReport{std::move(id), std::move(type), std::move(values)};
}

} // namespace

class TestWebRtcControllerRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void payloadBool_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << "true" << true;
        QTest::newRow("one") << "1" << true;
        // Text is trimmed and compared without regard to case.
        QTest::newRow("text true, padded") << "\" TRUE \"" << true;
        QTest::newRow("text one") << "\"1\"" << true;
        QTest::newRow("false") << "false" << false;
        // Being nonzero is not enough: 1 reads as true, 2 as false.
        QTest::newRow("two") << "2" << false;
        QTest::newRow("text yes") << "\"yes\"" << false;
        QTest::newRow("null") << "null" << false;
        QTest::newRow("object") << "{}" << false;
    }
    void payloadBool()
    {
        QFETCH(QString, json);
        QFETCH(bool, expected);
        // The parser gives each row its JSON type, so 1 and "1" reach the reader as different
        // kinds of value.
        const Json value = Json::parse(json.toStdString());
        QCOMPARE(nidora::payloadBool(&value), expected);
        QCOMPARE(nidora::payloadBool(nullptr), false);
    }

    void payloadInt_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<qint64>("expected");
        // Tells a real 0 from no value; where it is false, the expected number is not compared.
        QTest::addColumn<bool>("present");
        QTest::newRow("integer") << "42" << qint64(42) << true;
        // The fraction is cut off, not floored: -3.9 gives -3, not -4.
        QTest::newRow("fraction toward zero") << "-3.9" << qint64(-3) << true;
        QTest::newRow("numeric text") << "\" 17 \"" << qint64(17) << true;
        QTest::newRow("text") << "\"seven\"" << qint64(0) << false;
        // Stricter than payloadBool, which takes 1 for true: here true does not pass for 1.
        QTest::newRow("bool") << "true" << qint64(0) << false;
        // A valid double, but far beyond the qint64 limit of about 9.2e18, so it must give no
        // value rather than an undefined conversion.
        QTest::newRow("huge fraction") << "1e300" << qint64(0) << false;
    }
    void payloadInt()
    {
        QFETCH(QString, json);
        QFETCH(qint64, expected);
        QFETCH(bool, present);
        const Json value = Json::parse(json.toStdString());
        const auto result = nidora::payloadInt(&value);
        QCOMPARE(result.has_value(), present);
        if (present)
            QCOMPARE(*result, expected);
    }

    void connectionPathLabel_data()
    {
        QTest::addColumn<QList<media::RtcStatsReport>>("reports");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("expected");
        // The pair names L1 and R1, so candidates with other ids do not belong to it.
        const auto pair = [](QString state) {
            return report("CP1", "candidate-pair",
                          {{"localCandidateId", "L1"}, {"remoteCandidateId", "R1"}, {"state", state}});
        };
        QTest::newRow("host to host") << QList{pair("succeeded"), report("L1", "local-candidate", {{"candidateType", "host"}}),
                                               report("R1", "remote-candidate", {{"candidateType", "host"}})}
                                      << "" << "LAN";
        // The local side comes before the arrow. The remote report spells its key candidate_type,
        // which must work as well.
        QTest::newRow("srflx to host") << QList{pair("succeeded"), report("L1", "local-candidate", {{"candidateType", "srflx"}}),
                                                report("R1", "remote-candidate", {{"candidate_type", "host"}})}
                                       << "" << QStringLiteral("P2P→LAN");
        // A relay on either side decides the whole label, and the new label replaces the current
        // one.
        QTest::newRow("relay on one side") << QList{pair("succeeded"), report("L1", "local-candidate", {{"candidateType", "host"}}),
                                                    report("R1", "remote-candidate", {{"candidateType", "relay"}})}
                                           << "LAN" << "relay";
        // L0 is listed first and would give "relay" if order decided; following the pair's ids
        // gives host and prflx.
        QTest::newRow("only the selected pair's candidates count")
            << QList{pair("succeeded"), report("L0", "local-candidate", {{"candidateType", "relay"}}),
                     report("L1", "local-candidate", {{"candidateType", "host"}}),
                     report("R1", "remote-candidate", {{"candidateType", "prflx"}})}
            << "" << QStringLiteral("LAN→P2P");
        // This pair is chosen by its selected flag, having no state. Equal sides give one word,
        // not "mdns→mdns".
        QTest::newRow("type in values, unknown type kept")
            << QList{report("CP", "", {{"type", "candidate-pair"}, {"selected", true}, {"localCandidateId", "L"}, {"remoteCandidateId", "R"}}),
                     report("L", "", {{"type", "local-candidate"}, {"candidateType", "mdns"}}),
                     report("R", "", {{"type", "remote-candidate"}, {"candidateType", "mdns"}})}
            << "" << "mdns";
        // L9 is passed over for its empty type, so L8 and R8 supply host and host.
        QTest::newRow("no pair selected: first candidates with a type")
            << QList{pair("in-progress"), report("L9", "local-candidate", {{"candidateType", ""}}),
                     report("L8", "local-candidate", {{"candidateType", "host"}}),
                     report("R8", "remote-candidate", {{"candidateType", "host"}})}
            << "" << "LAN";
        QTest::newRow("nothing found keeps the label") << QList<media::RtcStatsReport>{} << "P2P" << "P2P";
        QTest::newRow("a dash keeps the label") << QList{pair("succeeded"), report("L1", "local-candidate", {{"candidateType", "-"}})}
                                                << "LAN" << "LAN";
    }
    void connectionPathLabel()
    {
        QFETCH(QList<media::RtcStatsReport>, reports);
        QFETCH(QString, current);
        QFETCH(QString, expected);
        QCOMPARE(WebRtcController::connectionPathLabel(reports, current), expected);
    }

    void localAudioLevel_data()
    {
        QTest::addColumn<QList<media::RtcStatsReport>>("reports");
        QTest::addColumn<double>("expected");
        QTest::newRow("media source") << QList{report("S", "media-source", {{"kind", "audio"}, {"audioLevel", 0.25}})} << 0.25;
        QTest::newRow("outbound, type in values, snake case")
            << QList{report("O", "", {{"type", "outbound-rtp"}, {"mediaType", "audio"}, {"audio_level", 0.5}})} << 0.5;
        // The first audio report counts, not the loudest: 0.9 is video, and 0.2 comes before 0.7.
        QTest::newRow("video kind skipped, first audio wins")
            << QList{report("V", "media-source", {{"kind", "video"}, {"audioLevel", 0.9}}),
                     report("A", "media-source", {{"kind", "audio"}, {"audioLevel", 0.2}}),
                     report("B", "outbound-rtp", {{"kind", "audio"}, {"audioLevel", 0.7}})}
            << 0.2;
        QTest::newRow("inbound ignored on the station") << QList{report("I", "inbound-rtp", {{"kind", "audio"}, {"audioLevel", 0.8}})} << 0.0;
        QTest::newRow("no number ignored") << QList{report("S", "media-source", {{"audioLevel", "loud"}})} << 0.0;
        // A report that names no kind still counts as audio; 1.7 is cut to 1.0.
        QTest::newRow("above full scale clamped") << QList{report("S", "media-source", {{"audioLevel", 1.7}})} << 1.0;
        QTest::newRow("nothing") << QList<media::RtcStatsReport>{} << 0.0;
    }
    void localAudioLevel()
    {
        QFETCH(QList<media::RtcStatsReport>, reports);
        QFETCH(double, expected);
        QCOMPARE(WebRtcController::localAudioLevel(reports), expected);
    }

    void constraintsCarryIceRestartOnlyWhenAsked()
    {
        const QVariantMap plain = IceConfig::peerConstraints();
        const QVariantMap restart = IceConfig::peerConstraints(true);
        // A missing "mandatory" map would read as empty and pass here; the OfferToReceiveAudio
        // check below rules that out.
        QVERIFY(!plain.value("mandatory").toMap().contains("IceRestart"));
        QCOMPARE(restart.value("mandatory").toMap().value("IceRestart"), QVariant(true));
        QCOMPARE(plain.value("mandatory").toMap().value("OfferToReceiveAudio"), QVariant(true));
    }

    void captureFollowsTheQualityRowAndStartsOnTheRearCamera()
    {
        const QVariantMap video = IceConfig::mediaConstraintsBaby(VideoQuality::medium).value("video").toMap();
        QCOMPARE(video.value("facingMode").toString(), QStringLiteral("environment"));
        QCOMPARE(video.value("width").toMap().value("ideal").toInt(), 960);
        QCOMPARE(video.value("frameRate").toMap().value("max").toInt(), 20);
        // Video must be present and false: a missing key gives an invalid QVariant, which does not
        // equal QVariant(false).
        QCOMPARE(IceConfig::mediaConstraintsParentMic().value("video"), QVariant(false));
    }
};

// Runs with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestWebRtcControllerRules)

#include "test_webrtc_controller_rules.moc"
