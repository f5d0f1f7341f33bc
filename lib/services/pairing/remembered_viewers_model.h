#pragma once

#include "services/pairing/remembered_viewers.h"

#include <QAbstractListModel>
#include <QPointer>

namespace nidora::pairing {

// The station's remembered viewers for a list on screen: roles pairId, name, lastSeen (QDateTime),
// firstAllowed. Follows the store's changes; never exposes the secrets.
class RememberedViewersModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { pairIdRole = Qt::UserRole + 1, nameRole, lastSeenRole, firstAllowedRole };

    explicit RememberedViewersModel(RememberedViewers& viewers, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reload();

Q_SIGNALS:
    void countChanged();

private:
    QPointer<RememberedViewers> m_viewers;
    std::vector<RememberedViewer> m_rows;
};

} // namespace nidora::pairing
