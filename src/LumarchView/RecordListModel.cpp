/*
 * Keeps keys and shown values as parallel lists and turns each new snapshot into the row changes
 * that lead to it. applyRows() first removes the rows whose keys are gone, then walks the new
 * order, moving, inserting or updating row by row. A subclass's records follow through hooks
 * called between the begin and end signals, so the three lists agree whenever a view reads them.
 * Reads map a role to a column of the row's values.
 */
#include "RecordListModel.h"

SnapshotListModel::SnapshotListModel(const QList<QByteArray> &roleNames, QObject *parent)
    : QAbstractListModel(parent)
    , m_roleNames(roleNames)
{ }

int SnapshotListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant SnapshotListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    // Column 0 is Qt::UserRole + 1, matching roleNames(). Built-in roles below that give a
    // negative column and so no value, except DisplayRole, which shows the first column.
    const int column = role - (Qt::UserRole + 1);
    const QVariantList &values = m_values.at(index.row());
    if (role == Qt::DisplayRole)
        return values.value(0);
    return column >= 0 && column < values.size() ? values.at(column) : QVariant();
}

QHash<int, QByteArray> SnapshotListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roleNames.size(); ++i)
        names.insert(Qt::UserRole + 1 + i, m_roleNames.at(i));
    return names;
}

QVariantList SnapshotListModel::column(const QByteArray &roleName) const
{
    const int column = int(m_roleNames.indexOf(roleName));
    QVariantList out;
    // An unknown role name gives an empty list, while a known one gives an entry for every row,
    // invalid where the row has no such value.
    if (column < 0)
        return out;
    out.reserve(m_values.size());
    for (const QVariantList &values : m_values)
        out.append(values.value(column));
    return out;
}

// `values` needs an entry for each key, and keys must be unique because rows are matched by key
// alone.
void SnapshotListModel::applyRows(const QList<QString> &keys, const QList<QVariantList> &values)
{
    const int oldCount = count();
    QHash<QString, int> wanted; // key → row in the new list
    wanted.reserve(keys.size());
    for (int i = 0; i < keys.size(); ++i)
        wanted.insert(keys.at(i), i);

    // Rows that went, in runs from the end so the indices ahead stay valid.
    for (int row = count() - 1; row >= 0;) {
        if (wanted.contains(m_keys.at(row))) {
            --row;
            continue;
        }
        // With rows A B C D and only A and D wanted, the scan stops at C, extends back to B and
        // removes rows 1 to 2 in one step, then goes on at row 0.
        int first = row;
        while (first > 0 && !wanted.contains(m_keys.at(first - 1)))
            --first;
        beginRemoveRows({}, first, row);
        m_keys.remove(first, row - first + 1);
        m_values.remove(first, row - first + 1);
        removeRecords(first, row);
        endRemoveRows();
        row = first - 1;
    }

    // Every remaining row is wanted; walk the new order and bring each key to
    // its place: already there, moved up from further down, or new.
    for (int i = 0; i < keys.size(); ++i) {
        const QString &key = keys.at(i);
        if (i < count() && m_keys.at(i) == key) {
            if (m_values.at(i) != values.at(i)) {
                m_values[i] = values.at(i);
                const QModelIndex at = index(i);
                Q_EMIT dataChanged(at, at);
            }
            continue;
        }
        // Rows before i already match the new order, so the key can only be further down. Going
        // from A B C to C A B takes one move, 2 to 0, after which A and B are in place.
        int from = -1;
        for (int j = i + 1; j < count(); ++j) {
            if (m_keys.at(j) == key) {
                from = j;
                break;
            }
        }
        if (from >= 0) {
            // The destination is the row to insert before. As `from` is always greater than i, no
            // correction for the removed row is needed.
            beginMoveRows({}, from, from, {}, i);
            m_keys.move(from, i);
            m_values.move(from, i);
            moveRecord(from, i);
            endMoveRows();
            if (m_values.at(i) != values.at(i)) {
                m_values[i] = values.at(i);
                // The index is taken after the move has ended, so it names the row's final place.
                const QModelIndex at = index(i);
                Q_EMIT dataChanged(at, at);
            }
        } else {
            beginInsertRows({}, i, i);
            m_keys.insert(i, key);
            m_values.insert(i, values.at(i));
            // Both arguments are i because the row being filled has the same position in the model
            // as in the new list.
            insertRecord(i, i);
            endInsertRows();
        }
    }
    if (count() != oldCount)
        Q_EMIT countChanged();
}
