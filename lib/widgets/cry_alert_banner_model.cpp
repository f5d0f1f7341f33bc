#include "widgets/cry_alert_banner_model.h"

namespace nidora {

CryAlertBannerModel::CryAlertBannerModel(QObject* parent)
    : QObject(parent)
{
}

void CryAlertBannerModel::setActive(bool active)
{
    if (active == m_active)
        return;
    if (active)
        m_dismissed = false; // a new alert after the condition was false
    m_active = active;
    Q_EMIT changed();
}

void CryAlertBannerModel::dismiss()
{
    if (m_dismissed)
        return;
    m_dismissed = true;
    Q_EMIT changed();
}

} // namespace nidora
