#pragma once

// Screen tests: the real QML module "Nidora" in a real window, driven like a user would.
//
//   ScreenTest::setUpProcess();            // once, in initTestCase: fonts, services, run mode
//   ScreenTest screen(QStringLiteral("sk"));  // the device locale of this window (en, sk, ...)
//   screen.load();                         // NidoraApp.qml shown at 1280 × 720
//   screen.click("viewerCard");            // items are found by objectName, on the current page first
//   QVERIFY(screen.waitForScreen("pairingScreen"));
//   screen.type("pinInput", "123456");
//   QCOMPARE(screen.text("errorText"), ...);
//   screen.saveScreenshot("pairing_viewer"); // <build>/screenshots/<language>/<name>.png
//
// The live screens that the module does not hold yet load as the stand-ins in stand_ins/ (an
// empty page with the same objectName), so navigation can be checked before they exist.
// Tests run under `xvfb-run -a` with QT_QPA_PLATFORM=xcb (nidora_screen_test in CMakeLists.txt
// does both): the offscreen platform draws no control backgrounds.

#include "run_task.h"
#include "temp_preferences.h"

#include "l10n/app_localizations.h"
#include "main/app_startup.h"
#include "main/launch_options.h"
#include "providers/session_holder.h"
#include "providers/session_provider.h"
#include "services/push/push_notification_service.h"
#include "services/security/event_log_service.h"
#include "services/security/security_mode_service.h"
#include "services/settings/last_room_service.h"
#include "services/settings/settings_service.h"
#include "services/webrtc/webrtc_controller.h"
#include "theme/theme_values.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <functional>
#include <memory>

// The app's controllers keep their pairs in a throw-away store while this lives, so a case
// starts unpaired and leaves nothing paired behind; `adjust` changes them further.
class OwnPairingStore
{
public:
    explicit OwnPairingStore(std::function<void(nidora::WebRtcController::Dependencies&)> adjust = {})
    {
        nidora::SessionHolder::setControllerOverride(
            [this, adjust = std::move(adjust)](nidora::WebRtcController::Dependencies& dependencies) {
                dependencies.pairing.store = m_store.source();
                if (adjust)
                    adjust(dependencies);
            });
    }
    ~OwnPairingStore() { nidora::SessionHolder::setControllerOverride({}); }
    OwnPairingStore(const OwnPairingStore&) = delete;
    OwnPairingStore& operator=(const OwnPairingStore&) = delete;

private:
    TempPreferences m_store;
};

class ScreenTest
{
public:
    // A fresh app data and config folder for this process, the fonts, and the process-wide
    // services as start-up brings them up. Call it before anything reads a service.
    static void setUpProcess()
    {
        static QTemporaryDir home;
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        nidora::ThemeValues::installFonts();
        nidora::AppServices services = nidora::AppServices::instances();
        QCoro::waitFor(services.settings.init());
        QCoro::waitFor(services.eventLog.init());
        QCoro::waitFor(services.securityMode.init());
        QCoro::waitFor(services.lastRoom.init());
        QCoro::waitFor(services.push.init());
    }

    // Desktop viewer (the default on a desktop) or mobile mode, as the test runner gives.
    static void setMobileMode(bool mobile)
    {
        if (mobile)
            qputenv("NIDORA_TEST_RUNNER", "true");
        else
            qunsetenv("NIDORA_TEST_RUNNER");
    }

    explicit ScreenTest(QString language)
        : m_language(std::move(language))
    {
        QLocale::setDefault(QLocale(m_language));
    }

    ~ScreenTest()
    {
        if (m_window)
            m_window->close();
        m_engine.reset();
        // The session's controllers and engine leave with deleteLater.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QLocale::setDefault(QLocale::c());
    }

    const QString& language() const { return m_language; }

