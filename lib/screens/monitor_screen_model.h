#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>

namespace nidora {

class AppLocalizations;
class SessionProvider;
class SystemUi;

// What the camera station and viewer screens share: the session they show, the language of
// their texts, the window they fill, and the process-wide orientation and bars that their
// fullscreen changes (and that are given back when the screen goes).
class MonitorScreenModel : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QObject* session READ session WRITE setSession NOTIFY changed)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY changed)
    Q_PROPERTY(QSizeF windowSize READ windowSize WRITE setWindowSize NOTIFY changed)
public:
    ~MonitorScreenModel() override;

    QObject* session() const;
    // The session holder of the app root, or a SessionProvider itself.
    void setSession(QObject* session);
    QString language() const;
    void setLanguage(const QString& language);
    QSizeF windowSize() const { return m_windowSize; }
    void setWindowSize(QSizeF size);
    // Orientation and system bars; the process's default when not set.
    void setSystemUi(SystemUi* systemUi) { m_systemUi = systemUi; }
    void setPortraitSettle(std::chrono::milliseconds pause) { m_portraitSettle = pause; }

Q_SIGNALS:
    void changed();
    // The screen's session has ended through it.
    void finished();

protected:
    MonitorScreenModel(QSizeF windowSize, QObject* parent);

    SessionProvider* provider() const { return m_provider; }
    const AppLocalizations& texts() const { return *m_texts; }
    // Another session, or its cameras changed.
    virtual void sessionChanged() = 0;
    // The screen's cameras speak the new language.
    virtual void textsChanged(const AppLocalizations& texts) = 0;

    // A desktop viewer's window has no orientation or bars to change.
    void setManagesSystemUi(bool manages) { m_managesSystemUi = manages; }
    bool managesSystemUi() const { return m_managesSystemUi; }
    void enterSystemFullscreen();
    // `stillLeaving`: asked after a phone's pause upright; false keeps the orientation.
    void exitSystemFullscreen(bool phone, std::function<bool()> stillLeaving);
    QCoro::Task<> restoreSystemUi();

private:
    QPointer<SessionProvider> m_provider;
    const AppLocalizations* m_texts;
    QSizeF m_windowSize;
    SystemUi* m_systemUi;
    std::chrono::milliseconds m_portraitSettle{350};
    bool m_managesSystemUi = true;
};

} // namespace nidora
