#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QObject>
#include <QPromise>
#include <QTimer>

#include <chrono>
#include <optional>

namespace nidora {

// Resumes after the next emission of `signal`, after `timeout` (none: no time limit), or once
// `object` is gone, whichever comes first. qCoro(object, signal) resumes from a queued call, and
// a second emission queued before it still runs after the awaiter is gone: a use after free
// whenever the signal fires twice in a row (a controller's `changed` does).
template <typename T, typename Signal>
QCoro::Task<> nextSignal(T* object, Signal signal, std::optional<std::chrono::milliseconds> timeout = std::nullopt)
{
    QPromise<void> done;
    done.start();
    const auto finish = [&done] {
        if (!done.future().isFinished())
            done.finish();
    };
    // Owns every connection of this wait: none outlives the coroutine frame.
    QObject scope;
    QObject::connect(object, signal, &scope, finish);
    QObject::connect(object, &QObject::destroyed, &scope, finish);
    if (timeout)
        QTimer::singleShot(*timeout, &scope, finish);
    const QFuture<void> future = done.future();
    co_await future;
}

} // namespace nidora
