#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QRectF>

namespace nidora {

// The viewer grid's panes as QML reads them: one row per camera, with its cell (fractions of the
// grid area) and the buttons it carries. An update changes only the rows that differ, so the
// panes that stay (and their video) are not rebuilt when a camera comes, goes or changes.
class PaneListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    struct Pane
    {
        QRectF cell;
        bool single = false;
        bool addButton = false;
        bool fullscreenButton = false;
        bool closeButton = false;
        bool operator==(const Pane&) const = default;
    };
    enum Role { xRole = Qt::UserRole + 1, yRole, widthRole, heightRole, singleRole, addButtonRole, fullscreenButtonRole, closeButtonRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Pane>& panes() const { return m_panes; }
    void update(const QList<Pane>& panes);

private:
    QList<Pane> m_panes;
};

} // namespace nidora
