#pragma once

#include <QList>
#include <QString>

#include <utility>
#include <variant>

namespace nidora {

// Changes to several preference keys that a store writes as one: all of them or none.
class PreferenceUpdate
{
public:
    struct Removal
    {
        bool operator==(const Removal&) const = default;
    };
    using Value = std::variant<Removal, QString, bool, qint64>;
    using Change = std::pair<QString, Value>;

    PreferenceUpdate& setString(const QString& key, const QString& value) { return put(key, value); }
    PreferenceUpdate& setBool(const QString& key, bool value) { return put(key, value); }
    PreferenceUpdate& setInt(const QString& key, qint64 value) { return put(key, value); }
    PreferenceUpdate& remove(const QString& key) { return put(key, Removal{}); }

    // In the order given; a later change of the same key wins.
    const QList<Change>& changes() const { return m_changes; }

private:
    PreferenceUpdate& put(const QString& key, Value value)
    {
        m_changes.append(Change(key, std::move(value)));
        return *this;
    }

    QList<Change> m_changes;
};

} // namespace nidora
