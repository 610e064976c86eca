#pragma once
#include <QString>
#include <QtGlobal>
#include <QStringList>
#include <optional>
#include <qcorotask.h>

namespace qh::platform::keychain {

// Where the application keeps its secrets (refresh token, vault key). Every operation is
// asynchronous and never throws: failures are logged (never with the secret) and answered
// as none / false. Secrets never go anywhere else: not into preferences, logs or views.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The secret stored under key; nullopt when there is none or it could not be read.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Stores the secret, replacing any earlier one; false when it could not be stored.
    virtual QCoro::Task<bool> write(QString key, QString secret) = 0;
    // Deletes the secret; true when it is gone afterwards, also when there was none.
    virtual QCoro::Task<bool> remove(QString key) = 0;
    // Keys of every secret the application keeps in this store, sorted.
    virtual QCoro::Task<QStringList> keys() = 0;
    // Deletes every secret of the application (account deletion); true when all are gone.
    virtual QCoro::Task<bool> removeAll() = 0;

    // The process-wide store: the one installed by setCurrent, else the system store
    // (Secret Service, with the owner-only file when no service answers), made on first use.
    static SecretStore &current();
    // Installs a store (not owned; it must outlive its installation). nullptr puts the
    // system store back, made afresh on next use (tests that change HOME).
    static void setCurrent(SecretStore *store);

    // Moves on every write or removal in any store and on every installation, so that a copy
    // of a secret kept elsewhere can tell it may be out of date.
    static quint64 changes();

protected:
    // Held by each write and removal: counts the change when the operation ends.
    struct Change {
        Change() = default;
        Change(const Change &) = delete;
        Change &operator=(const Change &) = delete;
        ~Change();
    };
};

} // namespace qh::platform::keychain
