/*
 * Defines the lcScreens logging category, which logs under the name "nidora.screens".
 */
#include "screens/screens_log.h"

Q_LOGGING_CATEGORY(lcScreens, "nidora.screens")
