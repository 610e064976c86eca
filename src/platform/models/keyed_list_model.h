#pragma once
#include <optional>
#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <algorithm>
#include <concepts>
#include <type_traits>
#include <iterator>
#include <utility>
#include <vector>

namespace qh::platform {

// A list shown in QML whose rows have stable keys. Changes are told row by row (insert,
// remove, move, and dataChanged with only the roles that changed), so a view keeps the
// delegates, and their state, of every row a change does not touch. Roles are exposed by name.
//
// The non-template half: row bookkeeping, the key index and the QML surface. Rows live in
// KeyedListModel<Row>.
class KeyedListModelBase : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    int count() const { return static_cast<int>(_keys.size()) - _gapSize; }
    // The row holding the key, -1 when none does.
    Q_INVOKABLE int indexOf(const QString &key) const;
    Q_INVOKABLE bool contains(const QString &key) const { return indexOf(key) >= 0; }
    QString keyAt(int row) const;
    // Every role of a row by name; empty for a row out of range.
    Q_INVOKABLE QVariantMap get(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Qt::UserRole + 1 + the name's position in the role list; -1 for an unknown name.
    int roleOf(const QByteArray &name) const;

signals:
    void countChanged();

protected:
    KeyedListModelBase(const QList<QByteArray> &roles, QObject *parent);

    // Role position (0-based) to role number.
    static int roleNumber(int position) { return Qt::UserRole + 1 + position; }
    virtual QVariant valueAt(int row, int position) const = 0;

    // Key bookkeeping, called inside the begin/end pairs by the template.
    void keysInserted(int row, const QString &key);
    void keyRemoved(int row);
    // A run of keys at once: one shift of the rows after them, not one per key.
    void keysInserted(int row, const QList<QString> &keys);
    void keysRemoved(int first, int last);
    void keyMoved(int from, int to);
    void keysReset(QList<QString> keys);

    // While replaceAll rearranges the storage in one pass, the rows' slots hold a gap in the
    // middle: rows before `at` sit in their own slot, later rows `size` slots further on. Views
    // read the rows through it at every signal, so each told change is already in place.
    int slot(int row) const { return row < _gapAt ? row : row + _gapSize; }
    void setGap(int at, int size) {
        _gapAt = at;
        _gapSize = size;
    }
    int gapAt() const { return _gapAt; }
    int gapSize() const { return _gapSize; }
    QString &keySlot(int s) { return _keys[s]; }
    // The slots of a run of removed rows (before the gap, so slots are rows): out of the index.
    void forgetKeys(int first, int last);
    // A key now at `row`, placed in its slot.
    void placeKey(int row, QString key);
    void resizeKeySlots(int size) { _keys.resize(size); }
    // Drops the gap's slots for good; afterwards slots are rows again.
    void closeKeyGap();
    // Emits dataChanged for one row with the roles whose positions are given; nothing if empty.
    void rowChanged(int row, const QList<int> &positions);
    // Qt's destination for moving one row from `from` so that it ends at `to`.
    static int moveDestination(int from, int to) { return to > from ? to + 1 : to; }
    int roleCount() const { return static_cast<int>(_roles.size()); }

private:
    void reindex() const;

    QList<QByteArray> _roles;
    QList<QString> _keys;
    // Key to row. Entries below _validRows are exact; a change in the middle only lowers
    // _validRows, and the next lookup that needs a shifted row renumbers from there once.
    mutable QHash<QString, int> _index;
    mutable int _validRows = 0;
    int _gapAt = 0;
    int _gapSize = 0;
};

// What a row type gives the model: its key, its role names (in order) and each role's value
// by position in that list.
template <class Row>
concept KeyedRow = requires(const Row &r, int position) {
    { r.key() } -> std::convertible_to<QString>;
    { Row::roleNames() } -> std::convertible_to<QList<QByteArray>>;
    { r.value(position) } -> std::convertible_to<QVariant>;
};

template <KeyedRow Row>
class KeyedListModel : public KeyedListModelBase {
public:
    explicit KeyedListModel(QObject *parent = nullptr) : KeyedListModelBase(Row::roleNames(), parent) {}

    const std::vector<Row> &rows() const { return _rows; }
    const Row &at(int row) const { return _rows.at(static_cast<size_t>(slot(row))); }
    const Row *find(const QString &key) const {
        const int row = indexOf(key);
        return row < 0 ? nullptr : &_rows[static_cast<size_t>(slot(row))];
    }

