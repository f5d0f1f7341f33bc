#include "providers/session_holder.h"

#include "main/launch_options.h"
#include "services/webrtc/webrtc_controller.h"

#include <media/media_engine.h>

namespace nidora {

namespace {

SessionHolder::DependencyOverride& dependencyOverride()
{
    static SessionHolder::DependencyOverride override;
    return override;
}

} // namespace

void SessionHolder::setDependencyOverride(DependencyOverride override)
{
    dependencyOverride() = std::move(override);
}

SessionHolder::SessionHolder(QObject* parent)
    : QObject(parent)
{
}

SessionHolder::~SessionHolder()
{
    if (!m_provider)
        return;
    m_provider->dispose();
    // Released controllers leave with deleteLater and hold connections of the engine: the
    // engine leaves after them, the same way.
    m_provider.reset();
    m_engine.release()->deleteLater();
}

bool SessionHolder::desktopViewer() const
{
    return LaunchOptions::current().desktopViewer();
}

QString SessionHolder::role() const
{
    if (!m_provider || !m_provider->role())
        return QString();
    return name(*m_provider->role());
}

int SessionHolder::cameraCount() const
{
    return m_provider ? int(m_provider->parentCams().size()) : 0;
}

SessionProvider& SessionHolder::provider()
{
    if (m_provider)
        return *m_provider;
    const LaunchOptions& launch = LaunchOptions::current();
    m_engine = std::make_unique<media::MediaEngine>(launch.media);
    media::MediaEngine* engine = m_engine.get();
    const bool desktopViewer = launch.desktopViewer();
    const std::optional<QUrl> relay = launch.relayEndpoint;

    auto dependencies = SessionProvider::defaultDependencies(*engine);
    dependencies.isDesktopViewer = [desktopViewer] { return desktopViewer; };
    dependencies.createController = [engine, desktopViewer, relay](DeviceRole role, std::optional<QString> displayName) {
        auto controllerDependencies = WebRtcController::defaultDependencies(*engine);
        controllerDependencies.isDesktopViewer = [desktopViewer] { return desktopViewer; };
        if (relay)
            controllerDependencies.signaling.endpoint = [endpoint = *relay] { return endpoint; };
        return new WebRtcController(role, std::move(displayName), controllerDependencies);
    };
    if (dependencyOverride())
        dependencyOverride()(dependencies);
    m_provider = std::make_unique<SessionProvider>(dependencies);
    QObject::connect(m_provider.get(), &SessionProvider::changed, this, &SessionHolder::changed);
    return *m_provider;
}

} // namespace nidora
