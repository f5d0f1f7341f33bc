/*
 * Checks how four enumerations are read from optional text and written back as names. A table
 * gives one input and the four names expected for it, so each row runs the same text through every
 * type and shows which of them accept it and which fall back. A second test takes each listed
 * enumerator to its name and back. Text is decoded by fromName and encoded by name, and the two
 * have to agree with each other for stored values to survive.
 */
#include "models/baby_display_mode.h"
#include "models/recording_quality.h"
#include "models/recording_sink.h"
#include "models/video_quality.h"

#include <QTest>

using namespace nidora;

// Lets the optional travel as a test column through Qt's meta-type system. The macro has to stand
// at global scope, outside the namespace below.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
// A null pointer becomes nullopt, while "" becomes a present but empty string, which keeps the
// rows "nothing" and "empty" apart.
std::optional<QString> text(const char* value)
{
    return value ? std::optional(QString::fromUtf8(value)) : std::nullopt;
}
} // namespace

class TestEnumerations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodeWithFallbacks_data()
    {
        QTest::addColumn<std::optional<QString>>("input");
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("recording");
        QTest::addColumn<QString>("sink");
        QTest::addColumn<QString>("display");
        const auto row = [](const char* tag, std::optional<QString> input, const char* video, const char* recording,
                              const char* sink, const char* display) {
            QTest::newRow(tag) << input << QString::fromLatin1(video) << QString::fromLatin1(recording)
                               << QString::fromLatin1(sink) << QString::fromLatin1(display);
        };
        // columns: VideoQuality, RecordingQuality, RecordingSink, BabyDisplayMode
        row("nothing", text(nullptr), "high", "medium", "baby", "normal");
        row("empty", text(""), "high", "medium", "baby", "normal");
        row("blank", text("   "), "high", "medium", "baby", "normal");
        row("low", text("low"), "low", "low", "baby", "normal");
        // The quality names match exactly: neither another case nor surrounding blanks are
        // forgiven, so these rows give "high" and "medium" instead of "low".
        row("capital Low", text("Low"), "high", "medium", "baby", "normal");
        row("padded low", text(" low "), "high", "medium", "baby", "normal");
        row("ultra", text("ultra"), "high", "medium", "baby", "normal");
        row("baby", text("baby"), "high", "medium", "baby", "normal");
        row("Baby", text("Baby"), "high", "medium", "baby", "normal");
        row("parentLocal", text("parentLocal"), "high", "medium", "parentLocal", "normal");
        // RecordingSink reads several spellings but writes one: this row, "local" with blanks and
        // a tab around it, and "thisComputer" all come back as "parentLocal".
        row("parent_local", text("parent_local"), "high", "medium", "parentLocal", "normal");
        row("padded local", text("  local \t"), "high", "medium", "parentLocal", "normal");
        row("thisComputer", text("thisComputer"), "high", "medium", "parentLocal", "normal");
        row("night", text("night"), "high", "medium", "baby", "normal");
        row("nightLight", text("nightLight"), "high", "medium", "baby", "nightLight");
        row("black", text("black"), "high", "medium", "baby", "black");
    }
    void decodeWithFallbacks()
    {
        QFETCH(std::optional<QString>, input);
        QFETCH(QString, video);
        QFETCH(QString, recording);
        QFETCH(QString, sink);
        QFETCH(QString, display);
        // Comparing names instead of enumerators lets plain text columns serve four different
        // types.
        QCOMPARE(name(fromName<VideoQuality>(input)), video);
        QCOMPARE(name(fromName<RecordingQuality>(input)), recording);
        QCOMPARE(name(fromName<RecordingSink>(input)), sink);
        QCOMPARE(name(fromName<BabyDisplayMode>(input)), display);
    }

    void namesRoundTrip()
    {
        // These lists are written by hand, so a new enumerator is not tested until it is added
        // here.
        for (auto q : {VideoQuality::low, VideoQuality::medium, VideoQuality::high})
            QCOMPARE(fromName<VideoQuality>(name(q)), q);
        for (auto q : {RecordingQuality::low, RecordingQuality::medium, RecordingQuality::high})
            QCOMPARE(fromName<RecordingQuality>(name(q)), q);
        for (auto s : {RecordingSink::baby, RecordingSink::parentLocal})
            QCOMPARE(fromName<RecordingSink>(name(s)), s);
        for (auto m : {BabyDisplayMode::normal, BabyDisplayMode::black, BabyDisplayMode::nightLight})
            QCOMPARE(fromName<BabyDisplayMode>(name(m)), m);
    }
};

QTEST_GUILESS_MAIN(TestEnumerations)
#include "test_enumerations.moc"
