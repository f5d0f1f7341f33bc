/*
 * Builds an in-process station or viewer out of a media engine and a SessionProvider wired to one
 * relay. The engine is made first, because the provider's dependencies and the controllers refer
 * to it, and it is destroyed last. On a station, startStation() has to finish before a viewer can
 * join, since it yields the PIN. A viewer awaits prepareViewer() and then adds cameras through
 * provider().
 */
#include "bench_device.h"

#include "media_options.h"
#include "services/security/event_log_service.h"
#include "services/settings/settings_service.h"
#include "services/webrtc/webrtc_controller.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <stdexcept>

namespace nidora::bench {

namespace {

// The options nidora-cli gives its engine for `--ice-address 127.0.0.1 --no-sound-output`.
media::MediaEngineOptions cliEngineOptions(bool station)
{
    QCommandLineParser parser;
    cli::addMediaOptions(parser, station);
    const QStringList arguments{QStringLiteral("bench"), QStringLiteral("--ice-address"), QStringLiteral("127.0.0.1"),
                                QStringLiteral("--no-sound-output")};
    // parse() reports a bad option by returning false, where process() would print the error and
    // exit the program.
    if (!parser.parse(arguments))
        throw std::logic_error(parser.errorText().toStdString());
    return cli::mediaEngineOptions(parser);
}

} // namespace

QCoro::Task<> initAppServices()
{
    // Awaited one after the other: the event log starts its init only once the settings have
    // finished theirs.
    co_await SettingsService::instance().init();
    co_await EventLogService::instance().init();
}

BenchDevice::BenchDevice(Kind kind, QUrl relay, bool stampFrames)
{
    const bool station = kind == Kind::station;
    media::MediaEngineOptions options = cliEngineOptions(station);
    options.stampFrameCounter = stampFrames;
    m_engine = std::make_unique<media::GstMediaEngine>(options);

    // As nidora-cli's live session: a station runs in the phone's mode, a viewer as the desktop viewer.
    const bool desktopViewer = !station;
    auto dependencies = SessionProvider::defaultDependencies(*m_engine);
    media::GstMediaEngine* engine = m_engine.get();
    // Runs after this constructor has returned, so everything is captured by value; the raw engine
    // pointer holds because the provider goes before the engine.
    dependencies.createController = [engine, relay, desktopViewer](DeviceRole role, std::optional<QString> displayName) {
        auto controllerDependencies = WebRtcController::defaultDependencies(*engine);
        controllerDependencies.signaling.endpoint = [relay] { return relay; };
        controllerDependencies.isDesktopViewer = [desktopViewer] { return desktopViewer; };
        return new WebRtcController(role, std::move(displayName), controllerDependencies);
    };
    dependencies.isDesktopViewer = [desktopViewer] { return desktopViewer; };
    m_provider = std::make_unique<SessionProvider>(dependencies);
}

BenchDevice::~BenchDevice()
{
    // Has to precede the flush, which deletes only objects already queued.
    m_provider->dispose();
    // Released controllers go with deleteLater and hold connections of the engine: gone first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_provider.reset();
    m_engine.reset();
}

QCoro::Task<QString> BenchDevice::startStation()
{
    co_await m_engine->certificateReady();
    co_await m_provider->selectRole(DeviceRole::baby);
    if (!co_await m_provider->requestPermissions(DeviceRole::baby))
        throw std::runtime_error("station permissions refused");
    co_await m_provider->startAsBaby();
    const WebRtcController* controller = m_provider->babyController();
    // Either a null controller or an unset PIN throws, so the dereference below has a value.
    if (!controller || !controller->pin())
        throw std::runtime_error("station has no room PIN");
    co_return *controller->pin();
}

QCoro::Task<> BenchDevice::prepareViewer()
{
    co_await m_engine->certificateReady();
    co_await m_provider->selectRole(DeviceRole::parent);
}

QCoro::Task<> BenchDevice::hangUp()
{
    co_await m_provider->endSession();
}

} // namespace nidora::bench
