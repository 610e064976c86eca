#pragma once
#include <QMap>
#include "platform/keychain/secret_store.h"

namespace qh::platform::keychain {

// Secrets in memory only, for tests. setRefusing(true) makes it behave like a keychain that
// denies access: reads answer none, writes and deletes answer false.
class MemorySecretStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString secret) override;
    QCoro::Task<bool> remove(QString key) override;
    QCoro::Task<QStringList> keys() override;
    QCoro::Task<bool> removeAll() override;

    void setRefusing(bool refusing) { _refusing = refusing; }

private:
    QMap<QString, QString> _secrets;
    bool _refusing = false;
};

} // namespace qh::platform::keychain
