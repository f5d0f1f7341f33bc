#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>

// QCoro::waitFor never returns when the task throws (QCoro 0.8): run the task to its end on a
// nested event loop, then rethrow its failure here.
namespace detail {

template <typename T>
QCoro::Task<std::optional<T>> catching(QCoro::Task<T> task, std::exception_ptr& error)
{
    try {
        co_return co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    co_return std::nullopt;
}

inline QCoro::Task<> catching(QCoro::Task<> task, std::exception_ptr& error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
}

} // namespace detail

template <typename T>
T runTask(QCoro::Task<T> task)
{
    std::exception_ptr error;
    std::optional<T> result = QCoro::waitFor(detail::catching(std::move(task), error));
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void runTask(QCoro::Task<> task)
{
    std::exception_ptr error;
    QCoro::waitFor(detail::catching(std::move(task), error));
    if (error)
        std::rethrow_exception(error);
}
