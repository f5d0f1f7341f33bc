/*
 * Drives the pairing screen in a test window against a relay process and live camera stations, and
 * checks what a person sees and what the app keeps afterwards. The relay and two stations start
 * once and are shared by the cases, while a case that needs a window builds its own ScreenTest on
 * top of them. Launch options, preferences, the last room and the event log are process-wide, so a
 * case prepares them before it opens its screen. A typical case opens pairing, types or clicks,
 * waits for a message or the next screen, then compares texts, camera count and remembered room.
 */
#include "screen_test.h"

#include "live_device.h"
#include "relay_process.h"
#include "run_task.h"
#include "platform/default_preference_store.h"
#include "platform/preference_update.h"
#include "services/security/event_log_service.h"
#include "services/settings/preference_keys.h"
#include "services/webrtc/webrtc_controller.h"

#include <QTcpServer>

using namespace nidora;

namespace {

// Six digits no station ever used: a room the relay creates empty when a viewer joins it.
QString emptyRoom(int n)
{
    // The argument has to be a single digit to make a six-digit PIN: 8 gives "900008", while 10
    // would give seven digits. The cases use 1 to 4, 7 and 8.
    return QStringLiteral("90000%1").arg(n);
}

// A loopback URL where no relay listens.
QUrl unreachableRelay()
{
    // Port 0 lets the system pick a free port. Listening and closing again yields a port number
    // that was free a moment ago, so a connection to it is refused quickly instead of hanging.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // The port is read while the server still listens, because serverPort() returns 0 after
    // close().
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/signal.php?token=x").arg(port));
}

// What a viewer remembered of the room it joined last, as stored; the service reloads it.
void rememberRoom(std::optional<QString> label, const QString& pin, std::optional<QDateTime> savedAt)
{
    // The changes are gathered in one update and applied together, so the service reloads a
    // complete record.
    PreferenceUpdate update;
    update.setString(QLatin1String(prefkeys::lastRoomPin), pin);
    // A missing label is removed, not skipped; otherwise a label stored earlier would pair up with
    // the new PIN.
    if (label)
        update.setString(QLatin1String(prefkeys::lastRoomLabel), *label);
    else
        update.remove(QLatin1String(prefkeys::lastRoomLabel));
    // The time is stored as milliseconds since the epoch, and an absent one is removed for the
    // same reason as the label.
    if (savedAt)
        update.setInt(QLatin1String(prefkeys::lastRoomAtMs), savedAt->toMSecsSinceEpoch());
    else
        update.remove(QLatin1String(prefkeys::lastRoomAtMs));
    defaultPreferenceStore()->apply(update);
    // This has to follow apply(): the screen asks the service, and the service sees values written
    // straight to the store only when it loads them again.
    runTask(LastRoomService::instance().init());
}

} // namespace

