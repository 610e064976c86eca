/*
 * Picks the process-wide store, preferring an installed one over the lazily made system store, and
 * counts changes for all stores in one atomic.
 */
#include "platform/keychain/secret_store.h"

#include <atomic>
#include <memory>

#include "platform/keychain/system_secret_store.h"

namespace qh::platform::keychain {

namespace {
SecretStore *g_installed = nullptr;
std::atomic<quint64> g_changes{0};
std::unique_ptr<SecretStore> &systemStore() {
    static std::unique_ptr<SecretStore> store;
    return store;
}
} // namespace

SecretStore &SecretStore::current() {
    if (g_installed) return *g_installed;
    auto &system = systemStore();
    if (!system) system = std::make_unique<SystemSecretStore>();
    return *system;
}

void SecretStore::setCurrent(SecretStore *store) {
    g_installed = store;
    // Installing another store keeps the system store and its state; only nullptr discards it.
    if (!store) systemStore().reset();
    ++g_changes;
}

quint64 SecretStore::changes() { return g_changes.load(); }

SecretStore::Change::~Change() { ++g_changes; }

} // namespace qh::platform::keychain
