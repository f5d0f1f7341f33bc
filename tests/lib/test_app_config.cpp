/*
 * Checks how the app's configuration is put together and how the relay address is built from it.
 * The loading tests layer built-in values, files in list order and environment variables, each
 * layer overriding only the keys it sets. The endpoint tests start from the built-in
 * configuration, replace the URL and token, and check that the token appears once, survives
 * encoding and stays out of the redacted form.
 */
#include "config/app_config.h"

#include "fixture_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace nidora;

class TestAppConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void builtInDefaults()
    {
        // An explicitly empty file list and environment keep the machine's own settings out, so
        // only built-in values can show up.
        const AppConfig config = AppConfig::load({}, QProcessEnvironment());
        QCOMPARE(config.relayEndpoint().toString(),
                 QStringLiteral("http://127.0.0.1:8080/signal.php?token=lanternmoss4817"));
        QCOMPARE(config.turnUser, QStringLiteral("relayclient"));
        QCOMPARE(config.turnCredential, QStringLiteral("Qm7tRv2LxPa9HdNw4KcZe6YsUbJf"));
        QVERIFY(config.turnHost.isEmpty());
        QVERIFY(config.stunHosts.isEmpty());
    }

    void laterFilesAndThenTheEnvironmentWin()
    {
        QTemporaryDir dir;
        const QString system = writeFixture(dir, QStringLiteral("a.conf"),
                                         "[relay]\nurl=https://relay.example.test/signal.php\ntoken=filetoken\n"
                                         "[ice]\nturn_host=turn.example.test\nstun_hosts=s1.example.test, s2.example.test\n");
        // Sets the token alone, so the URL and the hosts from a.conf must survive under it.
        const QString user = writeFixture(dir, QStringLiteral("b.conf"), "[relay]\ntoken=usertoken\n");
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("NIDORA_TURN_USER"), QStringLiteral("envuser"));
        // Replaces the whole list from a.conf instead of adding to it. Entries are trimmed and
        // blank ones dropped, so this text yields exactly one host.
        environment.insert(QStringLiteral("NIDORA_STUN_HOSTS"), QStringLiteral(" s3.example.test ,, "));

        // The path in the middle does not exist: a missing file is skipped, and the files after it
        // still count.
        const AppConfig config = AppConfig::load({system, dir.filePath(QStringLiteral("missing.conf")), user}, environment);
        QCOMPARE(config.relayUrl, QStringLiteral("https://relay.example.test/signal.php"));
        QCOMPARE(config.relayToken, QStringLiteral("usertoken"));
        QCOMPARE(config.turnHost, QStringLiteral("turn.example.test"));
        QCOMPARE(config.turnUser, QStringLiteral("envuser"));
        QCOMPARE(config.stunHosts, QStringList{QStringLiteral("s3.example.test")});

        // Loaded again without the environment to see the file's own list, split at the comma with
        // the blank after it removed.
        const AppConfig fromFileOnly = AppConfig::load({system}, QProcessEnvironment());
        QCOMPARE(fromFileOnly.stunHosts, (QStringList{QStringLiteral("s1.example.test"), QStringLiteral("s2.example.test")}));
    }

    void endpointCarriesTheTokenOnceAndRedactsIt()
    {
        AppConfig config = AppConfig::builtIn();
        // The URL already carries a token and another parameter: the first must be replaced, the
        // second kept.
        config.relayUrl = QStringLiteral("https://r.example.test/x/signal.php?token=old&v=2");
        config.relayToken = QStringLiteral("s3cr&t=");
        const QUrlQuery query(config.relayEndpoint());
        // Asks for all values of the key, so an old token left beside the new one would make the
        // list longer and fail here.
        QCOMPARE(query.allQueryItemValues(QStringLiteral("token"), QUrl::FullyDecoded), QStringList{QStringLiteral("s3cr&t=")});
        QCOMPARE(query.queryItemValue(QStringLiteral("v")), QStringLiteral("2"));
        QVERIFY(!config.redactedRelayEndpoint().contains(QStringLiteral("s3cr")));
        QVERIFY(!config.redactedRelayEndpoint().contains(QStringLiteral("old")));
        QCOMPARE(config.redactedRelayEndpoint(), QStringLiteral("https://r.example.test/x/signal.php?v=2&token=***"));
    }

    // A form decoder reads "+" as a space and "%xx" as an escape: every reserved character of the
    // token goes out percent-encoded, and the URL keeps that through its text form.
    void theTokenIsPercentEncoded_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("query");
        QTest::newRow("plus") << QStringLiteral("a+b") << QStringLiteral("token=a%2Bb");
        QTest::newRow("ampersand and equals") << QStringLiteral("a&b=c") << QStringLiteral("token=a%26b%3Dc");
        // The percent sign itself becomes %25. Sent as it is, "%41" would be decoded to "A" and
        // the relay would see "100A".
        QTest::newRow("percent") << QStringLiteral("100%41") << QStringLiteral("token=100%2541");
        QTest::newRow("spaces") << QStringLiteral(" a b ") << QStringLiteral("token=%20a%20b%20");
        QTest::newRow("fragment, slash, question") << QStringLiteral("#/?") << QStringLiteral("token=%23%2F%3F");
        // The last letter is two bytes in UTF-8, C5 88, and each byte is escaped by itself.
        QTest::newRow("non-ASCII") << QStringLiteral("zeleň") << QStringLiteral("token=zele%C5%88");
    }
    void theTokenIsPercentEncoded()
    {
        QFETCH(QString, token);
        QFETCH(QString, query);
        AppConfig config = AppConfig::builtIn();
        config.relayUrl = QStringLiteral("http://127.0.0.1:8080/signal.php");
        config.relayToken = token;
        const QUrl endpoint = config.relayEndpoint();
        QCOMPARE(endpoint.query(QUrl::FullyEncoded), query);
        // toString() decodes some escapes for display, so parsing its text again shows that none
        // of the token's escapes were lost on the way.
        QCOMPARE(QUrl(endpoint.toString()).query(QUrl::FullyEncoded), query);
        QCOMPARE(QUrlQuery(endpoint).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), token);
    }
};

QTEST_GUILESS_MAIN(TestAppConfig)
#include "test_app_config.moc"
