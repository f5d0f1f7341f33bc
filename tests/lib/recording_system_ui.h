/*
 * Calls finish without suspending and add a short name to one shared list, so a test can check
 * their order across kinds. The list holds no arguments: only the latest orientations and bar
 * style are kept, each overwriting the one before.
 */
#pragma once

#include "platform/system_ui.h"

#include <QStringList>

// Records every orientation and system-bar call in order.
class RecordingSystemUi : public nidora::SystemUi
{
public:
    QCoro::Task<> setPreferredOrientations(QList<nidora::ScreenOrientation> orientations) override
    {
        calls << QStringLiteral("orientations");
        // The parameter hides the member of the same name, hence this->.
        this->orientations = orientations;
        co_return;
    }
    QCoro::Task<> setEdgeToEdge() override
    {
        calls << QStringLiteral("edgeToEdge");
        co_return;
    }
    QCoro::Task<> setImmersiveSticky() override
    {
        calls << QStringLiteral("immersiveSticky");
        co_return;
    }
    void setSystemBarStyle(const nidora::SystemBarStyle& style) override
    {
        calls << QStringLiteral("barStyle");
        barStyle = style;
    }

    QStringList calls;
    QList<nidora::ScreenOrientation> orientations;
    nidora::SystemBarStyle barStyle;
};