    // Each returns false and changes nothing for a row out of range, a key already present
    // (insert) or a key not present (update, remove).
    bool insert(int row, Row value) {
        if (row < 0 || row > count() || contains(value.key())) return false;
        beginInsertRows({}, row, row);
        const QString key = value.key();
        _rows.insert(_rows.begin() + row, std::move(value));
        keysInserted(row, key);
        endInsertRows();
        return true;
    }
    bool append(Row value) { return insert(count(), std::move(value)); }

    // Replaces the row with the same key; dataChanged names only the roles whose value differs.
    bool update(Row value) {
        const int row = indexOf(value.key());
        if (row < 0) return false;
        replaceAt(row, std::move(value));
        return true;
    }
    // Updates the row with this key, or appends it.
    void put(Row value) {
        const int row = indexOf(value.key());
        if (row < 0) append(std::move(value));
        else replaceAt(row, std::move(value));
    }

    // Moves one row so that it ends at row `to`.
    bool move(int from, int to) {
        if (from < 0 || from >= count() || to < 0 || to >= count()) return false;
        if (from == to) return true;
        beginMoveRows({}, from, from, {}, moveDestination(from, to));
        Row moving = std::move(_rows[static_cast<size_t>(from)]);
        _rows.erase(_rows.begin() + from);
        _rows.insert(_rows.begin() + to, std::move(moving));
        keyMoved(from, to);
        endMoveRows();
        return true;
    }

    bool remove(const QString &key) { return removeAt(indexOf(key)); }
    bool removeAt(int row) {
        if (row < 0 || row >= count()) return false;
        beginRemoveRows({}, row, row);
        _rows.erase(_rows.begin() + row);
        keyRemoved(row);
        endRemoveRows();
        return true;
    }

    void clear() {
        if (_rows.empty()) return;
        beginRemoveRows({}, 0, count() - 1);
        _rows.clear();
        keysReset({});
        endRemoveRows();
    }

    // Makes the list equal to `next` by the fewest row changes: rows whose key leaves are
    // removed, rows whose key stays keep their place in the view (moved only where their
    // order changed, updated by changed role), new keys are inserted. False, with nothing
    // changed, when `next` holds a key twice. Past `maxMoves` moves the list is emptied and
    // filled in one insert instead: told row by row, a new order of thousands of rows costs
    // every view a pass over the list per move.
    bool replaceAll(std::vector<Row> next, std::optional<int> maxMoves = std::nullopt);

private:
    void replaceAt(int row, Row value) {
        Row &old = _rows[static_cast<size_t>(slot(row))];
        if constexpr (std::equality_comparable<Row>) {
            if (old == value) return;
        }
        QList<int> changed;
        for (int p = 0; p < roleCount(); ++p)
            if (old.value(p) != value.value(p)) changed.append(p);
        old = std::move(value);
        rowChanged(row, changed);
    }
    QVariant valueAt(int row, int position) const override { return _rows[static_cast<size_t>(slot(row))].value(position); }
    void removeRuns(const QHash<QString, int> &target);
    void insertRuns(std::vector<Row> &next);

