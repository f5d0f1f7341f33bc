// A re-answer on a negotiated transport keeps each m-line's direction: webrtcbin refuses the
// whole answer when one changes.

#include "sdp_summary.h"

#include <QtTest>

using namespace nidora::media;

namespace {

// A bundle of m-lines, one (kind, mid, direction) each.
QString sdp(const QList<std::tuple<QString, QString, QString>>& lines)
{
    QString text = QStringLiteral("v=0\r\no=- 1 2 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n");
    for (const auto& [kind, mid, direction] : lines) {
        // The four values are filled in by a single arg() call, in the order kind, mid, codec,
        // direction. Any kind other than "video" gets the audio codec.
        text += QStringLiteral("m=%1 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=mid:%2\r\na=rtpmap:96 %3/90000\r\na=%4\r\n")
                    .arg(kind, mid, kind == QLatin1String("video") ? QStringLiteral("VP8") : QStringLiteral("OPUS"), direction);
    }
    return text;
}

// One entry per m-line in the order of the text, so results are compared by position.
QStringList directionsOf(const QString& text)
{
    QStringList out;
    for (const auto& media : SdpSummary::parse(text).media)
        out << media.direction;
    return out;
}

using Lines = QList<std::tuple<QString, QString, QString>>;

} // namespace

class SdpDirectionsTest : public QObject {
    Q_OBJECT

private slots:
    void keepsTheEstablishedDirections_data()
    {
        QTest::addColumn<Lines>("established");
        QTest::addColumn<Lines>("answer");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QList<int>>("changed");
        const Lines first{{"audio", "0", "sendrecv"}, {"video", "1", "recvonly"}, {"audio", "2", "inactive"}};
        // The third line, whose index and mid are both 2, goes back to inactive and is reported as
        // changed.
        QTest::newRow("the talk-back line turned sending") << first
                                                           << Lines{{"audio", "0", "sendrecv"}, {"video", "1", "recvonly"}, {"audio", "2", "sendonly"}}
                                                           << QStringList{"sendrecv", "recvonly", "inactive"} << QList<int>{2};
        QTest::newRow("nothing changed") << first << first << QStringList{"sendrecv", "recvonly", "inactive"} << QList<int>{};
        // Mid 3 has no established direction to return to, so its own stays and nothing is
        // reported.
        QTest::newRow("an m-line added after them") << first
                                                    << Lines{{"audio", "0", "sendrecv"}, {"video", "1", "recvonly"}, {"audio", "2", "inactive"},
                                                             {"video", "3", "sendonly"}}
                                                    << QStringList{"sendrecv", "recvonly", "inactive", "sendonly"} << QList<int>{};
        // The position is the same but mid 5 is not the established mid 1, so its sendonly is
        // kept: an m-line is recognised by its mid, not by its place alone.
        QTest::newRow("another m-line in that place") << first
                                                      << Lines{{"audio", "0", "sendrecv"}, {"video", "5", "sendonly"}, {"audio", "2", "inactive"}}
                                                      << QStringList{"sendrecv", "sendonly", "inactive"} << QList<int>{};
    }
    void keepsTheEstablishedDirections()
    {
        // The alias is needed here, as the commas between the tuple's types would split the
        // macro's arguments.
        QFETCH(Lines, established);
        QFETCH(Lines, answer);
        QFETCH(QStringList, kept);
        QFETCH(QList<int>, changed);
        QList<int> rewritten;
        // The answer goes in as text and the established description parsed. The list starts empty
        // and has to stay so in the rows where no direction is put back.
        const QString result = withEstablishedDirections(sdp(answer), SdpSummary::parse(sdp(established)), &rewritten);
        QCOMPARE(directionsOf(result), kept);
        QCOMPARE(rewritten, changed);
        // Only direction lines change.
        QCOMPARE(result.split(QStringLiteral("\r\n")).size(), sdp(answer).split(QStringLiteral("\r\n")).size());
    }
};

// Plain string work without an event loop, so no application object is created.
QTEST_APPLESS_MAIN(SdpDirectionsTest)
#include "sdp_directions_test.moc"
