/*
 * Converts recording sinks to and from text, accepting several spellings when reading but writing
 * only the table's names.
 */
#include "models/recording_sink.h"

namespace nidora {

namespace {
constexpr std::array<std::string_view, 2> kNames{"baby", "parentLocal"};
}

QString name(RecordingSink value)
{
    return nameIn(kNames, value);
}

template <>
RecordingSink fromName<RecordingSink>(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return RecordingSink::baby;
    // Surrounding spaces are ignored here, so " local " gives parentLocal; matching stays
    // case-sensitive.
    const QString trimmed = text->trimmed();
    for (const char* alias : {"parentLocal", "parent_local", "local", "thisComputer"}) {
        if (trimmed == QLatin1String(alias))
            return RecordingSink::parentLocal;
    }
    return exactNameIn<RecordingSink>(kNames, trimmed).value_or(RecordingSink::baby);
}

} // namespace nidora
