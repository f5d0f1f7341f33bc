#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace nidora {

// Enumerations travel and are stored by their exact names; each one specialises fromName with its
// own fallback, so decoding never fails.
template <typename E>
E fromName(const std::optional<QString>& text);

template <typename E, std::size_t N>
QString nameIn(const std::array<std::string_view, N>& names, E value)
{
    const auto& name = names.at(static_cast<std::size_t>(value));
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// First value whose name equals the text exactly (case-sensitive, untrimmed), else nothing.
template <typename E, std::size_t N>
std::optional<E> exactNameIn(const std::array<std::string_view, N>& names, const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    for (std::size_t i = 0; i < N; ++i) {
        if (*text == QLatin1String(names[i].data(), qsizetype(names[i].size())))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

} // namespace nidora
