#pragma once

#include <QSizeF>
#include <QString>

namespace nidora {

// Run-mode probe. Nothing is cached: every answer is computed from the environment at the call.
class AppPlatform
{
public:
    // Environment variable the test runner sets; only the exact value "true" counts.
    static constexpr const char* testRunnerVariable = "NIDORA_TEST_RUNNER";

    static bool isTestRun();
    // A desktop build is a viewer only, unless it runs under the test runner (then it acts as a phone).
    static bool isDesktopViewer();
    static QString clientKind();
    // Tablet-sized when the shorter side of the window is at least 600 logical pixels.
    static bool isTablet(QSizeF windowSize);
};

} // namespace nidora
