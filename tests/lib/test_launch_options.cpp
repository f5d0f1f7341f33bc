/*
 * Feeds command-line argument lists to LaunchOptions::parse() and checks the outcome: role, rooms,
 * relay address and media settings, or a LaunchUsageError for input it must refuse. Most of the
 * answers are plain fields, while desktopViewer() and effectiveRelayEndpoint() are worked out when
 * called, from the environment and the configuration. One slot sets the test runner variable, so
 * cleanup() clears it again before the next data row starts.
 */
#include "config/app_config.h"
#include "main/launch_options.h"
#include "platform/app_platform.h"

#include <QTest>
#include <QUrlQuery>

using namespace nidora;

class TestLaunchOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after every data row as well. A variable left set would make
    // desktopViewer() false at the start of the next row, where true may be expected.
    void cleanup() { qunsetenv(AppPlatform::testRunnerVariable); }

    void where_a_start_goes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("role"); // empty: none
        QTest::addColumn<QString>("pin");
        QTest::addColumn<bool>("desktopViewer");
        QTest::newRow("nothing") << QStringList{} << "" << "" << true;
        // The PIN alone makes the start a viewer, with no --role given. Spaces around it are
        // dropped, and the leading zero survives because a PIN is text, not a number.
        QTest::newRow("a PIN pairs a viewer") << QStringList{"--pin", " 012345 "} << "parent" << "012345" << true;
        // The words on the command line differ from the names of the roles: "viewer" gives parent
        // and "camera" gives baby.
        QTest::newRow("viewer") << QStringList{"--role", "viewer"} << "parent" << "" << true;
        // A desktop asked to be a camera station acts as a phone for this run.
        QTest::newRow("camera") << QStringList{"--role", "camera"} << "baby" << "" << false;
        QTest::newRow("camera keeping a room") << QStringList{"--role", "camera", "--pin", "654321"} << "baby" << "654321"
                                               << false;
    }

    void where_a_start_goes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, role);
        QFETCH(QString, pin);
        QFETCH(bool, desktopViewer);
        const LaunchOptions options = LaunchOptions::parse(arguments);
        // A missing role is turned into an empty string, as a missing PIN is on the next line, so
        // one text column can stand for both "none" and a value.
        QCOMPARE(options.role ? name(*options.role) : QString(), role);
        QCOMPARE(options.pin.value_or(QString()), pin);
        QCOMPARE(options.desktopViewer(), desktopViewer);
        // Under the test runner a desktop is never a desktop viewer.
        qputenv(AppPlatform::testRunnerVariable, "true");
        // The same options object answers differently once the variable is set, so the environment
        // is read at the call and not while parsing.
        QVERIFY(!options.desktopViewer());
    }

    // A viewer may watch several rooms at once and record the first one from the start.
    void a_viewer_of_several_rooms()
    {
        const LaunchOptions options =
            LaunchOptions::parse({"--pin", "111111", "--pin", " 222222", "--pin", "333333", "--record", "/tmp/night"});
        QCOMPARE(options.role, std::optional(DeviceRole::parent));
        QCOMPARE(options.pin, std::optional<QString>("111111"));
        // The first PIN goes to pin and the rest follow in the order given, each trimmed: "
        // 222222" becomes "222222".
        QCOMPARE(options.otherPins, QStringList({"222222", "333333"}));
        QCOMPARE(options.recordFolder, QStringLiteral("/tmp/night"));
        QVERIFY(LaunchOptions::parse({"--pin", "111111"}).otherPins.isEmpty());
    }

    // --relay without a token gets the configured one; a token in the URL is kept.
    void relay_endpoint_data()
    {
        QTest::addColumn<QString>("relay");
        QTest::addColumn<QString>("token");
        // The expected token is read from the configuration rather than written out, so the row
        // holds whatever value is configured.
        QTest::newRow("configured token") << "http://127.0.0.1:9000/signal.php" << AppConfig::current().relayToken;
        QTest::newRow("own token") << "https://relay.test/signal.php?token=abc" << "abc";
    }

    void relay_endpoint()
    {
        QFETCH(QString, relay);
        QFETCH(QString, token);
        const LaunchOptions options = LaunchOptions::parse({QStringLiteral("--relay"), relay});
        const QUrl endpoint = options.effectiveRelayEndpoint();
        // Adding a token must leave the rest of the address alone, so host and path are compared
        // separately from the query.
        QCOMPARE(endpoint.host(), QUrl(relay).host());
        QCOMPARE(endpoint.path(), QStringLiteral("/signal.php"));
        QCOMPARE(QUrlQuery(endpoint).queryItemValue(QStringLiteral("token")), token);
        // Without --relay: the configured endpoint.
        QCOMPARE(LaunchOptions::parse({}).effectiveRelayEndpoint(), AppConfig::current().relayEndpoint());
    }

    void media_options()
    {
        const LaunchOptions defaults = LaunchOptions::parse({});
        // The settings of a start without arguments, so that the second half shows each option
        // really changing something.
        QCOMPARE(defaults.media.captureSource, media::MediaEngineOptions::CaptureSource::Devices);
        QVERIFY(defaults.media.playRemoteAudio);
        QVERIFY(defaults.media.iceLocalAddresses.isEmpty());

        const LaunchOptions options = LaunchOptions::parse({"--source", "test", "--ice-address", "127.0.0.1", "--ice-address",
                                                            "::1", "--no-sound-output", "--screenshot", "/tmp/w.png"});
        QCOMPARE(options.media.captureSource, media::MediaEngineOptions::CaptureSource::TestPattern);
        // --ice-address may be repeated and collects its values in order, IPv4 and IPv6 alike.
        QCOMPARE(options.media.iceLocalAddresses, QStringList({"127.0.0.1", "::1"}));
        QVERIFY(!options.media.playRemoteAudio);
        QCOMPARE(options.screenshotPath, QStringLiteral("/tmp/w.png"));
    }

    void refuses_what_it_does_not_understand_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("source") << QStringList{"--source", "webcam"};
        QTest::newRow("PIN of 7 digits") << QStringList{"--pin", "1234567"};
        // Parses as a URL, but its host is empty: three slashes leave nothing between the scheme
        // and the path.
        QTest::newRow("relay without host") << QStringList{"--relay", "http:///signal.php"};
        QTest::newRow("option without value") << QStringList{"--pin"};
        // The first PIN is good and the second has five digits, so checking only the first would
        // let this through.
        QTest::newRow("a second PIN that is not one") << QStringList{"--pin", "123456", "--pin", "12345"};
        // Three rooms are accepted above, five are too many.
        QTest::newRow("five rooms") << QStringList{"--pin", "111111", "--pin", "222222", "--pin", "333333", "--pin", "444444",
                                                   "--pin", "555555"};
        // Two rooms are fine for a viewer; the camera role is what makes this wrong.
        QTest::newRow("a station in two rooms") << QStringList{"--role", "camera", "--pin", "111111", "--pin", "222222"};
        QTest::newRow("recording without a room") << QStringList{"--record", "/tmp/night"};
        // Differs from an accepted recording only in its role: there is a room here, but a camera
        // station does not record.
        QTest::newRow("a station recording") << QStringList{"--role", "camera", "--pin", "111111", "--record", "/tmp/x"};
    }

    void refuses_what_it_does_not_understand()
    {
        QFETCH(QStringList, arguments);
        // Only a LaunchUsageError counts: an exception of another type, or none, fails the row.
        QVERIFY_THROWS_EXCEPTION(LaunchUsageError, LaunchOptions::parse(arguments));
    }
};

QTEST_MAIN(TestLaunchOptions)
#include "test_launch_options.moc"