// Qt Test runs initTestCase once, then init and cleanup around each data row of each case, and
// cleanupTestCase at the end. A slot named like a case plus "_data" supplies its rows.
class TestPairingScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        ScreenTest::setUpProcess();
        // The relay comes first because both stations are given its endpoint when they are built.
        m_relay = std::make_unique<RelayProcess>(QStringList{QStringLiteral("--guess-exempt-loopback")});
        LaunchOptions& launch = LaunchOptions::current();
        launch.media = loopbackMediaOptions();
        // This line must stay after the assignment of launch.media, which replaces the whole set
        // of options and would undo it. The test pattern lets the stations send a picture without
        // a physical camera.
        launch.media.captureSource = media::MediaEngineOptions::CaptureSource::TestPattern;
        m_station = std::make_unique<LiveDevice>(DeviceRole::baby, m_relay->endpoint());
        runTask(m_station->controller->initRenderers());
        runTask(m_station->controller->startSession());
        // A station that got no PIN yields an empty string here, so the size check reports it
        // without reading an empty optional.
        m_stationPin = m_station->controller->pin().value_or(QString());
        // A failure here makes Qt Test skip the cases, which could not join a station without its
        // PIN. cleanupTestCase still runs, and resetting a pointer that was never filled does
        // nothing.
        QCOMPARE(m_stationPin.size(), 6);
        // The second station gives connects_and_remembers_the_room a different PIN that really
        // answers, since the same PIN would be refused as already connected.
        m_secondStation = std::make_unique<LiveDevice>(DeviceRole::baby, m_relay->endpoint());
        runTask(m_secondStation->controller->initRenderers());
        runTask(m_secondStation->controller->startSession());
    }

    void init()
    {
        // unreachable_relay swaps this endpoint for a dead one, so it is put back before each row.
        LaunchOptions::current().relayEndpoint = m_relay->endpoint();
        // A successful join saves its room. Without this, the next viewer form would open with a
        // rejoin block.
        runTask(LastRoomService::instance().clear());
    }

    // Qt Test calls this after a failed row too, so the mobile mode of camera_form cannot leak
    // into the next case.
    void cleanup() { ScreenTest::setMobileMode(false); }

    void cleanupTestCase()
    {
        // The stations go before the relay they are connected to, the reverse of the order in
        // which they were built.
        m_secondStation.reset();
        m_station.reset();
        m_relay.reset();
    }

    void viewer_form_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("texts");
        // The texts are read by position: title, explanation, name label, name placeholder,
        // button, and the message for a short PIN.
        QTest::newRow("en") << "en"
                            << QStringList{"Connect with PIN",
                                           "Type the 6-digit PIN shown on the camera. You can add up to 4 cameras.",
                                           "Camera name (optional)", "Front door / garage", "Connect", "PIN must be 6 digits."};
        QTest::newRow("sk") << "sk"
                            << QStringList{"Pripojenie PIN-om", "Zadaj 6-miestny PIN z kamery. Môžeš pridať až 4 kamery.",
                                           "Názov kamery (voliteľné)", "Vchod / garáž", "Pripojiť sa", "PIN musí mať 6 číslic."};
    }

    // Letters are dropped as they are typed, a seventh digit too; five digits cannot be sent.
    void viewer_form()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, texts);
        ScreenTest screen(language);
        QVERIFY(screen.openPairing());

        QCOMPARE(screen.text("pageTitle"), texts[0]);
        QCOMPARE(screen.text("explanation"), texts[1]);
        QCOMPARE(screen.item("nameField")->property("label").toString(), texts[2]);
        QCOMPARE(screen.text("nameInput").isEmpty(), true);
        QCOMPARE(screen.item("nameInput")->property("placeholderText").toString(), texts[3]);
        QCOMPARE(screen.item("pinInput")->property("placeholderText").toString(), QStringLiteral("••••••"));
        QCOMPARE(screen.text("mainButton"), texts[4]);
        QVERIFY(!screen.isShown("rejoinBlock"));
        QVERIFY(!screen.isShown("pinNote"));
        // The button is enabled even with an empty PIN field; the length is checked on the click,
        // which then explains the problem.
        QVERIFY(screen.isEnabled("mainButton"));
        QVERIFY(!screen.saveScreenshot("pairing_viewer").isEmpty());

        // The two letters and the dash are dropped, so "1a2b3-45" leaves "12345", one digit short
        // of a PIN.
        QVERIFY(screen.type("pinInput", QStringLiteral("1a2b3-45")));
        QCOMPARE(screen.text("pinInput"), QStringLiteral("12345"));
        QVERIFY(screen.click("mainButton"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("errorText"); }));
        QCOMPARE(screen.text("errorText"), texts[5]);
        // The short PIN is turned down before a camera is created, so there is nothing to clean
        // up.
        QCOMPARE(screen.session()->cameraCount(), 0);
        QVERIFY(screen.isEnabled("mainButton"));
        QVERIFY(!screen.saveScreenshot("pairing_pin_too_short").isEmpty());

        // The typed text goes after the five digits already there: 6 completes "123456", and 7 and
        // 8 no longer fit.
        QVERIFY(screen.type("pinInput", QStringLiteral("678")));
        QCOMPARE(screen.text("pinInput"), QStringLiteral("123456"));
    }

    void connects_and_remembers_the_room()
    {
        ScreenTest screen(QStringLiteral("en"));
        QVERIFY(screen.openPairing());
        QVERIFY(screen.type("pinInput", m_stationPin));
        // The spaces around the name are there to be trimmed: both the controller and the
        // remembered label must read "Nursery".
        QVERIFY(screen.type("nameInput", QStringLiteral("  Nursery ")));
        QVERIFY(screen.click("mainButton"));

        // Pairing replaces itself with the viewer: going back skips it.
        QVERIFY(screen.waitForScreen("viewerScreen", 20000));
        // The two pages are role selection and the viewer. A pairing page left underneath would
        // make it three.
        QCOMPARE(screen.stackDepth(), 2);
        QCOMPARE(screen.session()->cameraCount(), 1);
        WebRtcController* camera = screen.session()->provider().parentCams().constFirst();
        // Comparing against an optional makes a missing PIN an ordinary mismatch, with no need to
        // unwrap it first.
        QCOMPARE(camera->pin(), std::optional(m_stationPin));
        QCOMPARE(camera->displayName(), std::optional(QStringLiteral("Nursery")));
        QCOMPARE(LastRoomService::instance().pin(), std::optional(m_stationPin));
        QCOMPARE(LastRoomService::instance().label(), std::optional(QStringLiteral("Nursery")));

        // The viewer's add-camera form returns to the viewer once the next camera joins.
        QVERIFY(QMetaObject::invokeMethod(screen.root(), "openPairing", Q_ARG(QVariant, true)));
        QVERIFY(screen.waitForScreen("pairingScreen"));
        // Here pairing lies on top of the viewer, so the depth is 3. It drops back to 2 after the
        // join, which shows that the form was removed and no second viewer was pushed.
        QCOMPARE(screen.stackDepth(), 3);
        const QString secondPin = m_secondStation->controller->pin().value_or(QString());
        QVERIFY(screen.type("pinInput", secondPin));
        QVERIFY(screen.click("mainButton"));
        QVERIFY(screen.waitForScreen("viewerScreen", 20000));
        QCOMPARE(screen.stackDepth(), 2);
        QCOMPARE(screen.session()->cameraCount(), 2);
        QCOMPARE(LastRoomService::instance().pin(), std::optional(secondPin));
        // The name field was left empty this time. The label has to be gone, or the second PIN
        // would be offered under the first camera's name.
        QVERIFY(!LastRoomService::instance().label().has_value());
    }

    void a_pin_without_a_camera_fails_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        // The %1 stays in the row and is filled with the PIN when the message is compared.
        QTest::newRow("en") << "en" << "No camera answered on PIN %1. Check the PIN shown on the camera.";
        QTest::newRow("sk") << "sk" << "Na PIN %1 neodpovedala žiadna kamera. Skontroluj PIN zobrazený na kamere.";
    }
    // A mistyped PIN: a clear message on the pairing screen, no camera kept, the room not
    // remembered and nothing in the history claiming a connection.
    void a_pin_without_a_camera_fails()
    {
        QFETCH(QString, language);
        QFETCH(QString, message);
        // The log is shared by the whole process, so events from earlier cases would break the
        // check for an empty history below.
        runTask(EventLogService::instance().clear());
        ScreenTest screen(language);
        QVERIFY(screen.openPairing());
        // The model is looked up inside the current screen, so this works only after pairing has
        // opened.
        QObject* model = screen.currentScreen()->findChild<QObject*>(QStringLiteral("pairingModel"));
        QVERIFY(model);
        // Sets the wait for a station to 1.5 seconds, before the click that starts it. The error
        // then has ample time to appear within the 20 seconds allowed below.
        model->setProperty("stationWaitMs", 1500);
        QVERIFY(screen.type("pinInput", emptyRoom(8)));
        QVERIFY(screen.click("mainButton"));

        QVERIFY(screen.waitFor([&] { return screen.isShown("errorText"); }, 20000));
        QCOMPARE(screen.text("errorText"), message.arg(emptyRoom(8)));
        // The button is waited for separately, because the message may show before the failed
        // attempt is fully wound up. The camera count is read only after that.
        QVERIFY(screen.waitFor([&] { return screen.isEnabled("mainButton"); }));
        QCOMPARE(screen.currentScreenName(), QStringLiteral("pairingScreen"));
        QCOMPARE(screen.session()->cameraCount(), 0);
        QVERIFY(!LastRoomService::instance().pin().has_value());
        QVERIFY(EventLogService::instance().events().isEmpty());
        QVERIFY(!screen.saveScreenshot("pairing_no_camera_on_pin").isEmpty());
    }

    // Pairing by keyboard alone: the PIN field has focus as the screen opens, Tab moves on (the
    // button shows its focus ring), Enter connects; Esc goes back a page.
    void pairing_by_keyboard()
    {
        ScreenTest screen(QStringLiteral("en"));
        // Going through the role selection page by hand puts a page beneath pairing for Esc to
        // return to.
        QVERIFY(screen.load());
        QVERIFY(screen.click("viewerCard"));
        QVERIFY(screen.waitForScreen("pairingScreen"));
        QVERIFY(screen.waitFor([&] { return screen.item("pinInput")->hasActiveFocus(); }));
        // Checks that the ring exists before the next line uses the pointer, so a renamed item
        // fails the test instead of crashing it.
        QVERIFY(screen.item("mainButton")->findChild<QQuickItem*>(QStringLiteral("focusRing")));
        QVERIFY(!screen.item("mainButton")->findChild<QQuickItem*>(QStringLiteral("focusRing"))->isVisible());

        QTest::keyClick(screen.window(), Qt::Key_Escape);
        QVERIFY(screen.waitForScreen("roleSelectionScreen"));
        QVERIFY(screen.click("viewerCard"));
        QVERIFY(screen.waitForScreen("pairingScreen"));
        // Focus is checked again on the second opening, since the digits below are sent to the
        // window and land in whatever has focus.
        QVERIFY(screen.waitFor([&] { return screen.item("pinInput")->hasActiveFocus(); }));
        for (const QChar digit : std::as_const(m_stationPin))
            QTest::keyClick(screen.window(), digit.toLatin1());
        QCOMPARE(screen.text("pinInput"), m_stationPin);
        QTest::keyClick(screen.window(), Qt::Key_Tab);
        QVERIFY(screen.item("nameInput")->hasActiveFocus());
        QTest::keyClick(screen.window(), Qt::Key_Tab);
        QVERIFY(screen.item("mainButton")->hasActiveFocus());
        QVERIFY(screen.waitFor([&] { return screen.item("mainButton")->findChild<QQuickItem*>(QStringLiteral("focusRing"))->isVisible(); }));
        QVERIFY(!screen.saveScreenshot("pairing_focus_ring").isEmpty());
        // Steps back from the button to the name field, so that Enter is pressed in a text field
        // and has to submit the form from there. Qt::Key_Enter is the keypad key; the main one is
        // Qt::Key_Return.
        QTest::keyClick(screen.window(), Qt::Key_Backtab);
        QTest::keyClick(screen.window(), Qt::Key_Enter);
        QVERIFY(screen.waitForScreen("viewerScreen", 20000));
        QCOMPARE(screen.session()->cameraCount(), 1);
    }

    void adding_a_camera_twice_or_a_fifth_is_refused_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("texts");
        // The order is title, button, message for a camera already connected, and message for a
        // full set of four.
        QTest::newRow("en") << "en"
                            << QStringList{"Add another camera", "Add camera",
                                           "This camera is already connected. Enter a different PIN.",
                                           "You already have 4 cameras. Remove one to add another."};
        QTest::newRow("sk") << "sk"
                            << QStringList{"Pridať ďalšiu kameru", "Pridať kameru", "Táto kamera je už pripojená. Zadaj iný PIN.",
                                           "Už máš 4 kamery. Pred pridaním ďalšej jednu odober."};
    }

    void adding_a_camera_twice_or_a_fifth_is_refused()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, texts);
        // A room is saved on purpose: without one, a hidden rejoin block further down would prove
        // nothing.
        runTask(LastRoomService::instance().save(QStringLiteral("Nursery"), m_stationPin));
        ScreenTest screen(language);
        QVERIFY(screen.load());
        SessionProvider& provider = screen.session()->provider();
        runTask(provider.selectRole(DeviceRole::parent));
        // Cameras added directly through the provider count at once although no station answers in
        // these rooms, which fills the places without starting four stations.
        runTask(provider.addParentCam(emptyRoom(1)));

        QVERIFY(QMetaObject::invokeMethod(screen.root(), "openPairing", Q_ARG(QVariant, true)));
        QVERIFY(screen.waitForScreen("pairingScreen"));
        QCOMPARE(screen.text("pageTitle"), texts[0]);
        QCOMPARE(screen.text("mainButton"), texts[1]);
        // The add-camera form offers no rejoin, even with a remembered room.
        QVERIFY(!screen.isShown("rejoinBlock"));

        QVERIFY(screen.type("pinInput", emptyRoom(1)));
        QVERIFY(screen.click("mainButton"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("errorText"); }));
        QCOMPARE(screen.text("errorText"), texts[2]);
        QCOMPARE(screen.session()->cameraCount(), 1);
        QVERIFY(!screen.saveScreenshot("pairing_add_camera_duplicate").isEmpty());

        // Rooms 2 to 4 join the one added above: 1 + 3 = 4, the limit.
        for (int n = 2; n <= 4; ++n)
            runTask(provider.addParentCam(emptyRoom(n)));
        QCOMPARE(screen.session()->cameraCount(), 4);
        // The refused PIN is still in the field, so six backspaces clear its six digits first;
        // otherwise the length limit would drop the new ones. The new PIN belongs to a live
        // station that is not connected yet, so only the limit of four can refuse it.
        QVERIFY(screen.type("pinInput", QStringLiteral("\b\b\b\b\b\b") + m_stationPin));
        QCOMPARE(screen.text("pinInput"), m_stationPin);
        QVERIFY(screen.click("mainButton"));
        // Waits for the new wording, not just for a visible error, because the duplicate message
        // from the previous attempt may still be showing.
        QVERIFY(screen.waitFor([&] { return screen.text("errorText") == texts[3]; }));
        QCOMPARE(screen.session()->cameraCount(), 4);
        QVERIFY(screen.isEnabled("mainButton"));
    }

    void unreachable_relay_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        QTest::newRow("en") << "en" << "Couldn’t start the connection. Check the internet and try again.\nThe relay server cannot be reached.";
        QTest::newRow("sk") << "sk" << "Nepodarilo sa spustiť spojenie. Skontroluj internet a skús znova.\nServer sa nedá zastihnúť.";
    }

    // A relay that does not answer: the connection message with the reason in the screen's
    // language, and the camera
    // that could not join does not linger (a second try meets the same message).
    void unreachable_relay()
    {
        QFETCH(QString, language);
        QFETCH(QString, message);
        // Set before the screen is created, so its session starts with the dead address. init()
        // restores the real one for the next row.
        LaunchOptions::current().relayEndpoint = unreachableRelay();
        ScreenTest screen(language);
        QVERIFY(screen.openPairing());
        QVERIFY(screen.type("pinInput", QStringLiteral("123456")));
        for (int attempt = 0; attempt < 2; ++attempt) {
            QVERIFY(screen.click("mainButton"));
            // On the second pass the first error may still be visible, so the button must also
            // have stopped being busy before the text is read.
            QVERIFY(screen.waitFor([&] { return !screen.item("mainButton")->property("busy").toBool()
                                                && screen.isShown("errorText"); },
                                   30000));
            // The system's own "Connection refused" is worded by the catalogue, in either language.
            QCOMPARE(screen.text("errorText"), message);
            // A camera left over from the first try would make the second one fail as a duplicate,
            // with a different message.
            QCOMPARE(screen.session()->cameraCount(), 0);
            QCOMPARE(screen.currentScreenName(), QStringLiteral("pairingScreen"));
        }
        QVERIFY(!screen.saveScreenshot("pairing_relay_unreachable").isEmpty());
    }

    void rejoin_block_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("texts");
        // The %1 takes the last two digits of the PIN. The date is spelled out in each language's
        // format and must match the moment stored by the case.
        QTest::newRow("en") << "en" << QStringList{"Rejoin Nursery", "PIN ending %1 · saved Dec 14 21:05", "Forget saved room",
                                                   "Or enter a new PIN"};
        QTest::newRow("sk") << "sk" << QStringList{"Znova pripojiť Nursery", "PIN končí %1 · uložené 14. 12. 21:05",
                                                   "Zabudnúť uloženú izbu", "Alebo zadaj nový PIN"};
    }

    // The remembered room is offered with its name and when it was saved; one tap joins it.
    void rejoin_block()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, texts);
        // A QDateTime built from a date and a time is in local time, so the expected 21:05 holds
        // in whatever time zone the test runs.
        rememberRoom(QStringLiteral("Nursery"), m_stationPin, QDateTime(QDate(2026, 12, 14), QTime(21, 5)));
        ScreenTest screen(language);
        QVERIFY(screen.openPairing());

        QVERIFY(screen.isShown("rejoinBlock"));
        QCOMPARE(screen.text("rejoinTitle"), texts[0]);
        // For a PIN of 123456 this expects "PIN ending 56"; the screen shows just the end of the
        // PIN.
        QCOMPARE(screen.text("rejoinDetails"), texts[1].arg(m_stationPin.right(2)));
        QCOMPARE(screen.text("forgetButton"), texts[2]);
        QVERIFY(screen.isEnabled("rejoinButton"));
        QVERIFY(!screen.saveScreenshot("pairing_rejoin").isEmpty());

        QVERIFY(screen.click("rejoinButton"));
        // Checked without waiting: both buttons have to be off by the time the click returns, so a
        // second tap cannot start another join or forget the room midway.
        QVERIFY(!screen.isEnabled("rejoinButton"));
        QVERIFY(!screen.isEnabled("forgetButton"));
        QVERIFY(screen.waitForScreen("viewerScreen", 20000));
        QCOMPARE(screen.session()->cameraCount(), 1);
        WebRtcController* camera = screen.session()->provider().parentCams().constFirst();
        QCOMPARE(camera->pin(), std::optional(m_stationPin));
        // Nothing was typed here, so the name can only have come from the remembered label.
        QCOMPARE(camera->displayName(), std::optional(QStringLiteral("Nursery")));
    }

    void rejoin_of_an_offline_camera_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("en") << "en" << "Rejoin Camera 1" << "Could not rejoin - camera may be offline. Enter a new PIN.";
        QTest::newRow("sk") << "sk" << "Znova pripojiť Kamera 1"
                            << "Nepodarilo sa znova pripojiť - kamera môže byť offline. Zadaj nový PIN.";
    }

    // A room without its camera station: the rejoin message, the block stays, no camera lingers.
    // A room without a saved time shows the first line only, and an unnamed one is camera 1.
    void rejoin_of_an_offline_camera()
    {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QString, message);
        // With no label and no time, the title must fall back to the numbered camera name and the
        // details line must disappear.
        rememberRoom(std::nullopt, emptyRoom(7), std::nullopt);
        ScreenTest screen(language);
        QVERIFY(screen.openPairing());
        QCOMPARE(screen.text("rejoinTitle"), title);
        QVERIFY(!screen.isShown("rejoinDetails"));
        QObject* model = screen.currentScreen()->findChild<QObject*>(QStringLiteral("pairingModel"));
        QVERIFY(model);
        model->setProperty("stationWaitMs", 1500);

        QVERIFY(screen.click("rejoinButton"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("errorText"); }, 20000));
        QCOMPARE(screen.text("errorText"), message);
        // The block comes back to life after the failure, so the same room can be tried again once
        // its camera is online.
        QVERIFY(screen.waitFor([&] { return screen.isEnabled("rejoinButton"); }));
        QVERIFY(screen.isShown("rejoinBlock"));
        QCOMPARE(screen.session()->cameraCount(), 0);
        QCOMPARE(screen.currentScreenName(), QStringLiteral("pairingScreen"));
        QVERIFY(!screen.saveScreenshot("pairing_rejoin_offline").isEmpty());
    }

    void forgetting_the_room_removes_the_block()
    {
        rememberRoom(QStringLiteral("Garage"), m_stationPin, QDateTime::currentDateTime());
        {
            // The inner scope destroys this screen before the second one is built, so the final
            // check starts from a fresh page.
            ScreenTest screen(QStringLiteral("en"));
            QVERIFY(screen.openPairing());
            QCOMPARE(screen.text("rejoinTitle"), QStringLiteral("Rejoin Garage"));
            QVERIFY(screen.click("forgetButton"));
            QVERIFY(screen.waitFor([&] { return !screen.isShown("rejoinBlock"); }));
            QVERIFY(!LastRoomService::instance().pin().has_value());
        }
        // Not after a restart of the screen either.
        runTask(LastRoomService::instance().init());
        // The service has just been loaded again from the store, so a room erased only from memory
        // would show up here.
        ScreenTest screen(QStringLiteral("en"));
        QVERIFY(screen.openPairing());
        QVERIFY(!screen.isShown("rejoinBlock"));
    }

    // A stored PIN of another length is not offered.
    void a_remembered_pin_of_another_length_is_not_offered()
    {
        // The PIN has five digits. The label and time are valid, so the length is the only reason
        // left to hide the block.
        rememberRoom(QStringLiteral("Old"), QStringLiteral("12345"), QDateTime::currentDateTime());
        ScreenTest screen(QStringLiteral("en"));
        QVERIFY(screen.openPairing());
        QVERIFY(!screen.isShown("rejoinBlock"));
    }

    void camera_form_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("texts");
        // The first text serves twice, as the page title and as the button label.
        QTest::newRow("en") << "en"
                            << QStringList{"Start camera",
                                           "This device stays as the camera. After you start, you’ll get a 6-digit PIN. "
                                           "Viewers enter that PIN to watch.",
                                           "The PIN will appear on the next screen. Share it with whoever should watch."};
        QTest::newRow("sk") << "sk"
                            << QStringList{"Spustiť kameru",
                                           "Toto zariadenie ostane ako kamera. Po spustení dostaneš 6-miestny PIN. "
                                           "Prehliadače ho zadajú a uvidia obraz.",
                                           "PIN sa zobrazí na ďalšej obrazovke. Zdieľaj ho s tými, kto má sledovať."};
    }

    // A phone that chose the camera starts its station here and goes on to the station screen.
    void camera_form()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, texts);
        // Gives the form a room it could offer, so the hidden rejoin block shows that the camera
        // role leaves it out.
        rememberRoom(QStringLiteral("Nursery"), m_stationPin, QDateTime::currentDateTime());
        ScreenTest::setMobileMode(true);
        ScreenTest screen(language);
        // The argument names the role card to click; the calls without it arrive at the viewer
        // form.
        QVERIFY(screen.openPairing("cameraCard"));

        QCOMPARE(screen.text("pageTitle"), texts[0]);
        QCOMPARE(screen.text("explanation"), texts[1]);
        QCOMPARE(screen.text("pinNote"), texts[2]);
        QCOMPARE(screen.text("mainButton"), texts[0]);
        QVERIFY(!screen.isShown("rejoinBlock"));
        QVERIFY(!screen.isShown("pinField"));
        QVERIFY(!screen.isShown("nameField"));
        QVERIFY(!screen.saveScreenshot("pairing_camera").isEmpty());

        QVERIFY(screen.click("mainButton"));
        QVERIFY(screen.waitForScreen("cameraStationScreen", 20000));
        // As on the viewer side, the next screen takes the place of pairing, so going back leads
        // to role selection.
        QCOMPARE(screen.stackDepth(), 2);
        WebRtcController* station = screen.session()->provider().babyController();
        QVERIFY(station);
        // This station is the app's own, started by the click, and not one of the shared ones. A
        // six-digit PIN shows that the relay gave it a room.
        QCOMPARE(station->pin().value_or(QString()).size(), 6);
    }

private:
    // Declared before the stations so that, even without cleanupTestCase, the members are
    // destroyed with the relay last.
    std::unique_ptr<RelayProcess> m_relay;
    std::unique_ptr<LiveDevice> m_station;
    std::unique_ptr<LiveDevice> m_secondStation;
    // The PIN of m_station, read once at the start; the cases type it wherever a camera has to
    // answer.
    QString m_stationPin;
};

QTEST_MAIN(TestPairingScreen)
#include "test_pairing_screen.moc"
