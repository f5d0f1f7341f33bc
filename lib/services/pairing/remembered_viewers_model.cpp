/*
 * Holds a snapshot of the remembered viewers as list rows. Construction and every changed() signal
 * lead to reload(), which replaces all rows inside a model reset; views then read them through
 * rowCount() and data().
 */
#include "services/pairing/remembered_viewers_model.h"

#include "platform/preference_store.h"

#include <QLoggingCategory>

namespace nidora::pairing {

RememberedViewersModel::RememberedViewersModel(RememberedViewers& viewers, QObject* parent)
    : QAbstractListModel(parent)
    , m_viewers(&viewers)
{
    connect(&viewers, &RememberedViewers::changed, this, &RememberedViewersModel::reload);
    reload();
}

void RememberedViewersModel::reload()
{
    // Taken before the rows are replaced, so that countChanged() goes out only when the number
    // differs.
    const int before = int(m_rows.size());
    beginResetModel();
    try {
        // The source is a guarded pointer: once it is destroyed, a reload gives an empty list.
        m_rows = m_viewers ? m_viewers->all() : std::vector<RememberedViewer>{};
    } catch (const PreferenceStoreError& error) {
        // An unreadable store shows an empty list instead of rows that may be out of date.
        m_rows.clear();
        qWarning().noquote() << QStringLiteral("Remembered viewers unreadable: ") + QString::fromUtf8(error.what());
    }
    for (auto& row : m_rows)
        row.secret.clear(); // the list never needs them
    // The reset ends before countChanged(), so a listener that reads the count finds the new rows
    // in place.
    endResetModel();
    if (int(m_rows.size()) != before)
        Q_EMIT countChanged();
}

int RememberedViewersModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, so a valid parent has none to report.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RememberedViewersModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const RememberedViewer& viewer = m_rows[size_t(index.row())];
    switch (role) {
    case pairIdRole:
        return viewer.pairId;
    case Qt::DisplayRole:
    case nameRole:
        return viewer.name;
    case lastSeenRole:
        return viewer.lastSeen;
    case firstAllowedRole:
        return viewer.firstAllowed;
    default:
        return {};
    }
}

QHash<int, QByteArray> RememberedViewersModel::roleNames() const
{
    return {{pairIdRole, "pairId"}, {nameRole, "name"}, {lastSeenRole, "lastSeen"}, {firstAllowedRole, "firstAllowed"}};
}

} // namespace nidora::pairing
