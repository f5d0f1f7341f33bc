// The connection status chip: text and colour per status, the path after "Connected".

#include "widgets/status_chip_model.h"

#include <QSignalSpy>
#include <QTest>

using namespace nidora;

// A fresh chip is built for each table row, so no language, status or path carries over from one
// row to the next.
class TestStatusChipModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textAndColourFollowTheStatus_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRgb>("color");
        // Colours are 0xAARRGGBB, and the leading FF means fully opaque. QRgb() gives the value
        // the exact type the "color" column was declared with.
        QTest::newRow("idle") << "en" << "idle" << "" << "Ready" << QRgb(0xFF6B93B0);
        QTest::newRow("waiting, Slovak") << "sk" << "waitingPeer" << "" << "Čaká na prehliadač" << QRgb(0xFFEF6C00);
        // The path is set here but the text leaves it out, because a path belongs only after
        // "Connected". The reconnecting row checks the same with "relay".
        QTest::newRow("negotiating") << "en" << "negotiating" << "LAN" << "Connecting…" << QRgb(0xFF015A9A);
        QTest::newRow("connected over LAN") << "en" << "connected" << "LAN" << "Connected · LAN" << QRgb(0xFF2E7D32);
        // Only the outer blanks go: "  P2P→LAN " becomes "P2P→LAN", with the arrow kept.
        QTest::newRow("connected, path trimmed, Slovak") << "sk" << "connected" << "  P2P→LAN " << "Pripojené · P2P→LAN"
                                                        << QRgb(0xFF2E7D32);
        QTest::newRow("connected, dash is no path") << "en" << "connected" << "-" << "Connected" << QRgb(0xFF2E7D32);
        QTest::newRow("connected, blanks are no path") << "en" << "connected" << "   " << "Connected" << QRgb(0xFF2E7D32);
        QTest::newRow("reconnecting, Slovak") << "sk" << "reconnecting" << "relay" << "Obnovujem…" << QRgb(0xFFFF5722);
        QTest::newRow("error") << "en" << "error" << "" << "Error" << QRgb(0xFFC62828);
        QTest::newRow("unknown status reads as idle") << "sk" << "bogus" << "" << "Pripravené" << QRgb(0xFF6B93B0);
    }
    void textAndColourFollowTheStatus()
    {
        QFETCH(QString, language);
        QFETCH(QString, status);
        QFETCH(QString, path);
        QFETCH(QString, text);
        QFETCH(QRgb, color);
        StatusChipModel chip;
        // The path goes in before the status, so the chip has to keep a path it cannot show yet.
        chip.setLanguage(language);
        chip.setConnectionPath(path);
        chip.setStatus(status);
        QCOMPARE(chip.text(), text);
        QCOMPARE(chip.color().rgba(), color);
    }

    void aChangeIsAnnouncedOnce()
    {
        StatusChipModel chip;
        chip.setLanguage(QStringLiteral("en"));
        // The spy starts after the first setLanguage(), so a change caused by that call is not
        // counted.
        QSignalSpy changes(&chip, &StatusChipModel::changed);
        chip.setStatus(QStringLiteral("connected"));
        chip.setStatus(QStringLiteral("connected"));
        chip.setConnectionPath(QStringLiteral("relay"));
        // Three calls give two signals: the new status, nothing for the same status again, then
        // the path.
        QCOMPARE(changes.count(), 2);
        // Read by property name, which also checks that "text" is exposed to the meta-object
        // system.
        QCOMPARE(chip.property("text").toString(), QStringLiteral("Connected · relay"));
        chip.setLanguage(QStringLiteral("sk"));
        QCOMPARE(changes.count(), 3);
        QCOMPARE(chip.property("text").toString(), QStringLiteral("Pripojené · relay"));
    }

    void theDefaultLanguageIsTheDevicesOrEnglish()
    {
        QLocale::setDefault(QLocale(QStringLiteral("sk_SK")));
        QCOMPARE(StatusChipModel().language(), QStringLiteral("sk"));
        // Czech has no texts of its own here, so the chip falls back to English.
        QLocale::setDefault(QLocale(QStringLiteral("cs_CZ")));
        QCOMPARE(StatusChipModel().language(), QStringLiteral("en"));
        // The default locale is shared by the whole process, so the Czech one must not stay
        // behind.
        QLocale::setDefault(QLocale(QStringLiteral("en_GB")));
    }
};

QTEST_GUILESS_MAIN(TestStatusChipModel)
#include "test_status_chip_model.moc"
