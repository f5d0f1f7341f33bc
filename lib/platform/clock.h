#pragma once

#include <QDateTime>

#include <functional>

namespace nidora {

// Services that compare times take a clock, so tests can move time instead of waiting.
using Clock = std::function<QDateTime()>;

inline QDateTime systemNow()
{
    return QDateTime::currentDateTime();
}

} // namespace nidora
