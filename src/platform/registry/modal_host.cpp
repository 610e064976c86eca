/*
 * Keeps the open modals as rows of a list model, the last row being the top one, each paired with
 * a pending result that its opener awaits. The closing calls all come down to closeAt, which takes
 * the row out and then completes that result. Destruction completes whatever is still open with
 * null.
 */
#include "platform/registry/modal_host.h"

#include "platform/registry/pending_result.h"

namespace qh::platform {

ModalHost::ModalHost(QObject *parent) : QAbstractListModel(parent) {}

ModalHost::~ModalHost() {
    // Awaiters learn the modal went away rather than waiting for ever.
    for (auto &e : _entries) e.result->complete(QVariant());
}

QCoro::Task<QVariant> ModalHost::open(Modal modal) {
    auto result = PendingResult::create();
    const int row = count();
    beginInsertRows({}, row, row);
    // The entry and the waiting coroutine share the result, so it outlives the row when the modal
    // closes.
    _entries.push_back(Entry{++_nextId, std::move(modal), result});
    endInsertRows();
    emit countChanged();
    co_return co_await result->wait();
}

bool ModalHost::closeAt(qsizetype row, const QVariant &result) {
    if (row < 0 || row >= static_cast<qsizetype>(_entries.size())) return false;
    // Held here because erasing the entry drops its own reference. Completing comes last, so
    // whoever is woken finds the modal gone and the count up to date.
    std::shared_ptr<PendingResult> pending = _entries[row].result;
    beginRemoveRows({}, static_cast<int>(row), static_cast<int>(row));
    _entries.erase(_entries.begin() + row);
    endRemoveRows();
    emit countChanged();
    pending->complete(result);
    return true;
}

bool ModalHost::close(int id, const QVariant &result) {
    for (qsizetype i = 0; i < static_cast<qsizetype>(_entries.size()); ++i) {
        if (_entries[i].id == id) return closeAt(i, result);
    }
    return false;
}

// With nothing open the row is -1, which closeAt turns down with false.
bool ModalHost::closeTop(const QVariant &result) { return closeAt(static_cast<qsizetype>(_entries.size()) - 1, result); }

bool ModalHost::dismiss(int id) {
    const Modal *m = find(id);
    if (!m || !m->dismissible) return false;
    return close(id, QVariant());
}

void ModalHost::clear() {
    while (!_entries.empty()) closeTop();
}

// Ids start at 1, so 0 cannot be mistaken for a modal.
int ModalHost::topId() const { return _entries.empty() ? 0 : _entries.back().id; }

// The pointer leads into the entry vector and holds only until the next open or close.
const Modal *ModalHost::find(int id) const {
    for (const auto &e : _entries) {
        if (e.id == id) return &e.modal;
    }
    return nullptr;
}

// A flat list: rows have no children, so a valid parent has none to count.
int ModalHost::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant ModalHost::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const Entry &e = _entries[index.row()];
    switch (role) {
    case IdRole: return e.id;
    case KindRole: return e.modal.kind == Modal::Kind::Sheet ? QStringLiteral("sheet") : QStringLiteral("dialog");
    case SourceRole: return e.modal.source;
    case PropertiesRole: return e.modal.properties;
    case DismissibleRole: return e.modal.dismissible;
    case StyleRole: return e.modal.style;
    default: return {};
    }
}

QHash<int, QByteArray> ModalHost::roleNames() const {
    return {{IdRole, "modalId"},           {KindRole, "kind"},
            {SourceRole, "source"},        {PropertiesRole, "initialProperties"},
            {DismissibleRole, "dismissible"}, {StyleRole, "style"}};
}

} // namespace qh::platform
