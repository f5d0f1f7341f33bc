/*
 * Holds a COM interface pointer and calls Release on it when reset, overwritten or destroyed. It
 * never calls AddRef, so a pointer placed in it must come with a reference of its own.
 */
#pragma once

#include <unknwn.h>

#include <utility>

namespace nidora::recorder {

// Owns one COM reference.
template <typename T>
class ComPtr
{
public:
    ComPtr() = default;
    // A copy would release the same reference a second time.
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept
        : pointer(std::exchange(other.pointer, nullptr))
    {
    }
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        // Moving onto itself would otherwise release the pointer and leave it null.
        if (this != &other) {
            reset();
            pointer = std::exchange(other.pointer, nullptr);
        }
        return *this;
    }
    ~ComPtr() { reset(); }

    void reset()
    {
        if (pointer)
            pointer->Release();
        pointer = nullptr;
    }
    T* get() const { return pointer; }
    T* operator->() const { return pointer; }
    explicit operator bool() const { return pointer != nullptr; }
    // For functions that hand out a new reference.
    T** put()
    {
        // Releases the old reference first, as the callee overwrites the pointer. The same ComPtr
        // can therefore be passed again after a failed attempt.
        reset();
        return &pointer;
    }

private:
    T* pointer = nullptr;
};

} // namespace nidora::recorder
