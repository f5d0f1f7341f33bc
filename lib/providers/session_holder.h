#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "providers/session_provider.h"
#include "services/webrtc/webrtc_controller.h"

#include <functional>
#include <memory>

namespace nidora::media {
class GstMediaEngine;
}

namespace nidora {

// The app root's one session state: creates the SessionProvider (and the media engine its
// controllers use) the first time a screen reads it, and disposes it when the root goes away.
// Screens receive the holder as their `session` property and rebuild on `changed`.
class SessionHolder : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool desktopViewer READ desktopViewer CONSTANT)
    Q_PROPERTY(QString role READ role NOTIFY changed)
    Q_PROPERTY(int cameraCount READ cameraCount NOTIFY changed)
    Q_PROPERTY(LaunchState launchState READ launchState NOTIFY launchStateChanged)
public:
    // Where a start from the command line (--role, --pin) stands.
    // (Capitalised: QML reads enumeration values only by capitalised names.)
    enum class LaunchState { None, Running, Station, Viewer, Pairing, Failed };
    Q_ENUM(LaunchState)

    explicit SessionHolder(QObject* parent = nullptr);
    ~SessionHolder() override;

    // From the run's launch options: a desktop is a viewer only unless told otherwise.
    bool desktopViewer() const;
    // "baby", "parent", or empty before the first choice.
    QString role() const;
    int cameraCount() const;

    SessionProvider& provider();
    // Adjusts what every provider made from now on depends on (tests: a refusing permission
    // prompt, shorter timings); empty: the app's own dependencies.
    using DependencyOverride = std::function<void(SessionProvider::Dependencies&)>;
    static void setDependencyOverride(DependencyOverride override);
    // The same for what every camera controller made from now on depends on (its timings).
    using ControllerOverride = std::function<void(WebRtcController::Dependencies&)>;
    static void setControllerOverride(ControllerOverride override);

    // Goes where the command line asked: a running camera station, a viewer paired with --pin,
    // or the viewer's pairing. Nothing without --role or --pin.
    Q_INVOKABLE void startFromLaunchOptions();
    LaunchState launchState() const { return m_launchState; }
    // Whether the provider exists yet (tests check that nothing was created behind their back).
    bool hasProvider() const { return m_provider != nullptr; }

    // A screen's `session` property: the app root's holder, or (tests) a provider handed over
    // directly; null for anything else.
    static SessionProvider* providerOf(QObject* session);

Q_SIGNALS:
    void changed();
    void launchStateChanged();
    // The start from the command line failed; `message` is for the user.
    void launchFailed(const QString& message);

private:
    QCoro::Task<> launch();
    QCoro::Task<> recordFromLaunch(QPointer<WebRtcController> camera, QString folder);
    void setLaunchState(LaunchState state);

    LaunchState m_launchState = LaunchState::None;
    std::unique_ptr<media::GstMediaEngine> m_engine;
    std::unique_ptr<SessionProvider> m_provider;
};

} // namespace nidora
