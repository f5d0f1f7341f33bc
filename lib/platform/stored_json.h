#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>

#include <cstddef>
#include <stdexcept>
#include <string>

namespace nidora {

// What we store is shallow and small. Anything deeper or bigger did not come from us, and a tree
// nested deep enough would overflow the stack in the recursive copies, comparisons and dumps
// that follow the read.
inline constexpr std::size_t maxStoredJsonDepth = 64;
inline constexpr qsizetype maxStoredJsonBytes = 16 * 1024 * 1024;

class StoredJsonError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Stored JSON read back; throws StoredJsonError saying why it is refused. The parser itself is
// not recursive: it only has to be stopped from building a deep tree.
template <typename JsonType = nlohmann::json>
JsonType parseStoredJson(const QByteArray& bytes)
{
    if (bytes.size() > maxStoredJsonBytes)
        throw StoredJsonError("larger than " + std::to_string(maxStoredJsonBytes) + " bytes");
    bool tooDeep = false;
    const typename JsonType::parser_callback_t refuseDeep = [&tooDeep](int depth, typename JsonType::parse_event_t,
                                                                        JsonType&) {
        if (std::size_t(depth) > maxStoredJsonDepth)
            tooDeep = true;
        // Keeping nothing below the limit is what keeps the tree shallow while the parse ends.
        return !tooDeep;
    };
    JsonType parsed;
    try {
        parsed = JsonType::parse(bytes.constBegin(), bytes.constEnd(), refuseDeep);
    } catch (const typename JsonType::exception& error) {
        throw StoredJsonError(error.what());
    }
    if (tooDeep)
        throw StoredJsonError("nested deeper than " + std::to_string(maxStoredJsonDepth) + " levels");
    return parsed;
}

} // namespace nidora
