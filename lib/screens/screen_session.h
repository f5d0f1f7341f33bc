#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSizeF>

#include <chrono>
#include <functional>

namespace nidora {

class AppLocalizations;
class SessionProvider;
class SystemUi;

// What the camera station and viewer screens share: the session they show, the language of
// their texts, the window they fill, and the process-wide orientation and bars that their
// fullscreen changes (and that are given back when the screen goes).
class ScreenSession : public QObject
{
public:
    struct Hooks
    {
        std::function<void()> sessionChanged; // another session, or its cameras changed
        std::function<void(const AppLocalizations&)> textsChanged;
        std::function<void()> changed; // anything the screen shows
    };

    ScreenSession(QSizeF windowSize, Hooks hooks);
    ~ScreenSession() override;

    QObject* session() const;
    SessionProvider* provider() const { return m_provider; }
    // The session holder of the app root, or a SessionProvider itself.
    void setSession(QObject* session);

    const AppLocalizations& texts() const { return *m_texts; }
    QString language() const;
    void setLanguage(const QString& language);

    QSizeF windowSize() const { return m_windowSize; }
    void setWindowSize(QSizeF size);

    // Orientation and system bars; the process's default when not set.
    void setSystemUi(SystemUi* systemUi) { m_systemUi = systemUi; }
    void setPortraitSettle(std::chrono::milliseconds pause) { m_portraitSettle = pause; }
    // A desktop viewer's window has no orientation or bars to change.
    void setManagesSystemUi(bool manages) { m_managesSystemUi = manages; }
    bool managesSystemUi() const { return m_managesSystemUi; }

    void enterFullscreen();
    // `stillLeaving`: asked after a phone's pause upright; false keeps the orientation.
    void exitFullscreen(bool phone, std::function<bool()> stillLeaving);
    QCoro::Task<> restoreSystemUi();

private:
    QPointer<SessionProvider> m_provider;
    const AppLocalizations* m_texts;
    QSizeF m_windowSize;
    SystemUi* m_systemUi;
    std::chrono::milliseconds m_portraitSettle{350};
    bool m_managesSystemUi = true;
    Hooks m_hooks;
};

} // namespace nidora
