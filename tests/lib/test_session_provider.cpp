// The session state: roles, the four-camera limit, permissions, and one viewer watching four
// stations through the real relay (with the fake media engine: the rules, not the media).

#include "fake_wake_lock.h"
#include "live_device.h"
#include "relay_process.h"
#include "run_task.h"

#include "l10n/app_localizations.h"
#include "models/camera_label.h"
#include "platform/runtime_permissions.h"
#include "providers/session_provider.h"

#include <media/video_renderer.h>

#include <QGuiApplication>
#include <QtTest>

using namespace nidora;
using Permission = RuntimePermissions::Permission;
using Status = RuntimePermissions::Status;

namespace {

// The longest wait for anything that passes through the relay. The waits end as soon as their
// condition holds, so the full time is spent only on a failure.
constexpr int connectMs = 30000;

// Answers a request at once, granting whatever is not listed in refused. Each request is kept as a
// list of its own, so a case can check the order of the permissions as well as how many times the
// user was asked.
class ScriptedPermissions : public RuntimePermissions
{
public:
    QCoro::Task<QMap<Permission, Status>> request(QList<Permission> permissions) override
    {
        asked << permissions;
        QMap<Permission, Status> answers;
        for (const Permission permission : permissions)
            answers.insert(permission, refused.contains(permission) ? Status::denied : Status::granted);
        co_return answers;
    }
    QList<QList<Permission>> asked;
    QList<Permission> refused;
};

// Runs the task and gives the text of its exception. The controller of a successful call is
// dropped, and the empty text returned then matches none of the expected errors.
QString failureOf(QCoro::Task<WebRtcController*> task)
{
    try {
        runTask(std::move(task));
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

// The relay serves the whole run, while the viewer device and the provider are built anew for each
// case. The provider is given the addresses of the settings, the wake lock and the permissions, so
// these are declared before it and outlive it.
class TestSessionProvider : public QObject
{
    Q_OBJECT

    std::unique_ptr<RelayProcess> relay;
    // The viewer device: one engine, settings and event log for all its cameras.
    std::unique_ptr<FakeMediaDevice> device;
    FakeWakeLock wakeLock;
    ScriptedPermissions permissions;
    QStringList registeredRooms;
    // Read through lambdas at the moment of asking, so a case can change it after init has built
    // the provider.
    bool desktopViewer = true;
    std::unique_ptr<SessionProvider> provider;
    // Turns null when the controller is deleted, which lets a case observe the deletion without
    // owning the object.
    QPointer<WebRtcController> lastCreated;

    std::unique_ptr<SessionProvider> makeProvider()
    {
        SessionProvider::Dependencies dependencies;
        // Stands in for the app's factory: the controllers are real, but they run on the fake
        // media engine and the relay of this test. The provider decides when each one is let go.
        dependencies.createController = [this](DeviceRole role, std::optional<QString> name) {
            auto controllerDependencies = device->dependenciesFor(relay->endpoint());
            controllerDependencies.isDesktopViewer = [this] { return desktopViewer; }; // as the provider sees it
            auto* controller = new WebRtcController(role, std::move(name), controllerDependencies);
            lastCreated = controller;
            return controller;
        };
        dependencies.permissions = &permissions;
        dependencies.wakeLock = &wakeLock;
        dependencies.settings = &device->settings;
        dependencies.isDesktopViewer = [this] { return desktopViewer; };
        dependencies.registerForRoom = [this](const QString& pin) { registeredRooms << pin; };
        return std::make_unique<SessionProvider>(dependencies);
    }

    // A station is a separate device with its own engine and settings. Its session has started
    // when this returns, so its PIN can be read right away.
    std::unique_ptr<FakeMediaDevice> startedStation()
    {
        auto station = std::make_unique<FakeMediaDevice>(DeviceRole::baby, relay->endpoint());
        runTask(station->controller->startSession());
        return station;
    }

private Q_SLOTS:
    // One relay for every case: each case pairs in rooms of its own (fresh PINs).
    void initTestCase() { relay = std::make_unique<RelayProcess>(); }
    void cleanupTestCase() { relay.reset(); }

    void init()
    {
        device = std::make_unique<FakeMediaDevice>(DeviceRole::parent, relay->endpoint());
        // Assigned over and cleared in place instead of being created anew, since the provider
        // works with the addresses of these members.
        wakeLock = FakeWakeLock();
        permissions.asked.clear();
        permissions.refused.clear();
        registeredRooms.clear();
        desktopViewer = true;
        // Comes last because it takes the address of the new device's settings.
        provider = makeProvider();
    }
    void cleanup()
    {
        provider.reset();
        // Controllers are deleted through the event loop, which does not run between cases. Their
        // deletion is forced here, before the device whose engine they use goes away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        device.reset();
    }

    void aDesktopIsAlwaysAViewer()
    {
        QSignalSpy changes(provider.get(), &SessionProvider::changed);
        // The station role is asked for on purpose: a desktop turns it into the viewer role, makes
        // no station controller and still reports exactly one change.
        runTask(provider->selectRole(DeviceRole::baby));
        QCOMPARE(provider->role(), std::optional<DeviceRole>(DeviceRole::parent));
        QVERIFY(!provider->babyController());
        QCOMPARE(changes.count(), 1);
        QVERIFY(runTask(provider->requestPermissions(DeviceRole::parent)));
        // On a desktop the answer is yes without a single question to the user.
        QVERIFY(permissions.asked.isEmpty());
    }

    void permissionsNeedTheMicrophoneAndForAStationTheCamera_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QList<Permission>>("refused");
        QTest::addColumn<bool>("mayGoOn");
        QTest::newRow("viewer, all granted") << int(DeviceRole::parent) << QList<Permission>{} << true;
        // Notifications are asked for but not required, so refusing them does not stop anyone.
        QTest::newRow("viewer, notifications refused") << int(DeviceRole::parent) << QList{Permission::notification} << true;
        QTest::newRow("viewer, microphone refused") << int(DeviceRole::parent) << QList{Permission::microphone} << false;
        QTest::newRow("station, camera refused") << int(DeviceRole::baby) << QList{Permission::camera} << false;
        QTest::newRow("station, all granted") << int(DeviceRole::baby) << QList<Permission>{} << true;
    }
    void permissionsNeedTheMicrophoneAndForAStationTheCamera()
    {
        QFETCH(int, role);
        QFETCH(QList<Permission>, refused);
        QFETCH(bool, mayGoOn);
        // Must be off here, since a desktop would answer yes without asking and the refusals would
        // have no effect.
        desktopViewer = false;
        permissions.refused = refused;
        QCOMPARE(runTask(provider->requestPermissions(DeviceRole(role))), mayGoOn);
        const QList<Permission> expected = DeviceRole(role) == DeviceRole::baby
                                               ? QList{Permission::microphone, Permission::camera, Permission::notification}
                                               : QList{Permission::microphone, Permission::notification};
        // Everything is asked for in one request, and a viewer is not asked for the camera.
        QCOMPARE(permissions.asked, QList<QList<Permission>>{expected});
    }

    void aStationSessionHoldsTheWakeLockUntilItEnds()
    {
        desktopViewer = false;
        runTask(provider->selectRole(DeviceRole::baby));
        QVERIFY(provider->babyController());
        runTask(provider->startAsBaby());
        QVERIFY(wakeLock.held);
        QCOMPARE(provider->babyController()->pin()->size(), 6);
        // Ending the session must undo both effects of starting it: the lock is released, or the
        // device would stay awake, and the controller is gone.
        runTask(provider->endSession());
        QVERIFY(!wakeLock.held);
        QVERIFY(!provider->babyController());
    }

    void oneViewerWatchesFourStationsAndNoMore()
    {
        std::vector<std::unique_ptr<FakeMediaDevice>> stations;
        for (int i = 0; i < 4; ++i)
            stations.push_back(startedStation());
        runTask(provider->selectRole(DeviceRole::parent));
        for (int i = 0; i < 4; ++i) {
            // The second camera gets a name with blanks around it, the others only blanks. The
            // first must be stored trimmed, the second kind must count as no name at all.
            const QString label = i == 1 ? QStringLiteral("  Garage ") : QStringLiteral("   ");
            runTask(provider->addParentCam(*stations[i]->controller->pin(), label));
        }
        const auto cameras = provider->parentCams();
        QCOMPARE(cameras.size(), 4);
        QCOMPARE(cameras.at(1)->displayName(), std::optional<QString>(QStringLiteral("Garage")));
        QCOMPARE(cameras.at(0)->displayName(), std::nullopt);
        QCOMPARE(registeredRooms.size(), 4);

        // Each camera shows its own station's picture.
        for (WebRtcController* camera : cameras)
            QTRY_VERIFY_WITH_TIMEOUT(camera->status() == MonitorStatus::connected && camera->remoteRenderer()->frameCount() > 10,
                                     connectMs);
        // The cameras stand in the order they were added. Comparing peer ids shows that each one
        // reached its own station, which a running picture alone would not prove.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(cameras.at(i)->babyPeerId(), std::optional<QString>(stations[i]->controller->signaling().peerId()));

        // A fifth camera, or one already paired, is refused before anything is created.
        auto fifth = startedStation();
        // The fifth station is live and its PIN valid, so the limit is the only reason left for
        // the refusal.
        QCOMPARE(failureOf(provider->addParentCam(*fifth->controller->pin())), QStringLiteral("max_cameras"));
        QCOMPARE(provider->parentCams(), cameras);

        // With one camera gone there is room for another. The refusal of the second station's PIN
        // below therefore comes from its being paired already, not from the limit.
        runTask(provider->removeParentCam(cameras.at(0)));
        QCOMPARE(provider->parentCams().size(), 3);
        QVERIFY(!provider->hasParentCamWithPin(*stations[0]->controller->pin()));
        QCOMPARE(failureOf(provider->addParentCam(*stations[1]->controller->pin())), QStringLiteral("camera_already_connected"));
        // The removed station must notice that its viewer left and wait for the next one.
        QTRY_COMPARE_WITH_TIMEOUT(stations[0]->controller->status(), MonitorStatus::waitingPeer, connectMs);

        // The others keep running, and ending the session closes them all.
        QVERIFY(cameras.at(3)->status() == MonitorStatus::connected);
        runTask(provider->endSession());
        QVERIFY(provider->parentCams().isEmpty());
        // Begins at 1 because the first station went back to waiting when its camera was removed.
        for (int i = 1; i < 4; ++i)
            QTRY_COMPARE_WITH_TIMEOUT(stations[i]->controller->status(), MonitorStatus::waitingPeer, connectMs);
    }

    void aProviderDisposedWhileACameraIsBeingAddedLetsItGo()
    {
        device->engine.holdCaptures(true); // the muted microphone is still being opened
        // The call runs up to the held microphone and stops there: the controller exists but has
        // not joined the list yet, so disposal has to find it some other way.
        auto adding = provider->addParentCam(QStringLiteral("123456"));
        QVERIFY(lastCreated);
        QVERIFY(provider->parentCams().isEmpty());
        // cleanup destroys the provider afterwards, so disposing of it and then deleting it has to
        // work as well.
        provider->dispose();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!lastCreated);
        // The capture completes only after the controller is gone. The suspended call resumes at
        // that point and must end with an error instead of using the deleted object.
        device->engine.holdCaptures(false);
        QCOMPARE(failureOf(std::move(adding)), QStringLiteral("Session ended"));
        QVERIFY(provider->parentCams().isEmpty());
    }

    void cameraLabels_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("expected");
        // Positions count from 0 and names from 1, so position 1 is "Kamera 2".
        QTest::newRow("automatic, Slovak, second") << "sk" << "" << 1 << "Kamera 2";
        // A stored automatic name is not shown as it stands but built again from the position:
        // "Camera 3" in the first place reads "Camera 1".
        QTest::newRow("automatic name renumbered") << "en" << "Camera 3" << 0 << "Camera 1";
        QTest::newRow("lower case counts as automatic") << "en" << "camera 7" << 2 << "Camera 3";
        QTest::newRow("own name kept, trimmed") << "sk" << " Garage " << 3 << "Garage";
        // A position below zero is treated as the first, since -1 + 1 would otherwise give "Camera
        // 0".
        QTest::newRow("negative position") << "en" << "" << -1 << "Camera 1";
    }
    void cameraLabels()
    {
        QFETCH(QString, language);
        QFETCH(QString, stored);
        QFETCH(int, position);
        QFETCH(QString, expected);
        const AppLocalizations& texts = lookupAppLocalizations(QLocale(language));
        const auto defaultName = [&texts](int n) { return texts.defaultCameraName(n); };
        // An empty cell in the table stands for a camera without a stored name.
        const std::optional<QString> name = stored.isEmpty() ? std::nullopt : std::optional<QString>(stored);
        QCOMPARE(parentCameraLabel(defaultName, name, position), expected);
    }
};

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    TestSessionProvider test;
    // The result becomes the exit code, which is zero only when every case passed.
    return QTest::qExec(&test, argc, argv);
}

#include "test_session_provider.moc"
