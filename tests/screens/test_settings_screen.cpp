/*
 * Opens the settings screen from role selection and checks its default values, that each change
 * reaches SettingsService, and that the links lead to the right pages. The cases share one stored
 * set of preferences and run in the order they are declared, so the defaults have to be checked
 * before the case that changes them. Links are caught by a recorder registered as the handler for
 * https, so no browser opens.
 */
#include "screen_test.h"

#include "models/video_quality.h"

#include <QDesktopServices>

using namespace nidora;

namespace {

// Takes the pages the settings screen opens instead of a browser.
class LinkRecorder : public QObject
{
    Q_OBJECT
public:
    // Kept in the order of the clicks, which lets the links case match each address by its index.
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices calls this by the name given in initTestCase, so it must remain a slot
    // called "open" that takes a QUrl. Renaming it would still compile.
    void open(const QUrl& url) { opened << url; }
};

} // namespace

class TestSettingsScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        ScreenTest::setUpProcess();
        // Only https addresses come here; a link with another scheme would go to the system's own
        // handler.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_links, "open");
    }

    // Qt keeps a plain pointer to the recorder, so the handler is removed while m_links still
    // exists.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    // Runs first: nothing has been stored yet.
    void first_run_shows_the_defaults_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("texts");
        // The version macro has to expand to a string literal, because the compiler joins it to
        // the text before it.
        QTest::newRow("en") << "en"
                            << QStringList{"Settings", "Monitoring", "About", "Low", "Medium", "High", "Version " NIDORA_VERSION_TEXT_FOR_TESTS,
                                           "Connection-lost alarm", "When Armed, sound an alarm if a camera stays unreachable",
                                           "Let in every viewer with the PIN"};
        QTest::newRow("sk") << "sk"
                            << QStringList{"Nastavenia", "Monitorovanie", "O aplikácii", "Nízka", "Stredná", "Vysoká",
                                           "Verzia " NIDORA_VERSION_TEXT_FOR_TESTS, "Alarm pri strate spojenia",
                                           "V režime Armed spustiť alarm, ak kamera zostane nedostupná", "Pustiť každého diváka s PIN"};
    }

    void first_run_shows_the_defaults()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, texts);
        // This case only looks and changes no setting, so the second language row still finds the
        // defaults.
        ScreenTest screen(language);
        QVERIFY(screen.load());
        QVERIFY(screen.click("settingsButton"));
        QVERIFY(screen.waitForScreen("settingsScreen"));

        QCOMPARE(screen.text("pageTitle"), texts[0]);
        QCOMPARE(screen.text("monitoringHeading"), texts[1]);
        QCOMPARE(screen.text("aboutHeading"), texts[2]);
        QCOMPARE(screen.text("segment_low"), texts[3]);
        QCOMPARE(screen.text("segment_medium"), texts[4]);
        QCOMPARE(screen.text("segment_high"), texts[5]);
        QCOMPARE(screen.text("versionText"), texts[6]);
        // The defaults are three switches on, letting in any viewer off, and high video quality.
        QVERIFY(screen.item("keepScreenOnSwitch")->property("checked").toBool());
        QVERIFY(screen.item("securityAlertsSwitch")->property("checked").toBool());
        QVERIFY(screen.item("connectionLostAlarmSwitch")->property("checked").toBool());
        QCOMPARE(screen.item("connectionLostAlarm")->property("title").toString(), texts[7]);
        QCOMPARE(screen.item("connectionLostAlarm")->property("subtitle").toString(), texts[8]);
        // A station asks about each new viewer unless a person chose otherwise.
        QCOMPARE(screen.item("allowAnyViewerWithPin")->property("title").toString(), texts[9]);
        QVERIFY(!screen.item("allowAnyViewerWithPinSwitch")->property("checked").toBool());
        QVERIFY(screen.item("segment_high")->property("isSelected").toBool());
        QVERIFY(!screen.item("segment_low")->property("isSelected").toBool());
        QVERIFY(!screen.saveScreenshot("settings").isEmpty());
    }

    void each_change_is_stored_at_once()
    {
        // The checks read the service directly, so they show that a change got past the screen.
        SettingsService& settings = SettingsService::instance();
        {
            ScreenTest screen(QStringLiteral("en"));
            QVERIFY(screen.load());
            QVERIFY(screen.click("settingsButton"));
            QVERIFY(screen.waitForScreen("settingsScreen"));

            QVERIFY(screen.click("segment_low"));
            QVERIFY(screen.item("segment_low")->property("isSelected").toBool());
            QVERIFY(!screen.item("segment_high")->property("isSelected").toBool());
            // The segment changes on the click itself, but the setting is saved asynchronously, so
            // the service is polled. The switches below follow the same pattern.
            QVERIFY(screen.waitFor([&] { return settings.videoQuality() == VideoQuality::low; }));

            QVERIFY(screen.click("securityAlertsSwitch"));
            QVERIFY(!screen.item("securityAlertsSwitch")->property("checked").toBool());
            // The switch named for security alerts is the one behind cryAlertsEnabled() in the
            // service.
            QVERIFY(screen.waitFor([&] { return !settings.cryAlertsEnabled(); }));
            // Tapping the row (not only the switch) flips it too.
            QVERIFY(screen.click("keepScreenOn"));
            QVERIFY(!screen.item("keepScreenOnSwitch")->property("checked").toBool());
            QVERIFY(screen.waitFor([&] { return !settings.keepScreenOn(); }));
            QVERIFY(screen.click("connectionLostAlarmSwitch"));
            QVERIFY(!screen.item("connectionLostAlarmSwitch")->property("checked").toBool());
            QVERIFY(screen.waitFor([&] { return !settings.connectionLostAlarmEnabled(); }));
            // The row can lie below the visible part of the page, and a click needs it in view.
            QVERIFY(screen.scrollTo("allowAnyViewerWithPinSwitch"));
            QVERIFY(screen.click("allowAnyViewerWithPinSwitch"));
            QVERIFY(screen.item("allowAnyViewerWithPinSwitch")->property("checked").toBool());
            QVERIFY(screen.waitFor([&] { return settings.allowAnyViewerWithPin(); }));
            // Looks at two earlier settings again, to show that the later saves did not put them
            // back.
            QVERIFY(settings.keepScreenOn() == false && settings.cryAlertsEnabled() == false);
        }
        // A new screen reads what was stored.
        ScreenTest screen(QStringLiteral("en"));
        // The first screen was destroyed at the end of the inner scope, so these values cannot be
        // left over from its controls.
        QVERIFY(screen.load());
        QVERIFY(screen.click("settingsButton"));
        QVERIFY(screen.waitForScreen("settingsScreen"));
        QVERIFY(screen.item("segment_low")->property("isSelected").toBool());
        QVERIFY(!screen.item("keepScreenOnSwitch")->property("checked").toBool());
        QVERIFY(!screen.item("securityAlertsSwitch")->property("checked").toBool());
        QVERIFY(!screen.item("connectionLostAlarmSwitch")->property("checked").toBool());
        QVERIFY(screen.item("allowAnyViewerWithPinSwitch")->property("checked").toBool());
    }

    void links_open_the_product_pages()
    {
        ScreenTest screen(QStringLiteral("en"));
        QVERIFY(screen.load());
        QVERIFY(screen.click("settingsButton"));
        QVERIFY(screen.waitForScreen("settingsScreen"));
        // Drops addresses recorded earlier, so the count of 3 and the indexes below belong to this
        // case alone.
        m_links.opened.clear();
        QVERIFY(screen.click("privacyLink"));
        QVERIFY(screen.click("termsLink"));
        QVERIFY(screen.scrollTo("supportLink"));
        QVERIFY(screen.click("supportLink"));
        QCOMPARE(m_links.opened.size(), 3);
        QCOMPARE(m_links.opened[0].path(), QStringLiteral("/privacy/"));
        QCOMPARE(m_links.opened[1].path(), QStringLiteral("/terms/"));
        QCOMPARE(m_links.opened[2].path(), QStringLiteral("/support/"));
        // The host is compared with the site address configured for the build, while the paths
        // above are fixed.
        QCOMPARE(m_links.opened[0].host(), QUrl(QStringLiteral(NIDORA_SITE_URL_FOR_TESTS)).host());

        QVERIFY(screen.click("backButton"));
        QVERIFY(screen.waitForScreen("roleSelectionScreen"));
    }

private:
    // Must outlive its registration as URL handler, which lasts from initTestCase to
    // cleanupTestCase.
    LinkRecorder m_links;
};

QTEST_MAIN(TestSettingsScreen)
#include "test_settings_screen.moc"
