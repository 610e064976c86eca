/*
 * Keeps the keys in row order beside a hash from key to row, and answers the view's calls by role.
 * The hash may go stale and is repaired by the next lookup that needs it. The key functions do not
 * announce row changes themselves: their caller brackets them with the begin and end calls and
 * changes its own row storage in step. Reads go through slot(), so views can query rows while a
 * gap is open.
 */
#include "platform/models/keyed_list_model.h"

namespace qh::platform {

KeyedListModelBase::KeyedListModelBase(const QList<QByteArray> &roles, QObject *parent)
    : QAbstractListModel(parent), _roles(roles) {
    connect(this, &QAbstractItemModel::rowsInserted, this, &KeyedListModelBase::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &KeyedListModelBase::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &KeyedListModelBase::countChanged);
}

int KeyedListModelBase::indexOf(const QString &key) const {
    const auto it = _index.constFind(key);
    if (it == _index.cend()) return -1;
    // Stale entries hold numbers at or above _validRows, because each change lowers the mark to
    // the first row it shifts. After an insert at row 2, entries 0 and 1 are still returned
    // directly.
    if (*it < _validRows) return *it;
    reindex();
    return _index.value(key, -1);
}

QString KeyedListModelBase::keyAt(int row) const {
    return row >= 0 && row < count() ? _keys[slot(row)] : QString();
}

QVariantMap KeyedListModelBase::get(int row) const {
    QVariantMap out;
    if (row < 0 || row >= count()) return out;
    for (int p = 0; p < roleCount(); ++p) out.insert(QString::fromUtf8(_roles[p]), valueAt(row, p));
    return out;
}

int KeyedListModelBase::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant KeyedListModelBase::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const int position = role - roleNumber(0);
    if (position < 0 || position >= roleCount()) return {};
    return valueAt(index.row(), position);
}

QHash<int, QByteArray> KeyedListModelBase::roleNames() const {
    QHash<int, QByteArray> names;
    for (int p = 0; p < roleCount(); ++p) names.insert(roleNumber(p), _roles[p]);
    return names;
}

int KeyedListModelBase::roleOf(const QByteArray &name) const {
    const qsizetype p = _roles.indexOf(name);
    return p < 0 ? -1 : roleNumber(static_cast<int>(p));
}

void KeyedListModelBase::keysInserted(int row, const QString &key) {
    const bool atEnd = row == count();
    // The row is used as a plain slot here, so no gap may be open.
    _keys.insert(row, key);
    _index.insert(key, row);
    // Appending to a fully numbered list keeps it so; if earlier rows are stale, the mark stays
    // where it is.
    if (!atEnd) _validRows = std::min(_validRows, row);
    else if (_validRows == row) _validRows = row + 1;
}

void KeyedListModelBase::keyRemoved(int row) {
    _index.remove(_keys[row]);
    _keys.removeAt(row);
    _validRows = std::min(_validRows, row);
}

void KeyedListModelBase::keysInserted(int row, const QList<QString> &keys) {
    if (keys.isEmpty()) return;
    const bool atEnd = row == count();
    _keys.insert(row, keys.size(), QString());
    for (qsizetype k = 0; k < keys.size(); ++k) {
        _keys[row + k] = keys[k];
        _index.insert(keys[k], row + int(k));
    }
    if (!atEnd) _validRows = std::min(_validRows, row);
    else if (_validRows == row) _validRows = count();
}

void KeyedListModelBase::keysRemoved(int first, int last) {
    for (int r = first; r <= last; ++r) _index.remove(_keys[r]);
    _keys.remove(first, last - first + 1);
    _validRows = std::min(_validRows, first);
}

void KeyedListModelBase::forgetKeys(int first, int last) {
    for (int r = first; r <= last; ++r) _index.remove(_keys[r]);
    // The slots themselves stay in _keys until closeKeyGap; the caller widens the gap over them.
    _validRows = std::min(_validRows, first);
}

void KeyedListModelBase::placeKey(int row, QString key) {
    _index.insert(std::move(key), row);
    _validRows = std::min(_validRows, row);
}

void KeyedListModelBase::closeKeyGap() {
    // count() is the same before and after: 10 slots with a gap of 3 are 7 rows either way.
    _keys.remove(_gapAt, _gapSize);
    _gapAt = 0;
    _gapSize = 0;
}

void KeyedListModelBase::keyMoved(int from, int to) {
    _keys.move(from, to);
    _validRows = std::min(_validRows, std::min(from, to));
}

void KeyedListModelBase::keysReset(QList<QString> keys) {
    _keys = std::move(keys);
    _index.clear();
    for (int r = 0; r < count(); ++r) _index.insert(_keys[r], r);
    _validRows = count();
}

void KeyedListModelBase::rowChanged(int row, const QList<int> &positions) {
    // Qt takes an empty role list in dataChanged to mean that every role may have changed, so none
    // is sent.
    if (positions.isEmpty()) return;
    QList<int> roles;
    roles.reserve(positions.size());
    for (int p : positions) roles.append(roleNumber(p));
    const QModelIndex at = index(row);
    emit dataChanged(at, at, roles);
}

void KeyedListModelBase::reindex() const {
    // Going through slot() keeps lookups right when a view asks in the middle of replaceAll.
    for (int r = _validRows; r < count(); ++r) _index[_keys[slot(r)]] = r;
    _validRows = count();
}

namespace keyed_list_detail {

std::vector<int> longestIncreasingRun(const std::vector<int> &sequence) {
    // Patience sorting: tails[k] is the position ending the best run of length k + 1.
    std::vector<int> tails;
    std::vector<int> previous(sequence.size(), -1);
    for (int i = 0; i < static_cast<int>(sequence.size()); ++i) {
        // The values at the tails ascend, so a binary search works. lower_bound lets an equal
        // value replace a tail instead of extending the run, which keeps runs strictly increasing.
        const auto slot = std::lower_bound(tails.begin(), tails.end(), sequence[static_cast<size_t>(i)],
                                           [&](int position, int value) { return sequence[static_cast<size_t>(position)] < value; });
        if (slot != tails.begin()) previous[static_cast<size_t>(i)] = *(slot - 1);
        if (slot == tails.end()) tails.push_back(i);
        else *slot = i;
    }
    std::vector<int> run(tails.size());
    int at = tails.empty() ? -1 : tails.back();
    // Follows the links back from the end of the longest run: for 2, 0, 1, 3 it starts at position
    // 3 and yields 1, 2, 3, so only the first row has to move. The first element's link is -1, but
    // the loop ends before that is used as an index.
    for (size_t k = run.size(); k-- > 0;) {
        run[k] = at;
        at = previous[static_cast<size_t>(at)];
    }
    return run;
}

} // namespace keyed_list_detail

} // namespace qh::platform
