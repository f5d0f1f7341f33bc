/*
 * Turns a bottom inset into page spacing: an inset of 0 gives 28 below, an inset of 34 gives 50.
 */
#include "theme/safe_bottom.h"

namespace nidora {

double SafeBottom::safeBottom(double bottomInset)
{
    return bottomInset > 0 ? bottomInset : 12.0;
}

QMarginsF SafeBottom::paddingAboveNav(double bottomInset)
{
    return QMarginsF(24, 24, 24, safeBottom(bottomInset) + 16);
}

} // namespace nidora
