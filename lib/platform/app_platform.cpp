/*
 * Tells desktop from phone behaviour by build target and test variable, and tablets by window
 * size.
 */
#include "platform/app_platform.h"

#include <QtGlobal>

#include <algorithm>

namespace nidora {

bool AppPlatform::isTestRun()
{
    return qEnvironmentVariable(testRunnerVariable) == QLatin1String("true");
}

bool AppPlatform::isDesktopViewer()
{
#if defined(Q_OS_ANDROID) || defined(Q_OS_IOS)
    return false;
#else
    return !isTestRun();
#endif
}

QString AppPlatform::clientKind()
{
    return isDesktopViewer() ? QStringLiteral("desktop") : QStringLiteral("mobile");
}

bool AppPlatform::isTablet(QSizeF windowSize)
{
    // The shorter side makes the answer independent of rotation: 1024x600 and 600x1024 both count,
    // 1024x599 does not.
    return std::min(windowSize.width(), windowSize.height()) >= 600.0;
}

} // namespace nidora
