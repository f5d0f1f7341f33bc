// The viewer screen's model: grid cells, and four real stations through the real relay watched in
// grid, focus and fullscreen, with panes closed one by one and a hang-up that leaves nothing running.

#include "fake_wake_lock.h"
#include "live_device.h"
#include "recording_system_ui.h"
#include "relay_process.h"
#include "run_task.h"

#include "l10n/app_localizations.h"
#include "platform/runtime_permissions.h"
#include "providers/session_provider.h"
#include "screens/viewer_screen_model.h"
#include "services/security/security_mode_service.h"
#include "services/settings/settings_service.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

using namespace nidora;

namespace {

// Upper limit for the waits on live connections; a QTRY check ends as soon as its condition holds.
constexpr int connectMs = 30000;

class GrantingPermissions : public RuntimePermissions
{
public:
    QCoro::Task<QMap<Permission, Status>> request(QList<Permission> permissions) override
    {
        QMap<Permission, Status> answers;
        for (const Permission permission : permissions)
            answers.insert(permission, Status::granted);
        co_return answers;
    }
};

QStringList labels(const ViewerScreenModel& screen)
{
    QStringList shown;
    for (QObject* camera : screen.cameras())
        shown << qobject_cast<CameraModel*>(camera)->label();
    return shown;
}

// A pane as QML reads it: its row of the pane model, by role name.
QVariantMap pane(const ViewerScreenModel& screen, int index)
{
    const QAbstractItemModel* panes = screen.paneModel();
    const QHash<int, QByteArray> roles = panes->roleNames();
    QVariantMap values;
    for (auto it = roles.begin(); it != roles.end(); ++it)
        values.insert(QString::fromUtf8(it.value()), panes->data(panes->index(index, 0), it.key()));
    return values;
}

} // namespace

// The relay and the four stations are started once and shared by the tests; the viewing device and
// its provider are new for each test function and each data row. A test therefore adds its own
// cameras through the provider, and has to leave the stations usable for the next one.
class TestViewerScreenModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<RelayProcess> relay;
    std::vector<std::unique_ptr<LiveDevice>> stations;
    std::unique_ptr<LiveDevice> device;
    // Given to the provider as a plain pointer, like permissions below, so both have to outlive
    // it.
    FakeWakeLock wakeLock;
    GrantingPermissions permissions;
    std::unique_ptr<SessionProvider> provider;

    // Dereferences the optional pin, so it may be called only once the station's session has
    // started.
    QString pinOf(int station) const { return *stations.at(station)->controller->pin(); }

