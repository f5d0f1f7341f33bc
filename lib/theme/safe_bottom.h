#pragma once

#include <QMarginsF>

namespace nidora {

// Keeps the last control of a page clear of the system navigation area.
class SafeBottom
{
public:
    // The display's bottom inset when there is one, else a 12-point margin.
    static double safeBottom(double bottomInset);
    // Page padding: 24 on the left, top and right, safeBottom + 16 at the bottom.
    static QMarginsF paddingAboveNav(double bottomInset);
};

} // namespace nidora