    // Loads NidoraApp.qml and shows its window; false (with a warning) when it does not load.
    bool load()
    {
        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_engine->addUrlInterceptor(&m_standIns);
        m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Nidora/screens/NidoraApp.qml")));
        if (m_engine->rootObjects().isEmpty())
            return false;
        m_window = qobject_cast<QQuickWindow*>(m_engine->rootObjects().constFirst());
        if (!m_window)
            return false;
        m_window->setGeometry(10, 10, 1280, 720);
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window);
    }

    // The pairing flows every screen test starts with, as a user goes through them. Each loads
    // the app first; false as soon as a step does not come.

    // Role selection → the pairing form of a viewer ("viewerCard") or a camera ("cameraCard").
    bool openPairing(const char* roleCard = "viewerCard")
    {
        return load() && click(roleCard) && waitForScreen(QStringLiteral("pairingScreen"));
    }
    // Role selection → pairing → "Start camera": the camera station screen, in a window of this size.
    bool openStation(QSize size, int timeoutMs)
    {
        if (!(openPairing("cameraCard") && click("mainButton")
              && waitForScreen(QStringLiteral("cameraStationScreen"), timeoutMs)))
            return false;
        m_window->resize(size);
        return waitFor([&] { return currentScreen()->width() == size.width(); });
    }
    // The cameras on these PINs paired through the session (the second named `secondName`), then
    // the viewer in the pairing page's place above role selection, as pairing leaves it.
    bool openViewerOn(const QStringList& pins, const QString& secondName)
    {
        if (!load())
            return false;
        nidora::SessionProvider& provider = session()->provider();
        runTask(provider.selectRole(nidora::DeviceRole::parent));
        for (int i = 0; i < pins.size(); ++i) {
            const std::optional<QString> label = i == 1 ? std::optional<QString>(secondName) : std::nullopt;
            runTask(provider.addParentCam(pins[i], label));
        }
        QMetaObject::invokeMethod(root(), "openPairing", Q_ARG(QVariant, false));
        if (!waitForScreen(QStringLiteral("pairingScreen")))
            return false;
        QMetaObject::invokeMethod(root(), "replaceWithViewer");
        return waitForScreen(QStringLiteral("viewerScreen")) && stackDepth() == 2;
    }

    QQuickWindow* window() const { return m_window; }
    QObject* root() const { return m_window; }
    nidora::SessionHolder* session() const { return m_window->property("session").value<nidora::SessionHolder*>(); }

    QQuickItem* currentScreen() const
    {
        auto* stack = m_window->findChild<QQuickItem*>(QStringLiteral("stack"));
        return stack ? stack->property("currentItem").value<QQuickItem*>() : nullptr;
    }
    QString currentScreenName() const
    {
        QQuickItem* screen = currentScreen();
        return screen ? screen->objectName() : QString();
    }
    int stackDepth() const
    {
        auto* stack = m_window->findChild<QQuickItem*>(QStringLiteral("stack"));
        return stack ? stack->property("depth").toInt() : 0;
    }
    bool waitForScreen(const QString& name, int timeoutMs = 5000)
    {
        return waitFor([&] { return currentScreenName() == name && !isTransitioning(); }, timeoutMs);
    }

    // The item with this objectName on the current page (its header included), else anywhere.
    QQuickItem* item(const QString& name) const
    {
        if (QQuickItem* screen = currentScreen()) {
            if (QQuickItem* found = findIn(screen, name))
                return found;
        }
        return findIn(m_window->contentItem(), name);
    }
    QString text(const QString& name) const
    {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<no item %1>").arg(name);
    }
    bool isShown(const QString& name) const
    {
        QQuickItem* found = item(name);
        return found && found->isVisible() && found->opacity() > 0;
    }
    bool isEnabled(const QString& name) const
    {
        QQuickItem* found = item(name);
        return found && found->isEnabled();
    }

    // A left click in the middle of the item, as a mouse gives it. False when it is not there.
    // Only once the window has laid out what it shows: a sheet's items exist before their column
    // has placed them (all at its top), and a click then lands on whichever item is uppermost
    // there, as no person could click.
    bool click(const QString& name)
    {
        if (!QQuickTest::qWaitForPolish(m_window))
            return false;
        QQuickItem* target = item(name);
        if (!target || !target->isVisible())
            return false;
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        return true;
    }
    // Scrolls the flickable page that holds the item until all of it shows, as a person scrolls
    // to a row below the window's edge. False when the item is not there.
    bool scrollTo(const QString& name)
    {
        QQuickItem* target = item(name);
        if (!target)
            return false;
        QQuickItem* flickable = target->parentItem();
        while (flickable && !flickable->inherits("QQuickFlickable"))
            flickable = flickable->parentItem();
        if (!flickable)
            return true;
        const qreal contentY = flickable->property("contentY").toReal();
        const qreal top = target->mapToItem(flickable, QPointF(0, 0)).y();
        const qreal bottom = top + target->height();
        if (bottom > flickable->height())
            flickable->setProperty("contentY", contentY + bottom - flickable->height());
        else if (top < 0)
            flickable->setProperty("contentY", contentY + top);
        return QQuickTest::qWaitForPolish(m_window);
    }
    // Clicks into the field, goes to the end of its text and types key by key (Latin-1; '\b' is
    // Backspace).
    bool type(const QString& name, const QString& text)
    {
        if (!click(name))
            return false;
        QTest::keyClick(m_window, Qt::Key_End);
        for (const QChar c : text) {
            if (c == QLatin1Char('\b'))
                QTest::keyClick(m_window, Qt::Key_Backspace);
            else
                QTest::keyClick(m_window, c.toLatin1());
        }
        return true;
    }

    bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000)
    {
        return QTest::qWaitFor(condition, timeoutMs);
    }

    // <build>/screenshots/<language>/<name>.png; the path, or empty when it could not be written.
    QString saveScreenshot(const QString& name)
    {
        waitFor([&] { return !isTransitioning(); }, 2000);
        QTest::qWait(50); // one more frame after the last change
        const QString folder = QStringLiteral(NIDORA_SCREENSHOT_DIR "/") + m_language;
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        const QImage image = m_window->grabWindow();
        return !image.isNull() && image.save(path) ? path : QString();
    }

private:
    // Serves a stand-in for each live screen the module does not hold yet.
    class StandIns : public QQmlAbstractUrlInterceptor
    {
    public:
        QUrl intercept(const QUrl& url, DataType type) override
        {
            if (type != QmlFile || url.scheme() != QLatin1String("qrc"))
                return url;
            const QString file = url.fileName();
            const QString standIn = QStringLiteral(NIDORA_STAND_IN_DIR "/") + file;
            if (QFile::exists(QLatin1Char(':') + url.path()) || !QFile::exists(standIn))
                return url;
            return QUrl::fromLocalFile(standIn);
        }
    };

    bool isTransitioning() const
    {
        auto* stack = m_window->findChild<QQuickItem*>(QStringLiteral("stack"));
        return stack && stack->property("busy").toBool();
    }

    static QQuickItem* findIn(QQuickItem* parent, const QString& name)
    {
        for (QQuickItem* child : parent->childItems()) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem* found = findIn(child, name))
                return found;
        }
        return nullptr;
    }

    QString m_language;
    StandIns m_standIns;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;
};
