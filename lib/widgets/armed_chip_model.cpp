/*
 * Turns an arm state name and a language into a chip's label, colour, icon and tooltip. The two
 * setters are the inputs and store only a state and a pointer to a text table. The getters work
 * out their value from those on each call, so there is no derived data to keep in step. One
 * changed signal serves every property, and the setters hold it back when the input makes no
 * difference.
 */
#include "widgets/armed_chip_model.h"

#include "l10n/app_localizations.h"
#include "theme/app_theme.h"
#include "widgets/status_chip_model.h"

namespace nidora {

ArmedChipModel::ArmedChipModel(QObject* parent)
    : QObject(parent)
    , m_texts(&textsFor({}))
{
}

void ArmedChipModel::setState(const QString& state)
{
    // A string that names no known state leaves this default in place, so passing one to an armed
    // chip disarms its display.
    ArmState value = ArmState::disarmed;
    for (ArmState known : {ArmState::disarmed, ArmState::arming, ArmState::armed}) {
        if (name(known) == state)
            value = known;
    }
    if (value == m_state)
        return;
    m_state = value;
    Q_EMIT changed();
}

QString ArmedChipModel::language() const
{
    return m_texts->localeName();
}

void ArmedChipModel::setLanguage(const QString& language)
{
    // Languages are compared by the address of their text table, so codes that yield the same
    // table cause no signal.
    const AppLocalizations* texts = &textsFor(language);
    if (texts == m_texts)
        return;
    m_texts = texts;
    Q_EMIT changed();
}

QString ArmedChipModel::label() const
{
    switch (m_state) {
    case ArmState::disarmed:
        return m_texts->armedChipDisarmed();
    case ArmState::arming:
        return m_texts->armedChipArming();
    case ArmState::armed:
        return m_texts->armedChipArmed();
    }
    return m_texts->armedChipDisarmed();
}

QColor ArmedChipModel::color() const
{
    switch (m_state) {
    case ArmState::disarmed:
        return AppTheme::color(AppTheme::mutedBlueGrey);
    case ArmState::arming:
        return AppTheme::color(StatusChipModel::orange);
    case ArmState::armed:
        return AppTheme::color(AppTheme::alertRed);
    }
    return AppTheme::color(AppTheme::mutedBlueGrey);
}

QString ArmedChipModel::icon() const
{
    switch (m_state) {
    case ArmState::disarmed:
        return QStringLiteral("shield");
    case ArmState::arming:
        return QStringLiteral("timer");
    case ArmState::armed:
        return QStringLiteral("shieldFilled");
    }
    return QStringLiteral("shield");
}

QString ArmedChipModel::tooltip() const
{
    return m_state == ArmState::disarmed ? m_texts->armTooltip() : m_texts->disarmTooltip();
}

} // namespace nidora
