/*
 * Holds the state the monitor screens share and passes each real change on. A setter first
 * compares with the stored value, so setting the same value again stays silent. A new session goes
 * to the subclass through sessionChanged(), while language and window size end in changed(). The
 * fullscreen calls act only while m_managesSystemUi is true, and start their tasks without waiting
 * for them.
 */
#include "screens/monitor_screen_model.h"

#include "l10n/app_localizations.h"
#include "providers/session_holder.h"
#include "providers/session_provider.h"
#include "screens/detached_call.h"
#include "screens/fullscreen_system_ui.h"

namespace nidora {

MonitorScreenModel::MonitorScreenModel(QSizeF windowSize, QObject* parent)
    : QObject(parent)
    , m_texts(&textsFor({}))
    , m_windowSize(windowSize)
    , m_systemUi(&FullscreenSystemUi::defaultSystemUi())
{
}

MonitorScreenModel::~MonitorScreenModel()
{
    // The orientation and bar settings are process-wide: give them back on leaving.
    if (m_managesSystemUi) {
        // restore() is static and gets only the SystemUi pointer, so the task does not lean on
        // this object while it is being destroyed.
        auto task = FullscreenSystemUi::restore(m_systemUi);
        runDetached(std::move(task), QStringLiteral("Restore system UI"));
    }
}

QObject* MonitorScreenModel::session() const
{
    return m_provider;
}

void MonitorScreenModel::setSession(QObject* session)
{
    SessionProvider* provider = SessionHolder::providerOf(session);
    if (provider == m_provider)
        return;
    // Without this, a provider that was replaced would go on calling sessionChanged() here.
    if (m_provider)
        disconnect(m_provider, nullptr, this, nullptr);
    m_provider = provider;
    if (provider)
        connect(provider, &SessionProvider::changed, this, &MonitorScreenModel::sessionChanged);
    // Also runs when the session was cleared, so subclasses must expect provider() to be null.
    sessionChanged();
}

QString MonitorScreenModel::language() const
{
    return m_texts->localeName();
}

void MonitorScreenModel::setLanguage(const QString& language)
{
    const AppLocalizations* texts = &textsFor(language);
    // Texts are compared by address: a language that resolves to the same texts object counts as
    // no change.
    if (texts == m_texts)
        return;
    m_texts = texts;
    // The subclass switches its cameras' texts before changed() makes the bindings read them
    // again.
    textsChanged(*texts);
    Q_EMIT changed();
}

void MonitorScreenModel::setWindowSize(QSizeF size)
{
    if (size == m_windowSize)
        return;
    m_windowSize = size;
    Q_EMIT changed();
}

void MonitorScreenModel::enterSystemFullscreen()
{
    if (!m_managesSystemUi)
        return;
    auto task = FullscreenSystemUi::enter(m_systemUi);
    runDetached(std::move(task), QStringLiteral("Enter fullscreen"));
}

void MonitorScreenModel::exitSystemFullscreen(bool phone, std::function<bool()> stillLeaving)
{
    if (!m_managesSystemUi)
        return;
    auto task = FullscreenSystemUi::exit(m_systemUi, phone, m_portraitSettle, std::move(stillLeaving));
    runDetached(std::move(task), QStringLiteral("Exit fullscreen"));
}

QCoro::Task<> MonitorScreenModel::restoreSystemUi()
{
    if (m_managesSystemUi)
        co_await FullscreenSystemUi::restore(m_systemUi);
}

} // namespace nidora
