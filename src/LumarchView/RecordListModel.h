#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QVariant>
#include <functional>

// A list of snapshot records for a QML Repeater, one row per record, keyed by
// the record's identity. A new list is taken in by difference: rows that went
// are removed, new ones inserted, reordered ones moved and rows whose shown
// values changed get dataChanged, so a delegate lives as long as its row and a
// list that did not change costs no delegate work at all.
class SnapshotListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    int count() const { return int(m_keys.size()); }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The values of one role in row order, by the role's name.
    QVariantList column(const QByteArray &roleName) const;
    // The keys of the rows in order.
    const QList<QString> &keys() const { return m_keys; }

Q_SIGNALS:
    // Only when the number of rows changed.
    void countChanged();

protected:
    // Roles are Qt::UserRole + 1 … in the order of `roleNames`.
    SnapshotListModel(const QList<QByteArray> &roleNames, QObject *parent);

    // Brings the rows to `keys` / `values` by difference. Each removal, move
    // and insertion is passed to the hooks below as it happens, so that a
    // subclass keeps its records beside the rows in the same order.
    void applyRows(const QList<QString> &keys, const QList<QVariantList> &values);

    virtual void removeRecords(int first, int last) = 0;
    virtual void moveRecord(int from, int to) = 0;
    virtual void insertRecord(int at, int source) = 0;

private:
    QList<QByteArray> m_roleNames;
    QList<QString> m_keys;
    QList<QVariantList> m_values;
};

// The rows of `Record` values: `key` gives a record's identity and `describe`
// its shown values, one per role in the order of the role names. Records are
// kept as given (the latest snapshot), also where their shown values are equal.
template <typename Record> class RecordListModel : public SnapshotListModel {
public:
    using Key = std::function<QString(const Record &)>;
    using Describe = std::function<QVariantList(const Record &)>;

    RecordListModel(const QList<QByteArray> &roleNames, Key key, Describe describe, QObject *parent = nullptr)
        : SnapshotListModel(roleNames, parent)
        , m_key(std::move(key))
        , m_describe(std::move(describe))
    { }

    void setRecords(const QList<Record> &records)
    {
        QList<QString> keys;
        QList<QVariantList> values;
        keys.reserve(records.size());
        values.reserve(records.size());
        for (const Record &record : records) {
            keys.append(m_key(record));
            values.append(m_describe(record));
        }
        m_incoming = &records;
        applyRows(keys, values);
        m_incoming = nullptr;
        // Same keys in the same order now: take the latest snapshot of each.
        m_records = records;
    }
    const QList<Record> &records() const { return m_records; }

    // Drops the rows whose records `current` no longer holds and touches no
    // other row: nothing is inserted, moved or redrawn. True when any went.
    bool dropAbsent(const QList<Record> &current)
    {
        QSet<QString> present;
        present.reserve(current.size());
        for (const Record &record : current)
            present.insert(m_key(record));
        QList<Record> kept;
        kept.reserve(m_records.size());
        for (const Record &record : std::as_const(m_records)) {
            if (present.contains(m_key(record)))
                kept.append(record);
        }
        if (kept.size() == m_records.size())
            return false;
        setRecords(kept);
        return true;
    }

protected:
    void removeRecords(int first, int last) override { m_records.remove(first, last - first + 1); }
    void moveRecord(int from, int to) override { m_records.move(from, to); }
    void insertRecord(int at, int source) override { m_records.insert(at, m_incoming->at(source)); }

private:
    Key m_key;
    Describe m_describe;
    QList<Record> m_records;
    const QList<Record> *m_incoming = nullptr;
};