    std::vector<Row> _rows;
};

namespace keyed_list_detail {
// Positions (into `sequence`) of one longest strictly increasing subsequence.
std::vector<int> longestIncreasingRun(const std::vector<int> &sequence);
}

template <KeyedRow Row>
bool KeyedListModel<Row>::replaceAll(std::vector<Row> next, std::optional<int> maxMoves) {
    QHash<QString, int> target;
    target.reserve(static_cast<qsizetype>(next.size()));
    for (int i = 0; i < static_cast<int>(next.size()); ++i) target.insert(next[static_cast<size_t>(i)].key(), i);
    if (target.size() != static_cast<qsizetype>(next.size())) return false;

    // 1. Removals, back to front, one signal per run of adjacent rows.
    removeRuns(target);

    // 2. Moves: the longest run of kept rows already in order stays; every other kept row
    // moves, in target order, to just after its predecessor in the target.
    std::vector<int> order;
    order.reserve(_rows.size());
    for (const Row &r : _rows) order.push_back(target.value(r.key()));
    std::vector<bool> staying(order.size(), false);
    for (int p : keyed_list_detail::longestIncreasingRun(order)) staying[static_cast<size_t>(p)] = true;
    std::vector<int> moving;  // target indexes of the rows that move
    for (size_t p = 0; p < order.size(); ++p)
        if (!staying[p]) moving.push_back(order[p]);
    if (maxMoves && static_cast<qsizetype>(moving.size()) > *maxMoves) {
        clear();
        insertRuns(next);
        return true;
    }
    std::sort(moving.begin(), moving.end());
    for (int t : moving) {
        const int from = indexOf(next[static_cast<size_t>(t)].key());
        // The nearest earlier target row that is already in the list is in place.
        int after = -1;
        for (int s = t - 1; s >= 0; --s) {
            const int at = indexOf(next[static_cast<size_t>(s)].key());
            if (at >= 0) {
                after = at;
                break;
            }
        }
        const int to = after < from ? after + 1 : after;
        move(from, to);
    }

    // 3. Inserts (runs of new rows as one signal) and updates of kept rows, back to front.
    insertRuns(next);
    return true;
}

// Each removed run is told once; the kept rows behind it are moved once, in a single pass
// from the back, so scattered removals cost one walk over the list, not one shift each.
template <KeyedRow Row>
void KeyedListModel<Row>::removeRuns(const QHash<QString, int> &target) {
    const int n = count();
    int w = n - 1;  // the slot the next kept row (going down) belongs in
    for (int r = n - 1; r >= 0;) {
        // Rows are the slots [0, r] and then [w + 1, n).
        if (target.contains(keySlot(r))) {
            if (w != r) {
                _rows[static_cast<size_t>(w)] = std::move(_rows[static_cast<size_t>(r)]);
                keySlot(w) = std::move(keySlot(r));
            }
            --r;
            --w;
            setGap(r + 1, w - r);
            continue;
        }
        int first = r;
        while (first > 0 && !target.contains(keySlot(first - 1))) --first;
        beginRemoveRows({}, first, r);
        forgetKeys(first, r);
        setGap(first, w + 1 - first);
        endRemoveRows();
        r = first - 1;
    }
    _rows.erase(_rows.begin(), _rows.begin() + (w + 1));
    closeKeyGap();
}

// The kept rows are in target order. The list grows to its new length at once and is filled
// from the back: kept rows move to their final slot, new rows are placed in runs.
template <KeyedRow Row>
void KeyedListModel<Row>::insertRuns(std::vector<Row> &next) {
    const int total = static_cast<int>(next.size());
    const int m = count();
    if constexpr (std::is_default_constructible_v<Row>) {
        _rows.resize(static_cast<size_t>(total));
    } else {
        // Placeholders for the new slots: the new rows themselves, to be moved over.
        for (int t = 0; static_cast<int>(_rows.size()) < total; ++t) _rows.push_back(next[static_cast<size_t>(t)]);
    }
    resizeKeySlots(total);
    setGap(m, total - m);
    int k = m - 1;      // the last kept row not yet in its final slot
    int w = total - 1;  // the slot being filled
    for (int t = total - 1; t >= 0;) {
        // Rows are the slots [0, k] and then [w + 1, total).
        Row &wanted = next[static_cast<size_t>(t)];
        if (k >= 0 && keySlot(k) == wanted.key()) {
            if (w != k) {
                _rows[static_cast<size_t>(w)] = std::move(_rows[static_cast<size_t>(k)]);
                keySlot(w) = std::move(keySlot(k));
            }
            const int row = k;
            --k;
            --w;
            setGap(k + 1, w - k);
            replaceAt(row, std::move(wanted));
            --t;
            continue;
        }
        int first = t;
        while (first > 0 && !(k >= 0 && keySlot(k) == next[static_cast<size_t>(first - 1)].key())) --first;
        const int at = k + 1;
        beginInsertRows({}, at, at + (t - first));
        for (int s = t; s >= first; --s) {
            _rows[static_cast<size_t>(w)] = std::move(next[static_cast<size_t>(s)]);
            keySlot(w) = _rows[static_cast<size_t>(w)].key();
            --w;
        }
        setGap(at, w - k);
        for (int s = first; s <= t; ++s) placeKey(at + (s - first), keySlot(w + 1 + (s - first)));
        endInsertRows();
        t = first - 1;
    }
    setGap(0, 0);
}

} // namespace qh::platform