private Q_SLOTS:
    void gridCells_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("sideBySide");
        QTest::addColumn<QList<QRectF>>("cells");
        // Cells are x, y, width and height as fractions of the area, so 0.5 is half of it whatever
        // its size.
        QTest::newRow("one fills the area") << 1 << false << QList{QRectF(0, 0, 1, 1)};
        QTest::newRow("two stacked") << 2 << false << QList{QRectF(0, 0, 1, 0.5), QRectF(0, 0.5, 1, 0.5)};
        QTest::newRow("two side by side") << 2 << true << QList{QRectF(0, 0, 0.5, 1), QRectF(0.5, 0, 0.5, 1)};
        QTest::newRow("three: the third spans the bottom row")
            << 3 << true << QList{QRectF(0, 0, 0.5, 0.5), QRectF(0.5, 0, 0.5, 0.5), QRectF(0, 0.5, 1, 0.5)};
        QTest::newRow("four quarters") << 4 << false
                                       << QList{QRectF(0, 0, 0.5, 0.5), QRectF(0.5, 0, 0.5, 0.5), QRectF(0, 0.5, 0.5, 0.5),
                                                QRectF(0.5, 0.5, 0.5, 0.5)};
        QTest::newRow("none") << 0 << true << QList<QRectF>{};
    }
    void gridCells()
    {
        QFETCH(int, count);
        QFETCH(bool, sideBySide);
        QFETCH(QList<QRectF>, cells);
        QCOMPARE(ViewerScreenModel::gridCells(count, sideBySide), cells);
    }

    void initTestCase()
    {
        relay = std::make_unique<RelayProcess>();
        for (int i = 0; i < 4; ++i) {
            stations.push_back(std::make_unique<LiveDevice>(DeviceRole::baby, relay->endpoint()));
            // Waits until the session has started, since the pin the tests join with is read from
            // the controller.
            runTask(stations.back()->controller->startSession());
        }
    }
    void init()
    {
        device = std::make_unique<LiveDevice>(DeviceRole::parent, relay->endpoint());
        SessionProvider::Dependencies dependencies;
        // Reads device at the moment a controller is created, so device has to exist as long as
        // the provider can create one.
        dependencies.createController = [this](DeviceRole role, std::optional<QString> name) {
            return new WebRtcController(role, std::move(name), device->dependenciesFor(relay->endpoint()));
        };
        dependencies.permissions = &permissions;
        dependencies.wakeLock = &wakeLock;
        dependencies.settings = &device->settings;
        dependencies.isDesktopViewer = [] { return true; };
        dependencies.registerForRoom = [](const QString&) {};
        provider = std::make_unique<SessionProvider>(dependencies);
        runTask(provider->selectRole(DeviceRole::parent));
    }
    void cleanup()
    {
        // The provider goes first: it points to device->settings, and its controllers were made
        // with the device's dependencies.
        provider.reset();
        // Objects released with deleteLater are destroyed only when this event is delivered;
        // sending it now destroys them while device still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        device.reset();
    }
    void cleanupTestCase()
    {
        // The stations are connected through the relay, so they close before it stops.
        stations.clear();
        relay.reset();
    }

    // A camera coming or going changes the grid row by row: panes that keep their place are
    // left alone, so their video is not rebuilt.
    void panesChangeRowByRowNotAsAWhole()
    {
        // Builds the panes for a count. The flags depend only on whether the count is one and on
        // the first place, so going from 3 to 4 panes can change nothing but cells. isEmpty() is
        // read before the pane is appended and is true for the first alone.
        const auto gridOf = [](int count) {
            QList<PaneListModel::Pane> panes;
            for (const QRectF& cell : ViewerScreenModel::gridCells(count, true))
                panes << PaneListModel::Pane{cell, count == 1, false, panes.isEmpty(), count > 1};
            return panes;
        };
        PaneListModel panes;
        panes.update(gridOf(3));
        // The spies start after the first fill, so its row signals are not counted.
        QSignalSpy resets(&panes, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&panes, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&panes, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&panes, &QAbstractItemModel::dataChanged);
        // Gives the top row of each dataChanged since the last call and clears the spy, so each
        // step sees its own changes only.
        const auto changedRows = [&] {
            QList<int> rows;
            for (const QList<QVariant>& signal : std::as_const(changed))
                rows << signal.at(0).toModelIndex().row();
            changed.clear();
            return rows;
        };

        panes.update(gridOf(4)); // the wide bottom pane halves, a fourth joins beside it
        // Row 2 shrinks from (0, 0.5, 1, 0.5) to (0, 0.5, 0.5, 0.5); rows 0 and 1 keep their
        // quarters and must not be signalled.
        QCOMPARE(changedRows(), QList<int>{2});
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 3);
        QCOMPARE(panes.rowCount(), 4);

        panes.update(gridOf(3));
        QCOMPARE(changedRows(), QList<int>{2});
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.first().at(1).toInt(), 3);
        QCOMPARE(panes.data(panes.index(2), PaneListModel::widthRole).toDouble(), 1.0);

        panes.update(gridOf(3)); // nothing moved: nothing is said
        QVERIFY(changedRows().isEmpty());
        // Counted over all the updates above: none of them may fall back to a model reset.
        QCOMPARE(resets.count(), 0);
    }

    void fourCamerasInGridFocusAndFullscreenThenClosedOneByOne()
    {
        // A local of the test function, so it is gone before cleanup() resets the provider it
        // shows.
        ViewerScreenModel screen;
        screen.setDesktop(true);
        screen.setLanguage(QStringLiteral("en"));
        screen.setSession(provider.get());
        QCOMPARE(screen.layout(), QStringLiteral("empty"));
        QVERIFY(!screen.selected());
        for (int i = 0; i < 4; ++i)
            runTask(provider->addParentCam(pinOf(i), i == 2 ? std::optional<QString>(QStringLiteral(" Garage ")) : std::nullopt));

        QCOMPARE(screen.count(), 4);
        // Automatic names go by position: the fourth camera is "Camera 4" although the third has a
        // name of its own. The spaces around Garage are trimmed.
        QCOMPARE(labels(screen), (QStringList{"Camera 1", "Camera 2", "Garage", "Camera 4"}));
        QCOMPARE(screen.layout(), QStringLiteral("grid"));
        // The grid acts on the first camera; four cameras leave no room for another.
        QCOMPARE(screen.selected(), screen.cameras().at(0));
        QVERIFY(!screen.canAddCamera());
        QCOMPARE(screen.addCameraRefusal(), QStringLiteral("You already have 4 cameras. Remove one to add another."));
        QCOMPARE(pane(screen, 0).value("addButton").toBool(), false);
        QCOMPARE(pane(screen, 0).value("fullscreenButton").toBool(), true);
        QCOMPARE(pane(screen, 1).value("fullscreenButton").toBool(), false);
        QCOMPARE(pane(screen, 3).value("closeButton").toBool(), true);
        for (QObject* camera : screen.cameras())
            QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<CameraModel*>(camera)->hasVideo(), connectMs);

        // Focus on the last camera; the others become thumbnails.
        screen.select(3);
        QCOMPARE(screen.layout(), QStringLiteral("focus"));
        QCOMPARE(screen.selected(), screen.cameras().at(3));
        QCOMPARE(screen.strip(), (QList<int>{0, 1, 2}));
        screen.enterFullscreen();
        QCOMPARE(screen.layout(), QStringLiteral("fullscreen"));
        screen.exitFullscreen();
        QCOMPARE(screen.layout(), QStringLiteral("focus"));

        // Closing the focused last pane focuses the first camera; its controller is gone at once.
        QPointer<WebRtcController> closed = qobject_cast<CameraModel*>(screen.cameras().at(3))->controller();
        screen.removeCamera(3);
        QTRY_COMPARE_WITH_TIMEOUT(screen.count(), 3, connectMs);
        QCOMPARE(provider->parentCams().size(), 3);
        // A QPointer turns null when its object is destroyed, so this catches a controller that
        // left the list but lives on.
        QTRY_VERIFY(closed.isNull());
        // Index 3 no longer exists with three cameras; the selection falls to 0 and the focus
        // layout stays.
        QCOMPARE(screen.selectedIndex(), 0);
        QCOMPARE(screen.layout(), QStringLiteral("focus"));
        QVERIFY(screen.canAddCamera());
        // Seen from the other end: the station has noticed that its viewer left and waits for the
        // next.
        QTRY_COMPARE_WITH_TIMEOUT(stations[3]->controller->status(), MonitorStatus::waitingPeer, connectMs);

        // Back to the grid; automatic names renumber as cameras go.
        screen.back();
        QCOMPARE(screen.layout(), QStringLiteral("grid"));
        QCOMPARE(pane(screen, 0).value("addButton").toBool(), true);
        screen.removeCamera(0);
        QTRY_COMPARE_WITH_TIMEOUT(screen.count(), 2, connectMs);
        screen.setLanguage(QStringLiteral("sk"));
        // The former "Camera 2" is now first and becomes "Kamera 1"; the name that was given is
        // neither renumbered nor translated.
        QCOMPARE(labels(screen), (QStringList{"Kamera 1", "Garage"}));
        screen.removeCamera(1);
        QTRY_COMPARE_WITH_TIMEOUT(screen.count(), 1, connectMs);
        QCOMPARE(pane(screen, 0).value("single").toBool(), true);
        // The last pane has no close button; hanging up ends it instead.
        QCOMPARE(pane(screen, 0).value("closeButton").toBool(), false);

        // Hang-up leaves no camera and no controller behind.
        QPointer<WebRtcController> last = provider->parentCams().at(0);
        QSignalSpy finished(&screen, &ViewerScreenModel::finished);
        screen.hangUp();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, connectMs);
        QVERIFY(provider->parentCams().isEmpty());
        QTRY_VERIFY(last.isNull());
        QCOMPARE(screen.count(), 0);
        QCOMPARE(screen.layout(), QStringLiteral("empty"));
    }

    // A relay that does not take the armed state: the screen says so instead of only logging it.
    void aFailedArmedStateSaveIsShown()
    {
        // Changes the process-wide settings instance; the camera below still connects through the
        // relay endpoint given to its controller, so it can be added while the armed state save
        // fails.
        SettingsService::instance().setRelayEndpointOverride(QUrl(QStringLiteral("http://127.0.0.1:9/signal.php")));
        // A failed QTRY or QCOMPARE returns from the function early; the guard removes the
        // override then too, so later tests do not inherit it.
        const auto restore = qScopeGuard([] { SettingsService::instance().setRelayEndpointOverride(std::nullopt); });
        ViewerScreenModel screen;
        screen.setDesktop(true);
        screen.setLanguage(QStringLiteral("sk"));
        screen.setSession(provider.get());
        runTask(provider->addParentCam(pinOf(0)));
        QSignalSpy messages(&screen, &ViewerScreenModel::message);

        screen.toggleArmed();
        QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), connectMs);
        QCOMPARE(messages.first().first().toString(), textsFor(QStringLiteral("sk")).armedStateNotSaved());
        // The service is one instance for the whole run, so the second toggle puts it back to
        // disarmed for the tests that follow.
        screen.toggleArmed();
        QTRY_COMPARE(SecurityModeService::instance().state(), ArmState::disarmed);
    }

    void aPhoneInLandscapeShowsFullscreenATabletNeedsTheAction_data()
    {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<QString>("layout");
        QTest::newRow("phone in landscape") << false << QSizeF(800, 400) << "fullscreen";
        QTest::newRow("phone upright") << false << QSizeF(400, 800) << "grid";
        // The phone and tablet rows differ only in window size, and landscape alone is not enough:
        // 800 x 400 goes fullscreen, 1200 x 800 stays a grid.
        QTest::newRow("tablet in landscape") << false << QSizeF(1200, 800) << "grid";
        QTest::newRow("desktop window") << true << QSizeF(1280, 500) << "grid";
    }
    void aPhoneInLandscapeShowsFullscreenATabletNeedsTheAction()
    {
        QFETCH(bool, desktop);
        QFETCH(QSizeF, window);
        QFETCH(QString, layout);
        runTask(provider->addParentCam(pinOf(0)));
        RecordingSystemUi ui;
        ViewerScreenModel screen;
        screen.setSystemUi(&ui);
        screen.setDesktop(desktop);
        screen.setWindowSize(window);
        screen.setSession(provider.get());
        QCOMPARE(screen.layout(), layout);
        screen.enterFullscreen();
        QCOMPARE(screen.layout(), QStringLiteral("fullscreen"));
        // Only phones and tablets lock the orientation and hide the bars.
        const QStringList expected = desktop ? QStringList{} : QStringList{"orientations", "immersiveSticky"};
        // The phone in landscape was fullscreen before enterFullscreen; the exact list also shows
        // that the two calls are not made a second time.
        QCOMPARE(ui.calls, expected);
    }
};

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // Created after the application and destroyed before it, so its members exist only while there
    // is a QGuiApplication.
    TestViewerScreenModel test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_viewer_screen_model.moc"
