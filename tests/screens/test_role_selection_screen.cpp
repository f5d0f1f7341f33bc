/*
 * Checks the first screen of the app: which roles it offers on desktop and mobile, and what
 * choosing one does to the session and the screen stack. A test sets mobile mode or a dependency
 * override first, then builds a ScreenTest, clicks a card and reads the result from the screen and
 * from its session. Both settings are global to the process, so cleanup resets them after a test.
 * No relay is started, since the tests stop before a room is joined.
 */
#include "screen_test.h"

#include "platform/runtime_permissions.h"
#include "providers/session_provider.h"

#include <QSignalSpy>

using namespace nidora;

namespace {

// A phone whose user refuses the microphone.
class RefusingPermissions : public RuntimePermissions
{
public:
    // Answers at once, without a system dialog. A request for camera and microphone returns
    // granted for the first and denied for the second, so the caller has to cope with a partly
    // refused set.
    QCoro::Task<QMap<Permission, Status>> request(QList<Permission> permissions) override
    {
        QMap<Permission, Status> answers;
        for (Permission permission : permissions)
            answers.insert(permission, permission == Permission::microphone ? Status::denied : Status::granted);
        co_return answers;
    }
};

} // namespace

// Test object for the role selection; its slots share no members, and what they change globally is
// undone in cleanup().
class TestRoleSelectionScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A generated picture and muted playback let the tests run on a machine without a camera
        // or speakers in use.
        LaunchOptions::current().media.captureSource = media::MediaEngineOptions::CaptureSource::TestPattern;
        LaunchOptions::current().media.playRemoteAudio = false;
        ScreenTest::setUpProcess();
    }

    // Runs after a failed test too. Without it, a refusing permission object or mobile mode would
    // carry over into the next test.
    void cleanup()
    {
        ScreenTest::setMobileMode(false);
        // An empty override brings back the normal dependencies.
        SessionHolder::setDependencyOverride({});
    }

    // Two modes times two languages. The mobile flag decides the wording as well as which cards
    // are expected.
    void shows_the_roles_of_the_run_mode_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("mobile");
        QTest::addColumn<QString>("explanation");
        QTest::addColumn<QString>("viewerSubtitle");
        QTest::newRow("desktop en") << "en" << false
                                    << "This PC is a free Viewer. Start the Camera on Android or iPhone, then enter the PIN here."
                                    << "Watch up to 4 cameras on this computer, talk back, record";
        QTest::newRow("desktop sk") << "sk" << false
                                    << "Tento počítač je bezplatný prehliadač. Kameru spusti na Androide alebo iPhone a sem zadaj PIN."
                                    << "Sleduj až 4 kamery na tomto počítači, hovor späť, nahrávaj";
        QTest::newRow("mobile en") << "en" << true << "Choose how you’ll use Nidora"
                                   << "Watch up to 4 cameras, talk back, record locally";
        QTest::newRow("mobile sk") << "sk" << true << "Vyber, ako budeš používať Nidora"
                                   << "Sleduj až 4 kamery, hovor späť, nahrávaj lokálne";
    }

    void shows_the_roles_of_the_run_mode()
    {
        QFETCH(QString, language);
        QFETCH(bool, mobile);
        QFETCH(QString, explanation);
        QFETCH(QString, viewerSubtitle);
        // Must precede the construction of the screen, which is to come up in the mode of this
        // row.
        ScreenTest::setMobileMode(mobile);
        ScreenTest screen(language);
        QVERIFY(screen.load());

        QCOMPARE(screen.window()->title(), QStringLiteral("Nidora"));
        QCOMPARE(screen.currentScreenName(), QStringLiteral("roleSelectionScreen"));
        QCOMPARE(screen.text("appTitle"), QStringLiteral("Nidora"));
        QCOMPARE(screen.text("explanation"), explanation);
        // The camera role belongs to phones, so the card's visibility has to equal the mobile
        // flag: hidden on desktop, shown on mobile.
        QCOMPARE(screen.isShown("cameraCard"), mobile);
        QVERIFY(screen.isShown("viewerCard"));
        QCOMPARE(screen.item("viewerCard")->property("label").toString(), language == "sk" ? "Prehliadač" : "Viewer");
        QCOMPARE(screen.item("viewerCard")->property("subtitle").toString(), viewerSubtitle);
        QCOMPARE(screen.item("viewerCard")->property("iconName").toString(), mobile ? "phone" : "desktop");
        // On desktop the camera card is hidden, so its texts are checked for mobile rows only.
        if (mobile) {
            QCOMPARE(screen.item("cameraCard")->property("label").toString(), language == "sk" ? "Kamera" : "Camera");
            QCOMPARE(screen.item("cameraCard")->property("subtitle").toString(),
                     language == "sk" ? "Kamera a mikrofón tohto telefónu" : "This phone’s camera and microphone");
        }
        // Nothing is created until a role is chosen.
        QVERIFY(!screen.session()->hasProvider());
        // The two modes get separate names, so a desktop picture does not replace a mobile one.
        QVERIFY(!screen.saveScreenshot(mobile ? "role_selection" : "role_selection_desktop").isEmpty());
    }

    void viewer_card_opens_pairing_and_back_returns()
    {
        ScreenTest screen(QStringLiteral("en"));
        QVERIFY(screen.load());
        QVERIFY(screen.click("viewerCard"));
        QVERIFY(screen.waitForScreen("pairingScreen"));
        // The role is already set when pairing opens, and the viewer form's title follows from it.
        QCOMPARE(screen.session()->role(), QStringLiteral("parent"));
        QCOMPARE(screen.text("pageTitle"), QStringLiteral("Connect with PIN"));
        QCOMPARE(screen.stackDepth(), 2);

        QVERIFY(screen.click("backButton"));
        QVERIFY(screen.waitForScreen("roleSelectionScreen"));
        // Back removes the pairing screen from the stack, 2 to 1, instead of putting a second role
        // selection on top.
        QCOMPARE(screen.stackDepth(), 1);
    }

    // Choosing again ends what the first choice prepared: the station's controller goes.
    void choosing_again_ends_the_earlier_session()
    {
        // Needed because the test starts from the camera card, which desktop mode hides.
        ScreenTest::setMobileMode(true);
        ScreenTest screen(QStringLiteral("en"));
        QVERIFY(screen.load());
        QVERIFY(screen.click("cameraCard"));
        QVERIFY(screen.waitForScreen("pairingScreen"));
        QCOMPARE(screen.session()->role(), QStringLiteral("baby"));
        // The station's controller exists as soon as the role is chosen, before the start button
        // is pressed. That makes its absence after the second choice meaningful.
        QVERIFY(screen.session()->provider().babyController());
        QCOMPARE(screen.text("pageTitle"), QStringLiteral("Start camera"));

        QVERIFY(screen.click("backButton"));
        QVERIFY(screen.waitForScreen("roleSelectionScreen"));
        QVERIFY(screen.click("viewerCard"));
        QVERIFY(screen.waitForScreen("pairingScreen"));
        QCOMPARE(screen.session()->role(), QStringLiteral("parent"));
        // The provider is asked for again instead of being kept in a reference, so this reads the
        // session as it is after the second choice.
        QVERIFY(!screen.session()->provider().babyController());
        QCOMPARE(screen.text("pageTitle"), QStringLiteral("Connect with PIN"));
    }

    void refused_permissions_keep_the_screen_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        QTest::newRow("en") << "en" << "Camera / microphone access is required.";
        QTest::newRow("sk") << "sk" << "Potrebujeme prístup ku kamere / mikrofónu.";
    }

    void refused_permissions_keep_the_screen()
    {
        QFETCH(QString, language);
        QFETCH(QString, message);
        // Static storage keeps the object alive beyond the screen that uses it, and lets the
        // lambda below name it without a capture.
        static RefusingPermissions refusing;
        // Installed before the screen exists, so that the provider created on the click gets the
        // refusing object.
        SessionHolder::setDependencyOverride([](SessionProvider::Dependencies& dependencies) {
            dependencies.permissions = &refusing;
        });
        ScreenTest::setMobileMode(true);
        ScreenTest screen(language);
        QVERIFY(screen.load());
        // The viewer card is used on purpose: a refused microphone stops a viewer as well as a
        // camera.
        QVERIFY(screen.click("viewerCard"));
        // The permission request is a coroutine, so the message may come after the click has
        // returned.
        QVERIFY(screen.waitFor([&] { return screen.isShown("snack"); }));
        QCOMPARE(screen.text("snackText"), message);
        QCOMPARE(screen.currentScreenName(), QStringLiteral("roleSelectionScreen"));
        // A provider exists by now, but the refusal must leave it without a role.
        QVERIFY(!screen.session()->provider().role().has_value());
        // The card has to be usable again, so the user can retry after granting access.
        QVERIFY(screen.isEnabled("viewerCard"));
        QVERIFY(!screen.saveScreenshot("role_selection_refused").isEmpty());
    }

    // Settings open straight from the first screen, with no role chosen.
    void settings_button_opens_settings()
    {
        ScreenTest screen(QStringLiteral("sk"));
        QVERIFY(screen.load());
        QVERIFY(screen.click("settingsButton"));
        QVERIFY(screen.waitForScreen("settingsScreen"));
        QCOMPARE(screen.text("pageTitle"), QStringLiteral("Nastavenia"));
    }
};

// Supplies main(); the moc output included below holds the meta-object code that QtTest uses to
// find the slots.
QTEST_MAIN(TestRoleSelectionScreen)
#include "test_role_selection_screen.moc"
