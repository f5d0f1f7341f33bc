// Push-to-talk: hold on phones and tablets, tap to toggle on a desktop.

#include "widgets/push_to_talk_model.h"

#include <QSignalSpy>
#include <QTest>

using namespace nidora;

namespace {
// The requests the button made, as "on"/"off".
QStringList requests(const QSignalSpy& spy)
{
    // The result holds one entry per emission, in the order the signals arrived, so comparing it
    // with the expected list checks both the number and the order of requests.
    QStringList made;
    for (const QList<QVariant>& call : spy)
        made << (call.at(0).toBool() ? QStringLiteral("on") : QStringLiteral("off"));
    return made;
}
} // namespace

// Each gesture row builds a fresh model, puts it in a mode and a talking state, plays gestures by
// name and compares what it asked for.
class TestPushToTalkModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void gestures_data()
    {
        QTest::addColumn<bool>("hold");
        QTest::addColumn<bool>("talking");
        QTest::addColumn<QStringList>("gestures");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("hold: press and release") << true << false << QStringList{"press", "release"} << QStringList{"on", "off"};
        QTest::newRow("hold: a cancelled press ends talking") << true << false << QStringList{"press", "cancel"}
                                                              << QStringList{"on", "off"};
        // Talking starts as true here, so a stray release or cancel that did ask for something
        // would show up as "off".
        QTest::newRow("hold: a release without a press asks nothing") << true << true << QStringList{"release", "cancel"}
                                                                      << QStringList{};
        QTest::newRow("hold: a tap is no gesture") << true << false << QStringList{"tap"} << QStringList{};
        QTest::newRow("desktop: a tap turns talking on") << false << false << QStringList{"tap"} << QStringList{"on"};
        // No gesture comes before this tap, so the "off" can only follow from the state given to
        // setTalking.
        QTest::newRow("desktop: a tap while talking turns it off") << false << true << QStringList{"tap"} << QStringList{"off"};
        QTest::newRow("desktop: press and release do nothing") << false << false << QStringList{"press", "release"}
                                                               << QStringList{};
    }
    void gestures()
    {
        QFETCH(bool, hold);
        QFETCH(bool, talking);
        QFETCH(QStringList, gestures);
        QFETCH(QStringList, expected);
        PushToTalkModel button;
        button.setHoldToTalk(hold);
        button.setTalking(talking);
        // The spy is attached after both setters, so only requests caused by the gestures are
        // counted.
        QSignalSpy spy(&button, &PushToTalkModel::talkRequested);
        // Gestures are called by name through the meta-object, so they must be slots or invokable
        // methods without required arguments. A misspelt name makes invokeMethod return false and
        // fails the row.
        for (const QString& gesture : gestures)
            QVERIFY(QMetaObject::invokeMethod(&button, gesture.toLatin1().constData()));
        QCOMPARE(requests(spy), expected);
    }

    void tooltips_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("hold");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("phone") << "en" << true << "Hold to talk";
        QTest::newRow("desktop") << "en" << false << "Tap to talk";
        QTest::newRow("phone, Slovak") << "sk" << true << "Podrž a hovor";
        QTest::newRow("desktop, Slovak") << "sk" << false << "Ťukni a hovor";
    }
    void tooltips()
    {
        QFETCH(QString, language);
        QFETCH(bool, hold);
        QFETCH(QString, tooltip);
        PushToTalkModel button;
        // The language is set on the model itself, so the Slovak rows don't depend on the system
        // locale.
        button.setLanguage(language);
        button.setHoldToTalk(hold);
        QCOMPARE(button.tooltip(), tooltip);
    }
};

QTEST_GUILESS_MAIN(TestPushToTalkModel)
#include "test_push_to_talk_model.moc"
