// The armed-mode chip: label, colour, icon and tooltip per state and language.

#include "widgets/armed_chip_model.h"

#include <QTest>

using namespace nidora;

// Each row sets a language and a state on a fresh chip and reads back all four properties, so a
// state that updates only some of them fails.
class TestArmedChipModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lookFollowsTheState_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QRgb>("color");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("tooltip");
        // The tooltip tells what a press leads to, not what is on: the disarmed chip carries the
        // arming text, and the other two states carry the disarming text.
        const QString arm = QStringLiteral("When Armed, motion and loud sound wake the Viewer");
        const QString disarm = QStringLiteral("Disarm - live view only, no alerts");
        const QString armSk = QStringLiteral("V režime Armed pohyb a hlasný zvuk zobudia prehliadač");
        const QString disarmSk = QStringLiteral("Disarm - len live obraz, bez poplachov");
        // Colours are written as alpha, red, green, blue; the leading FF is full opacity and is
        // compared too.
        QTest::newRow("disarmed") << "en" << "disarmed" << "Disarmed" << QRgb(0xFF6B93B0) << "shield" << arm;
        QTest::newRow("arming") << "en" << "arming" << "Arming..." << QRgb(0xFFEF6C00) << "timer" << disarm;
        QTest::newRow("armed") << "en" << "armed" << "Armed" << QRgb(0xFFC62828) << "shieldFilled" << disarm;
        // In Slovak only the tooltip changes. The label stays in English, so a translated label
        // would fail these rows.
        QTest::newRow("disarmed, Slovak") << "sk" << "disarmed" << "Disarmed" << QRgb(0xFF6B93B0) << "shield" << armSk;
        QTest::newRow("arming, Slovak") << "sk" << "arming" << "Arming..." << QRgb(0xFFEF6C00) << "timer" << disarmSk;
        QTest::newRow("armed, Slovak") << "sk" << "armed" << "Armed" << QRgb(0xFFC62828) << "shieldFilled" << disarmSk;
        // A state the chip does not know must give the full disarmed look. As the chip was armed
        // just before, ignoring the unknown value would fail this row.
        QTest::newRow("unknown reads as disarmed") << "en" << "bogus" << "Disarmed" << QRgb(0xFF6B93B0) << "shield" << arm;
    }
    void lookFollowsTheState()
    {
        QFETCH(QString, language);
        QFETCH(QString, state);
        QFETCH(QString, label);
        QFETCH(QRgb, color);
        QFETCH(QString, icon);
        QFETCH(QString, tooltip);
        ArmedChipModel chip;
        chip.setLanguage(language);
        chip.setState(QStringLiteral("armed")); // a change back to disarmed must take too
        chip.setState(state);
        QCOMPARE(chip.label(), label);
        QCOMPARE(chip.color().rgba(), color);
        QCOMPARE(chip.icon(), icon);
        QCOMPARE(chip.tooltip(), tooltip);
    }
};

QTEST_GUILESS_MAIN(TestArmedChipModel)
#include "test_armed_chip_model.moc"
