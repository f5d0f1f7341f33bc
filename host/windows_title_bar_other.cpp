/*
 * Implements the title bar call as a no-op, leaving the window untouched.
 */
#include "windows_title_bar.h"

namespace nidora::host {

void followSystemTitleBarTheme(QWindow&)
{
}

} // namespace nidora::host
