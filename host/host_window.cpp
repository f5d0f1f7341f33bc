#include "host_window.h"

#include <QQuickWindow>

#ifdef Q_OS_WIN
#include "windows_title_bar.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#endif

namespace nidora::host {

namespace {

#ifdef Q_OS_WIN
// Applies the title bar theme again when the user switches between light and dark.
class ThemeChangeFilter : public QAbstractNativeEventFilter
{
public:
    explicit ThemeChangeFilter(QWindow& window)
        : m_window(&window)
    {
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "windows_generic_MSG" || !m_window)
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (isThemeChangeMessage(msg->message) && msg->hwnd == reinterpret_cast<HWND>(m_window->winId()))
            applyTitleBarTheme(msg->hwnd);
        return false;
    }

private:
    QPointer<QWindow> m_window;
};
#endif

// On Windows the title bar follows the user's apps theme; elsewhere the window manager decides.
void followSystemTitleBarTheme([[maybe_unused]] QWindow& window)
{
#ifdef Q_OS_WIN
    applyTitleBarTheme(reinterpret_cast<HWND>(window.winId()));
    QCoreApplication::instance()->installNativeEventFilter(new ThemeChangeFilter(window));
#endif
}

} // namespace

void prepareMainWindow(QQuickWindow& window)
{
    window.setTitle(QStringLiteral("Nidora"));
    // Qt positions and sizes in logical pixels: the monitor's scale factor applies by itself.
    window.setGeometry(10, 10, 1280, 720);
    followSystemTitleBarTheme(window);
}

} // namespace nidora::host
