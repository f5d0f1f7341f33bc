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
        const QString user = writeFixture(dir, QStringLiteral("b.conf"), "[relay]\ntoken=usertoken\n");
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("NIDORA_TURN_USER"), QStringLiteral("envuser"));
        environment.insert(QStringLiteral("NIDORA_STUN_HOSTS"), QStringLiteral(" s3.example.test ,, "));

        const AppConfig config = AppConfig::load({system, dir.filePath(QStringLiteral("missing.conf")), user}, environment);
        QCOMPARE(config.relayUrl, QStringLiteral("https://relay.example.test/signal.php"));
        QCOMPARE(config.relayToken, QStringLiteral("usertoken"));
        QCOMPARE(config.turnHost, QStringLiteral("turn.example.test"));
        QCOMPARE(config.turnUser, QStringLiteral("envuser"));
        QCOMPARE(config.stunHosts, QStringList{QStringLiteral("s3.example.test")});

        const AppConfig fromFileOnly = AppConfig::load({system}, QProcessEnvironment());
        QCOMPARE(fromFileOnly.stunHosts, (QStringList{QStringLiteral("s1.example.test"), QStringLiteral("s2.example.test")}));
    }

    void endpointCarriesTheTokenOnceAndRedactsIt()
    {
        AppConfig config = AppConfig::builtIn();
        config.relayUrl = QStringLiteral("https://r.example.test/x/signal.php?token=old&v=2");
        config.relayToken = QStringLiteral("s3cr&t=");
        const QUrlQuery query(config.relayEndpoint());
        QCOMPARE(query.allQueryItemValues(QStringLiteral("token"), QUrl::FullyDecoded), QStringList{QStringLiteral("s3cr&t=")});
        QCOMPARE(query.queryItemValue(QStringLiteral("v")), QStringLiteral("2"));
        QVERIFY(!config.redactedRelayEndpoint().contains(QStringLiteral("s3cr")));
        QVERIFY(!config.redactedRelayEndpoint().contains(QStringLiteral("old")));
    }
};

QTEST_GUILESS_MAIN(TestAppConfig)
#include "test_app_config.moc"
