/*
 * Checks what the settings return from two sources: stored preferences, which hold the user's
 * choices, and a configuration that supplies the relay and ICE servers. Getters give defaults
 * until init has read the store, yet writes made before init are kept. The configuration is passed
 * as a function, so a change to it shows in the next call on the same service.
 */
#include "services/settings/settings_service.h"

#include "temp_preferences.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

#include "run_task.h"

using namespace nidora;

// Lets the enum travel in a QVariant, which the QTest data columns and QFETCH rely on.
Q_DECLARE_METATYPE(nidora::VideoQuality)

class TestSettingsService : public QObject
{
    Q_OBJECT

    AppConfig m_config = AppConfig::builtIn();

    SettingsService::ConfigSource config()
    {
        // The written return type matters: without it the lambda would return a copy instead of a
        // reference to m_config, and later changes would depend on that copy.
        return [this]() -> const AppConfig& { return m_config; };
    }

private Q_SLOTS:
    // Some tests change the configuration, so each one starts again from the built-in values.
    void init() { m_config = AppConfig::builtIn(); }

    void defaultsWithNothingStored()
    {
        TempPreferences prefs;
        SettingsService settings(prefs.source(), config());
        // Before init the defaults are served without touching the store.
        QCOMPARE(settings.videoQuality(), VideoQuality::high);
        runTask(settings.init());
        QCOMPARE(settings.videoQuality(), VideoQuality::high);
        QVERIFY(settings.cryAlertsEnabled());
        QVERIFY(settings.keepScreenOn());
    }

    void storedVideoQualityIsDecodedLeniently_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<VideoQuality>("expected");
        QTest::newRow("low") << QStringLiteral("low") << VideoQuality::low;
        QTest::newRow("medium") << QStringLiteral("medium") << VideoQuality::medium;
        // An unknown word falls back to the default, high, instead of failing.
        QTest::newRow("ultra") << QStringLiteral("ultra") << VideoQuality::high;
        // Matching is case-sensitive: "Low" isn't recognised as low and ends up as high.
        QTest::newRow("Low") << QStringLiteral("Low") << VideoQuality::high;
    }
    void storedVideoQualityIsDecodedLeniently()
    {
        QFETCH(QString, stored);
        QFETCH(VideoQuality, expected);
        TempPreferences prefs;
        // Written straight to the store before the service exists, as if left there by an earlier
        // run.
        prefs.store()->setString(QStringLiteral("video_quality"), stored);
        SettingsService settings(prefs.source(), config());
        runTask(settings.init());
        QCOMPARE(settings.videoQuality(), expected);
    }

    void writesBeforeInitLandAndSurviveARestart()
    {
        TempPreferences prefs;
        {
            // The inner scope destroys the first service before the store is reopened, so the
            // second one can't get its values from it.
            SettingsService settings(prefs.source(), config());
            QSignalSpy changed(&settings, &SettingsService::changed);
            runTask(settings.setCryAlertsEnabled(false));
            runTask(settings.setKeepScreenOn(false));
            QCOMPARE(changed.count(), 0); // the switches notify nobody
            runTask(settings.setVideoQuality(VideoQuality::low));
            // Still 1 after three writes: only the video quality emits changed.
            QCOMPARE(changed.count(), 1);
            QVERIFY(!settings.cryAlertsEnabled());
        }
        prefs.reopen();
        SettingsService restarted(prefs.source(), config());
        // The restarted service needs init to see the stored values; before it, the quality would
        // still be the default, high.
        runTask(restarted.init());
        QCOMPARE(restarted.videoQuality(), VideoQuality::low);
        QVERIFY(!restarted.cryAlertsEnabled());
        QVERIFY(!restarted.keepScreenOn());
        // The quality is stored as a lower-case word, the same form that the decoding test reads.
        QCOMPARE(prefs.store()->getString(QStringLiteral("video_quality")), std::optional<QString>(QStringLiteral("low")));
    }

    void iceServersFollowTheConfiguredHosts()
    {
        TempPreferences prefs;
        SettingsService settings(prefs.source(), config());
        // With the built-in configuration there are no hosts and so no entries. The same service
        // is used below, which shows that the list is built anew on each call.
        QCOMPARE(settings.iceServers(), QVariantList());

        m_config.turnHost = QStringLiteral("turn.example.test");
        // Three hosts are given on purpose: only the first two appear in the result below.
        m_config.stunHosts = {QStringLiteral("a.example.test"), QStringLiteral("b.example.test"),
                              QStringLiteral("c.example.test")};
        const QVariantList servers = settings.iceServers();
        // The order is fixed: the TURN entry, the public STUN hosts together in one entry, then
        // STUN on the TURN host itself.
        QCOMPARE(servers.size(), 3);
        const QVariantMap turn = servers[0].toMap();
        // Both transports share one entry and its login, with UDP listed before TCP.
        QCOMPARE(turn.value(QStringLiteral("urls")).toStringList(),
                 (QStringList{QStringLiteral("turn:turn.example.test:3478?transport=udp"),
                              QStringLiteral("turn:turn.example.test:3478?transport=tcp")}));
        QCOMPARE(turn.value(QStringLiteral("username")).toString(), QStringLiteral("relayclient"));
        QCOMPARE(turn.value(QStringLiteral("credential")).toString(), QStringLiteral("Qm7tRv2LxPa9HdNw4KcZe6YsUbJf"));
        QCOMPARE(servers[1].toMap().value(QStringLiteral("urls")).toStringList(),
                 (QStringList{QStringLiteral("stun:a.example.test:19302"), QStringLiteral("stun:b.example.test:19302")}));
        // The TURN host answers STUN on its own port, 3478, whereas the public hosts use 19302.
        QCOMPARE(servers[2].toMap().value(QStringLiteral("urls")).toStringList(),
                 QStringList{QStringLiteral("stun:turn.example.test:3478")});

        // Only public STUN configured: a single entry, nothing pointing at an unset TURN host.
        m_config.turnHost.clear();
        // Clearing the TURN host removes two entries, its own and the STUN one built from it, so 3
        // becomes 1.
        QCOMPARE(settings.iceServers().size(), 1);
    }

    void relayEndpointComesFromConfiguration()
    {
        TempPreferences prefs;
        m_config.relayUrl = QStringLiteral("https://relay.example.test/signal.php");
        m_config.relayToken = QStringLiteral("abc");
        SettingsService settings(prefs.source(), config());
        // The token is added to the configured address as a query parameter.
        QCOMPARE(settings.relayEndpoint(), QUrl(QStringLiteral("https://relay.example.test/signal.php?token=abc")));
    }
};

QTEST_GUILESS_MAIN(TestSettingsService)
#include "test_settings_service.moc"
