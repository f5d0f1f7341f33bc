#pragma once

#include "core/channel_value.h"

namespace nidora::recorder {

// Lenient readers of a call's argument map: a missing key or a value of another type gives the
// fallback, never an error.

// 32-bit and 64-bit integers, floating-point values and booleans (0 or 1).
double readNumber(const ChannelMap& arguments, const std::string& key, double fallback);
bool readBool(const ChannelMap& arguments, const std::string& key, bool fallback);
// The empty string unless the value is a string.
std::string readString(const ChannelMap& arguments, const std::string& key);
// Nothing unless the value is a byte array.
const ChannelBytes* readBytes(const ChannelMap& arguments, const std::string& key);

} // namespace nidora::recorder
