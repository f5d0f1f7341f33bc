/*
 * Serves a flat list of panes to QML and turns each new list into the smallest row changes by
 * position. update() drops surplus rows at the end, rewrites the rows that differ and then appends
 * new ones, so a row index keeps its delegate.
 */
#include "screens/pane_list_model.h"

namespace nidora {

int PaneListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent means a row of this list, and rows have no children.
    return parent.isValid() ? 0 : int(m_panes.size());
}

QVariant PaneListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_panes.size())
        return {};
    const Pane& pane = m_panes.at(index.row());
    switch (role) {
    case xRole:
        return pane.cell.x();
    case yRole:
        return pane.cell.y();
    case widthRole:
        return pane.cell.width();
    case heightRole:
        return pane.cell.height();
    case singleRole:
        return pane.single;
    case addButtonRole:
        return pane.addButton;
    case fullscreenButtonRole:
        return pane.fullscreenButton;
    case closeButtonRole:
        return pane.closeButton;
    default:
        return {};
    }
}

QHash<int, QByteArray> PaneListModel::roleNames() const
{
    return {{xRole, "x"},
            {yRole, "y"},
            {widthRole, "width"},
            {heightRole, "height"},
            {singleRole, "single"},
            {addButtonRole, "addButton"},
            {fullscreenButtonRole, "fullscreenButton"},
            {closeButtonRole, "closeButton"}};
}

void PaneListModel::update(const QList<Pane>& panes)
{
    // Rows present in both lists. Going from 4 panes to 2 removes rows 2 to 3; going from 2 to 3
    // inserts row 2.
    const int kept = int(std::min(m_panes.size(), panes.size()));
    if (panes.size() < m_panes.size()) {
        beginRemoveRows({}, kept, int(m_panes.size()) - 1);
        m_panes.resize(kept);
        endRemoveRows();
    }
    for (int row = 0; row < kept; ++row) {
        if (m_panes[row] == panes[row])
            continue;
        m_panes[row] = panes[row];
        // Naming no roles tells the views that all of the row's roles may have changed.
        Q_EMIT dataChanged(index(row), index(row));
    }
    if (panes.size() > m_panes.size()) {
        beginInsertRows({}, kept, int(panes.size()) - 1);
        m_panes.append(panes.mid(kept));
        endInsertRows();
    }
}

} // namespace nidora
