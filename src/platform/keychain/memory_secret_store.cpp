/*
 * Holds secrets in a map and completes each operation without waiting. The refusing flag is looked
 * at on each call and leaves the map alone, so the stored secrets are back once it is cleared.
 */
#include "platform/keychain/memory_secret_store.h"

namespace qh::platform::keychain {

QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString key) {
    const auto it = _secrets.constFind(key);
    if (_refusing || it == _secrets.constEnd()) co_return std::nullopt;
    co_return *it;
}

QCoro::Task<bool> MemorySecretStore::write(QString key, QString secret) {
    // Stands before the refusal check, so a refused write moves the change count as well.
    const Change change;
    if (_refusing) co_return false;
    _secrets.insert(key, secret);
    co_return true;
}

QCoro::Task<bool> MemorySecretStore::remove(QString key) {
    const Change change;
    if (_refusing) co_return false;
    _secrets.remove(key);
    co_return true;
}

QCoro::Task<QStringList> MemorySecretStore::keys() {
    if (_refusing) co_return QStringList();
    // QMap hands out its keys in ascending order, which gives the sorted list without a sort.
    co_return _secrets.keys();
}

QCoro::Task<bool> MemorySecretStore::removeAll() {
    const Change change;
    if (_refusing) co_return false;
    _secrets.clear();
    co_return true;
}

} // namespace qh::platform::keychain
