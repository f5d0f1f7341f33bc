#pragma once

#include "gst_support.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace nidora::media {

// A result produced on any thread and awaited by a coroutine on the Qt main thread; the
// coroutine always resumes on the main thread. A completer that is dropped without a result
// fails the await, so a coroutine is never left hanging by a callback that never came.
template <typename T>
class MainThreadResult {
    struct State {
        std::mutex mutex;
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;

        void finish(std::optional<T> v, std::exception_ptr e)
        {
            std::coroutine_handle<> h;
            {
                std::lock_guard lock(mutex);
                if (done)
                    return;
                done = true;
                value = std::move(v);
                error = e;
                h = waiter;
            }
            if (h)
                postToMainThread([h] { h.resume(); });
        }
    };

public:
    class Completer {
    public:
        explicit Completer(std::shared_ptr<State> s) : state(std::move(s)) {}
        Completer(const Completer&) = delete;
        ~Completer() { fail("operation abandoned"); }
        void resolve(T v) { state->finish(std::move(v), nullptr); }
        void fail(const std::string& message)
        {
            state->finish(std::nullopt, std::make_exception_ptr(std::runtime_error(message)));
        }

    private:
        std::shared_ptr<State> state;
    };

    MainThreadResult() : state(std::make_shared<State>()) {}

    // Heap-allocated completer for C callbacks (delete it in the destroy notify).
    Completer* newCompleter() { return new Completer(state); }

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> h)
    {
        std::lock_guard lock(state->mutex);
        if (state->done)
            return false;
        state->waiter = h;
        return true;
    }
    T await_resume()
    {
        std::lock_guard lock(state->mutex);
        if (state->error)
            std::rethrow_exception(state->error);
        return std::move(*state->value);
    }

private:
    std::shared_ptr<State> state;
};

} // namespace nidora::media
