/*
 * Turns button gestures into requests to start or stop talking. Hold mode uses press, release and
 * cancel, tap mode uses tap, and each gesture is ignored in the other mode. Requests never change
 * the talking state here; that happens only through setTalking().
 */
#include "widgets/push_to_talk_model.h"

#include "l10n/app_localizations.h"
#include "platform/app_platform.h"

namespace nidora {

PushToTalkModel::PushToTalkModel(QObject* parent)
    : QObject(parent)
    , m_holdToTalk(!AppPlatform::isDesktopViewer())
    , m_texts(&textsFor({}))
{
}

void PushToTalkModel::setTalking(bool talking)
{
    if (talking == m_talking)
        return;
    m_talking = talking;
    Q_EMIT changed();
}

void PushToTalkModel::setHoldToTalk(bool hold)
{
    if (hold == m_holdToTalk)
        return;
    m_holdToTalk = hold;
    m_pressed = false;
    Q_EMIT changed();
}

QString PushToTalkModel::language() const
{
    return m_texts->localeName();
}

void PushToTalkModel::setLanguage(const QString& language)
{
    const AppLocalizations* texts = &textsFor(language);
    if (texts == m_texts)
        return;
    m_texts = texts;
    Q_EMIT changed();
}

QString PushToTalkModel::tooltip() const
{
    return m_holdToTalk ? m_texts->holdToTalk() : m_texts->tapToTalk();
}

void PushToTalkModel::press()
{
    if (!m_holdToTalk)
        return;
    m_pressed = true;
    Q_EMIT talkRequested(true);
}

void PushToTalkModel::release()
{
    // The pressed flag lets one press yield at most one stop request, so a cancel after a release
    // does nothing.
    if (!m_holdToTalk || !m_pressed)
        return;
    m_pressed = false;
    Q_EMIT talkRequested(false);
}

void PushToTalkModel::cancel()
{
    release();
}

void PushToTalkModel::tap()
{
    // Toggles from the reported talking state, not from the last request.
    if (!m_holdToTalk)
        Q_EMIT talkRequested(!m_talking);
}

} // namespace nidora
