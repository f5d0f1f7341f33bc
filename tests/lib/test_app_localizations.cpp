/*
 * Checks the words the app shows: which catalogue a device locale leads to, how names and alarm
 * texts are filled in, and how raw failure texts become sentences for the user. It also checks
 * which camera names count as automatic. The table-driven tests take their rows from the _data
 * slot of the same name, which Qt Test runs first.
 */
#include "l10n/app_localizations.h"
#include "l10n/failure_words.h"
#include "models/camera_label.h"

#include <QTest>

using namespace nidora;

// Test rows travel as QVariant values, so the optional locale has to be known to the meta-type
// system before it can be a column.
Q_DECLARE_METATYPE(std::optional<QLocale>)

class TestAppLocalizations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Slovak in either spelling leads to "sk"; everything else, even the closely related Czech,
    // and a device without a locale fall back to "en".
    void deviceLocaleChoosesTheCatalogue_data()
    {
        QTest::addColumn<std::optional<QLocale>>("device");
        QTest::addColumn<QString>("language");
        QTest::newRow("Slovak in Slovakia") << std::optional(QLocale(QStringLiteral("sk_SK"))) << QStringLiteral("sk");
        QTest::newRow("English in Great Britain") << std::optional(QLocale(QStringLiteral("en_GB"))) << QStringLiteral("en");
        QTest::newRow("Czech in Czechia") << std::optional(QLocale(QStringLiteral("cs_CZ"))) << QStringLiteral("en");
        QTest::newRow("BCP 47 tag") << std::optional(QLocale(QStringLiteral("sk-SK"))) << QStringLiteral("sk");
        QTest::newRow("no locale") << std::optional<QLocale>() << QStringLiteral("en");
    }
    void deviceLocaleChoosesTheCatalogue()
    {
        QFETCH(std::optional<QLocale>, device);
        QFETCH(QString, language);
        // The device locale is resolved first, and only the result goes to the delegate, which has
        // to support whatever the resolver returns.
        const QLocale chosen = resolveAppLocale(device);
        QCOMPARE(canonicalLanguageCode(chosen), language);
        const AppLocalizationsDelegate delegate;
        QVERIFY(delegate.isSupported(chosen));
        QCOMPARE(delegate.load(chosen).localeName(), language);
        QCOMPARE(delegate.load(chosen).appTitle(), QStringLiteral("Nidora"));
        // A delegate compared with itself has nothing new to load.
        QVERIFY(!delegate.shouldReload(delegate));
    }

    // Skips resolveAppLocale, which would turn Czech into English, to show that the catalogue
    // lookup itself does not fall back.
    void unsupportedLocaleFailsWithItsName()
    {
        const AppLocalizationsDelegate delegate;
        QVERIFY(!delegate.isSupported(QLocale(QStringLiteral("cs_CZ"))));
        try {
            lookupAppLocalizations(QLocale(QStringLiteral("cs_CZ")));
            // Reached only if the lookup did not throw. An exception of another type is not caught
            // here and fails the test as well.
            QFAIL("an unsupported locale must not load");
        } catch (const std::invalid_argument& error) {
            const QString message = QString::fromUtf8(error.what());
            QVERIFY(message.startsWith(QStringLiteral("AppLocalizations.delegate failed to load unsupported locale")));
            // The message has to carry the language that was asked for, so that the failure can be
            // traced.
            QVERIFY(message.contains(QStringLiteral("cs")));
        }
    }

    void defaultCameraNames()
    {
        QCOMPARE(lookupAppLocalizations(QLocale(QStringLiteral("en"))).defaultCameraName(3), QStringLiteral("Camera 3"));
        QCOMPARE(lookupAppLocalizations(QLocale(QStringLiteral("sk"))).defaultCameraName(3), QStringLiteral("Kamera 3"));
    }

    void connectionLostAlarmNamesTheCamera()
    {
        const AppLocalizations& en = lookupAppLocalizations(QLocale(QStringLiteral("en")));
        const AppLocalizations& sk = lookupAppLocalizations(QLocale(QStringLiteral("sk")));
        QCOMPARE(en.connectionLostAlarmMessage(QStringLiteral("Nursery")), QStringLiteral("Nursery is unreachable while Armed"));
        QCOMPARE(sk.connectionLostAlarmMessage(QStringLiteral("Detská")), QStringLiteral("Detská je nedostupná v režime Armed"));
        // The two catalogues must differ here, which catches a Slovak text left in English.
        QVERIFY(en.connectionLostSetting() != sk.connectionLostSetting());
        QVERIFY(en.connectionLostAlarmTitle() != sk.connectionLostAlarmTitle());
    }

    // The left column holds texts as the network layer or relay words them, the right one the
    // Slovak sentence expected. Several causes share one sentence: refused, closed and host not
    // found all say that the server can't be reached.
    void failuresAreWordedByTheCatalogue_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("slovak");
        QTest::newRow("refused") << "Connection refused" << "Server sa nedá zastihnúť.";
        QTest::newRow("closed") << "Connection closed" << "Server sa nedá zastihnúť.";
        QTest::newRow("no host") << "Host relay.example not found" << "Server sa nedá zastihnúť.";
        QTest::newRow("time limit") << "Request timed out after 12000 ms" << "Server neodpovedal včas.";
        QTest::newRow("silent relay") << "the connection was accepted but no answer came within 6 s" << "Server neodpovedal včas.";
        // Like the silent relay row above, this text speaks of no answer within 6 s, yet it must
        // be worded as a failed secure connection and not as a late answer.
        QTest::newRow("TLS") << "no TLS answer within 6 s (a plain-HTTP relay? then its URL starts with http://)"
                             << "Zabezpečené spojenie so serverom zlyhalo.";
        QTest::newRow("certificate") << "The issuer certificate of a locally looked up certificate could not be found"
                                     << "Zabezpečené spojenie so serverom zlyhalo.";
        QTest::newRow("token") << "Signaling HTTP 403" << "Server odmietol prístupový kľúč tohto zariadenia.";
        // The relay's own error code comes inside the JSON body; it gets a sentence asking the
        // user to wait, not the general one.
        QTest::newRow("guesses") << "Signaling 429: {\"ok\":false,\"error\":\"too_many_guesses\"}"
                                 << "Príliš veľa pokusov. Chvíľu počkaj a skús znova.";
        // The fallback: a failure that fits no known kind still gets a sentence, without the raw
        // JSON.
        QTest::newRow("anything else") << "Signaling not OK: {\"ok\":false}" << "Server ohlásil chybu.";
    }
    // No system text in English reaches a Slovak screen; each kind has the catalogue's words.
    void failuresAreWordedByTheCatalogue()
    {
        QFETCH(QString, failure);
        QFETCH(QString, slovak);
        QCOMPARE(failureWords(textsFor(QStringLiteral("sk")), failure), slovak);
        // The English side is checked only for being present and different from the Slovak, so its
        // wording may change without touching the table.
        QVERIFY(!failureWords(textsFor(QStringLiteral("en")), failure).isEmpty());
        QVERIFY(failureWords(textsFor(QStringLiteral("en")), failure) != slovak);
    }

    // A name is automatic when it is blank or is the word Camera or Kamera followed by a number,
    // whatever the case and the blanks around or between them.
    void automaticCameraNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("automatic");
        QTest::newRow("lower case, padded") << QStringLiteral("  kamera 12 ") << true;
        QTest::newRow("English") << QStringLiteral("Camera 2") << true;
        QTest::newRow("several blanks") << QStringLiteral("CAMERA \t 7") << true;
        // A name of blanks only counts as automatic too, like one the user never gave.
        QTest::newRow("blank") << QStringLiteral("   ") << true;
        // The number has to end the name; a single letter after it makes the name the user's own.
        QTest::newRow("suffix") << QStringLiteral("Kamera 2b") << false;
        QTest::newRow("no number") << QStringLiteral("Camera") << false;
        QTest::newRow("own name") << QStringLiteral("Nursery") << false;
    }
    void automaticCameraNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, automatic);
        QCOMPARE(isAutoCameraName(name), automatic);
    }
};

QTEST_GUILESS_MAIN(TestAppLocalizations)
#include "test_app_localizations.moc"
