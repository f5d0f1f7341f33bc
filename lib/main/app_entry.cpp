#include "main/app_entry.h"

#include "main/app_startup.h"
#include "main/launch_options.h"
#include "platform/desktop_system_ui.h"
#include "theme/theme_values.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTextStream>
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

} // namespace

int runNidoraApp(const QStringList& arguments, const HostWindow& host)
{
    QTextStream err(stderr);
    try {
        LaunchOptions::current() = LaunchOptions::parse(arguments);
    } catch (const LaunchUsageError& error) {
        err << "nidora: " << error.what() << "\nusage: " << LaunchOptions::usage() << "\n";
        return 2;
    }

    QQuickStyle::setStyle(QStringLiteral("Basic"));
    ThemeValues::installFonts();
    QGuiApplication::setApplicationDisplayName(QString());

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
    // The root (and the session it holds) goes before the services it uses.
    engine.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return failed ? 1 : code;
}

} // namespace nidora
