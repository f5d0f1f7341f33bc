// The W3C ICE server list rewritten into webrtcbin's forms.

#include "ice_server_config.h"

#include <QtTest>

using nidora::media::IceServerConfig;

class IceServerConfigTest : public QObject {
    Q_OBJECT
private slots:
    void translatesTheServerList_data()
    {
        QTest::addColumn<QVariantList>("servers");
        QTest::addColumn<QString>("stun");
        QTest::addColumn<QStringList>("turns");
        QTest::addColumn<int>("skipped");

        const QVariantMap turn{{"urls", QStringList{"turn:relay.example:3478?transport=udp", "turn:relay.example:3478?transport=tcp"}},
                               {"username", "relayclient"},
                               {"credential", "p@ss/word"}};
        const QVariantMap publicStun{{"urls", QStringList{"stun:stun1.example:19302", "stun:stun2.example:19302"}}};
        const QVariantMap relayStun{{"urls", QStringList{"stun:relay.example:3478"}}};
        QTest::newRow("full list, TURN first")
            << QVariantList{turn, publicStun, relayStun} << "stun://stun1.example:19302"
            << QStringList{"turn://relayclient:p%40ss%2Fword@relay.example:3478?transport=udp",
                           "turn://relayclient:p%40ss%2Fword@relay.example:3478?transport=tcp"}
            << 2; // the second public STUN and the relay's STUN are not used
        QTest::newRow("empty") << QVariantList{} << "" << QStringList{} << 0;
        QTest::newRow("turns default port and transport")
            << QVariantList{QVariantMap{{"urls", "turns:relay.example"}, {"username", "u"}, {"credential", "c"}}} << ""
            << QStringList{"turns://u:c@relay.example:5349?transport=udp"} << 0;
        QTest::newRow("stun without port")
            << QVariantList{QVariantMap{{"urls", QStringList{"stun:relay.example"}}}} << "stun://relay.example:3478"
            << QStringList{} << 0;
        QTest::newRow("unusable entries")
            << QVariantList{QVariantMap{{"urls", QStringList{"http://x", "garbage"}}}} << "" << QStringList{} << 2;
    }
    void translatesTheServerList()
    {
        QFETCH(QVariantList, servers);
        QFETCH(QString, stun);
        QFETCH(QStringList, turns);
        QFETCH(int, skipped);
        const auto config = IceServerConfig::fromConfiguration({{"iceServers", servers}, {"iceTransportPolicy", "all"}});
        QCOMPARE(config.stunServer, stun);
        QCOMPARE(config.turnServers, turns);
        QCOMPARE(config.skipped.size(), skipped);
        for (const QString& line : config.skipped)
            QVERIFY2(!line.contains("p@ss") && !line.contains("p%40ss"), "a credential in a log line");
        QVERIFY(!config.relayOnly);
    }

    void relayPolicy()
    {
        QVERIFY(IceServerConfig::fromConfiguration({{"iceTransportPolicy", "relay"}}).relayOnly);
    }
};

QTEST_MAIN(IceServerConfigTest)
#include "ice_server_config_test.moc"
