/*
 * Checks the desktop wake lock against a fake screen saver service on a real session bus. Enabling
 * the lock must arrive as an Inhibit call, and disabling it must hand back the cookie that call
 * returned. The fake notes each call in a list shared by all tests, and runTask() keeps an event
 * loop running while the lock waits for its answer.
 */
#include "platform/desktop_wake_lock.h"

#include "run_task.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QTest>

using namespace nidora;

namespace {

// Plays the desktop's screen saver on a connection of its own, as another process would.
class FakeScreenSaver : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList calls;
    bool refuse = false;

public Q_SLOTS:
    // The call is noted before it is refused, so a failed attempt shows up in the list as well.
    // Once the error reply is sent, Qt D-Bus ignores the value returned below.
    uint Inhibit(const QString& application, const QString& reason)
    {
        calls << QStringLiteral("Inhibit %1: %2").arg(application, reason);
        if (refuse)
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not now"));
        // A fixed cookie, so the test can tell that UnInhibit gets back this very number.
        return 42;
    }
    void UnInhibit(uint cookie) { calls << QStringLiteral("UnInhibit %1").arg(cookie); }
};

} // namespace

class TestDesktopWakeLock : public QObject
{
    Q_OBJECT

    FakeScreenSaver m_screenSaver;
    // A private connection under its own name, separate from the shared one that
    // QDBusConnection::sessionBus() returns.
    QDBusConnection m_service = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("screensaver"));

private Q_SLOTS:
    void initTestCase()
    {
        // ctest runs this under dbus-run-session: a missing bus is a broken run, not a reason to pass.
        QVERIFY2(m_service.isConnected(), "no session bus: run this test under dbus-run-session");
        // Fails when another process already owns the name, as on a real desktop session with a
        // running screen saver.
        QVERIFY(m_service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        QVERIFY(m_service.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &m_screenSaver,
                                         QDBusConnection::ExportAllSlots));
    }

    void init()
    {
        // One fake serves the whole run, so its calls and its refusal must be reset before each
        // test.
        m_screenSaver.calls.clear();
        m_screenSaver.refuse = false;
    }

    void inhibitsOnceAndReleasesItsCookie()
    {
        DesktopWakeLock lock;
        runTask(lock.enable());
        // The repeated enable and disable must send nothing: four calls on the lock, two on the
        // bus.
        runTask(lock.enable());
        runTask(lock.disable());
        runTask(lock.disable());
        QCOMPARE(m_screenSaver.calls,
                 (QStringList{QStringLiteral("Inhibit Nidora: Camera station running"), QStringLiteral("UnInhibit 42")}));
    }

    void aRefusalReachesTheCaller()
    {
        m_screenSaver.refuse = true;
        DesktopWakeLock lock;
        try {
            runTask(lock.enable());
            QFAIL("a refused inhibit must fail");
        } catch (const std::runtime_error& error) {
            QVERIFY(QString::fromUtf8(error.what()).startsWith(QStringLiteral("Wake lock failed: ")));
        }
        runTask(lock.disable()); // nothing held: nothing to release
        // The one entry is the refused Inhibit. An UnInhibit here would mean that the lock took
        // itself for held after the failure.
        QCOMPARE(m_screenSaver.calls.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDesktopWakeLock)
#include "test_desktop_wake_lock.moc"
