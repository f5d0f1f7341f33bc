/*
 * Reads typed values out of an argument map. A shared lookup gives a null pointer for a missing
 * key, and the typed access gives null for another type, so both cases end in the same fallback.
 * Only the number reader converts between types.
 */
#include "core/argument_readers.h"

namespace nidora::recorder {

namespace {

const ChannelValue* find(const ChannelMap& arguments, const std::string& key)
{
    const auto found = arguments.find(key);
    return found == arguments.end() ? nullptr : &found->second;
}

} // namespace

double readNumber(const ChannelMap& arguments, const std::string& key, double fallback)
{
    const ChannelValue* value = find(arguments, key);
    if (!value)
        return fallback;
    if (const auto* number = value->get<std::int32_t>())
        return *number;
    // Integers beyond 2^53 may be rounded by this conversion.
    if (const auto* number = value->get<std::int64_t>())
        return static_cast<double>(*number);
    if (const auto* number = value->get<double>())
        return *number;
    if (const auto* flag = value->get<bool>())
        return *flag ? 1 : 0;
    return fallback;
}

bool readBool(const ChannelMap& arguments, const std::string& key, bool fallback)
{
    const ChannelValue* value = find(arguments, key);
    // No conversion here: an integer 1 gives the fallback, not true.
    const auto* flag = value ? value->get<bool>() : nullptr;
    return flag ? *flag : fallback;
}

std::string readString(const ChannelMap& arguments, const std::string& key)
{
    const ChannelValue* value = find(arguments, key);
    const auto* text = value ? value->get<std::string>() : nullptr;
    return text ? *text : std::string();
}

const ChannelBytes* readBytes(const ChannelMap& arguments, const std::string& key)
{
    // The result points into the map, so it must not outlive the entry; an empty byte array still
    // gives a non-null pointer.
    const ChannelValue* value = find(arguments, key);
    return value ? value->get<ChannelBytes>() : nullptr;
}

} // namespace nidora::recorder
