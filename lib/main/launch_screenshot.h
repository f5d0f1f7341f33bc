#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>

class QQuickWindow;

namespace nidora {

class SessionHolder;

// --screenshot PATH: saves the window as a PNG once the live picture is on it (the first camera
// of a viewer started with --pin, or a camera station's own picture, has shown a second of
// frames), or when the wait runs out, then ends the app. Says where on stdout.
class LaunchScreenshot : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultWait{30000};

    LaunchScreenshot(QQuickWindow& window, SessionHolder& session, QString path,
                     std::chrono::milliseconds wait = defaultWait, QObject* parent = nullptr);

private:
    void check();
    bool livePictureShown() const;
    void save(bool live);

    QPointer<QQuickWindow> m_window;
    QPointer<SessionHolder> m_session;
    QString m_path;
    QTimer m_poll;
    QTimer m_deadline;
    bool m_done = false;
};

} // namespace nidora
