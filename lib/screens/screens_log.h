#pragma once

#include <QLoggingCategory>

// The screens' view models log under one category.
Q_DECLARE_LOGGING_CATEGORY(lcScreens)
