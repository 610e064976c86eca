#pragma once
#include <memory>
#include "platform/keychain/secret_store.h"

namespace qh::platform::keychain {

// The system keychain: the Secret Service over D-Bus (qtkeychain), filed under one service
// name. When no secret service answers (a bare machine, CI) it falls back, for the rest of
// the process, to an owner-only file in `folder`, and logs that once. A keychain that answers
// but refuses (locked, denied) is a failure, not a reason to fall back.
class SystemSecretStore final : public SecretStore {
public:
    // folder holds the fallback file and the list of keys filed in the keychain (the Secret
    // Service has no way to list them); by default "keychain" in the application-data folder.
    explicit SystemSecretStore(QString service = QStringLiteral("Quarnhold"), QString folder = defaultFolder());
    ~SystemSecretStore() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString secret) override;
    QCoro::Task<bool> remove(QString key) override;
    QCoro::Task<QStringList> keys() override;
    QCoro::Task<bool> removeAll() override;

    // True once no secret service answered and the file is in use.
    bool usesFallback() const;
    QString fallbackFilePath() const;
    static QString defaultFolder();

private:
    struct State;
    // Once per store, before its first job: no keychain on the bus means the file at once.
    static QCoro::Task<> lookOnBusOnce(std::shared_ptr<State> state);
    static QCoro::Task<bool> removeKey(std::shared_ptr<State> state, QString key);
    static QCoro::Task<QStringList> keysOf(std::shared_ptr<State> state);
    // Shared with running operations, so that one finishing after the store is gone is safe.
    std::shared_ptr<State> _state;
};

} // namespace qh::platform::keychain
