#include "main/app_entry.h"

#include "main/app_startup.h"
#include "main/launch_options.h"
#include "main/launch_screenshot.h"
#include "providers/session_holder.h"
#include "providers/session_provider.h"
#include "platform/desktop_system_ui.h"
#include "theme/theme_values.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTextStream>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

namespace nidora {

namespace {

const QUrl rootUrl(QStringLiteral("qrc:/qt/qml/Nidora/screens/NidoraApp.qml"));

// Starts the app root in the engine and shows its window; false when it did not load.
bool openRoot(QQmlApplicationEngine& engine, const HostWindow& host)
{
    engine.load(rootUrl);
    if (engine.rootObjects().isEmpty())
        return false;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (!window)
        return false;
    if (host.prepare)
        host.prepare(*window);
    const QString screenshot = LaunchOptions::current().screenshotPath;
    auto* session = window->property("session").value<SessionHolder*>();
    if (!screenshot.isEmpty() && session)
        new LaunchScreenshot(*window, *session, screenshot, LaunchScreenshot::defaultWait, window);
    // The scene is complete here (every page of the stack created), so the window's first
    // frame is the finished home screen rather than an empty white one.
    window->show();
    return true;
}

// The start-up sequence, then the root; `fail` ends the app with a reason.
QCoro::Task<> startUp(QQmlApplicationEngine& engine, SystemUi& systemUi, const HostWindow& host,
                      std::function<void(const QString&)> fail)
{
    try {
        co_await appMain(AppServices::instances(), systemUi, [&engine, &host, fail] {
            if (!openRoot(engine, host))
                fail(QStringLiteral("the app's screens did not load"));
        });
    } catch (const std::exception& error) {
        fail(QStringLiteral("start-up failed: ") + QString::fromUtf8(error.what()));
    }
}

// Ends the live session before the program ends, so every station hears this device hang up: a
// viewer that merely vanishes looks like a broken connection to the station, which then restarts
// it and disturbs its other viewers. Bounded, so an unreachable relay cannot hold the exit.
void leaveSession(QQmlApplicationEngine& engine)
{
    constexpr std::chrono::milliseconds leaveLimit{3000};
    if (engine.rootObjects().isEmpty())
        return;
    auto* session = engine.rootObjects().constFirst()->property("session").value<SessionHolder*>();
    if (!session || !session->hasProvider())
        return;
    QEventLoop loop;
    QTimer::singleShot(leaveLimit, &loop, &QEventLoop::quit);
    auto ending = [](QPointer<SessionHolder> session, QPointer<QEventLoop> loop) -> QCoro::Task<> {
        try {
            co_await session->provider().endSession();
        } catch (const std::exception& error) {
            QTextStream(stderr) << "nidora: leaving the session failed: " << error.what() << "\n";
        }
        if (loop)
            loop->quit();
    }(QPointer(session), QPointer(&loop));
    if (!ending.isReady())
        loop.exec();
}

} // namespace

int runNidoraApp(const QStringList& arguments, const HostWindow& host)
{
    QTextStream err(stderr);
    if (LaunchOptions::asksForHelp(arguments)) {
        QTextStream(stdout) << LaunchOptions::help();
        return 0;
    }
    try {
        LaunchOptions::current() = LaunchOptions::parse(arguments);
    } catch (const LaunchUsageError& error) {
        err << "nidora: " << error.what() << "\nusage: " << LaunchOptions::usage() << "\n";
        return 2;
    }

    QQuickStyle::setStyle(QStringLiteral("Basic"));
    ThemeValues::installFonts();

    auto engine = std::make_unique<QQmlApplicationEngine>();
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    DesktopSystemUi systemUi;
    bool failed = false;
    const std::function<void(const QString&)> fail = [&](const QString& why) {
        err << "nidora: " << why << "\n";
        err.flush();
        failed = true;
        QGuiApplication::exit(1);
    };
    // Start-up runs inside the event loop, so a failure can end it.
    QCoro::Task<> running;
    QTimer::singleShot(0, qApp, [&] { running = startUp(*engine, systemUi, host, fail); });
    QObject::connect(engine.get(), &QQmlApplicationEngine::quit, qApp, &QGuiApplication::quit);
    const int code = QGuiApplication::exec();
    leaveSession(*engine);
    // The root (and the session it holds) goes before the services it uses.
    engine.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return failed ? 1 : code;
}

} // namespace nidora
