#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace nidora::recorder {

struct ChannelValue;
using ChannelMap = std::map<std::string, ChannelValue>;
using ChannelBytes = std::vector<std::uint8_t>;

// One value of the host's standard method-call encoding, as far as the recorder needs it.
// Free of any UI toolkit type, so the core builds for every host.
struct ChannelValue
{
    using Data = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string, ChannelBytes, ChannelMap>;

    ChannelValue() = default;
    template <typename T>
    ChannelValue(T value)
        : data(std::move(value))
    {
    }

    template <typename T>
    const T* get() const
    {
        return std::get_if<T>(&data);
    }
    bool isNull() const { return std::holds_alternative<std::monostate>(data); }

    Data data;
};

// What a method call answers: a value, an error with code and message, or "not implemented".
struct ChannelReply
{
    enum class Kind { success, error, notImplemented };

    static ChannelReply success(ChannelValue value)
    {
        ChannelReply reply;
        reply.kind = Kind::success;
        reply.value = std::move(value);
        return reply;
    }
    static ChannelReply success(ChannelMap map)
    {
        ChannelReply reply;
        reply.kind = Kind::success;
        reply.value.data.emplace<ChannelMap>(std::move(map));
        return reply;
    }
    static ChannelReply error(std::string code, std::string message)
    {
        ChannelReply reply;
        reply.kind = Kind::error;
        reply.code = std::move(code);
        reply.message = std::move(message);
        return reply;
    }
    static ChannelReply notImplemented() { return {}; }

    Kind kind = Kind::notImplemented;
    ChannelValue value;
    std::string code;
    std::string message;
};

} // namespace nidora::recorder
