#pragma once
#include "platform/keychain/secret_store.h"

namespace qh::platform::keychain {

// Secrets in one owner-only (0600) JSON file inside an owner-only (0700) folder: the stand-in
// for a keychain on machines where no secret service runs. Weaker than a keychain (anyone who
// can read the person's files can read it), which is why the system store logs when it falls
// back to it. Each call reads the file afresh and rewrites it atomically.
class FileSecretStore final : public SecretStore {
public:
    explicit FileSecretStore(QString filePath);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString secret) override;
    QCoro::Task<bool> remove(QString key) override;
    QCoro::Task<QStringList> keys() override;
    QCoro::Task<bool> removeAll() override;

    QString filePath() const { return _path; }

private:
    struct Contents;
    Contents load() const;
    bool save(const Contents &contents) const;
    QString _path;
};

} // namespace qh::platform::keychain
