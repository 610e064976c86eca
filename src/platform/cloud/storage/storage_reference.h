#pragma once
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/cloud/storage/storage_metadata.h"

namespace qh::platform::cloud {

class CloudStorage;
class UploadTask;

// Points at one object (or the root) of a bucket. A cheap value; it does not keep the storage
// alive, and its operations fail "app-deleted" once the storage is gone.
class StorageReference {
public:
    StorageReference() = default;

    const QString &bucket() const { return _bucket; }
    const QString &fullPath() const { return _path; }
    QString name() const;
    bool isRoot() const { return _path.isEmpty(); }
    // gs://bucket/path
    QString toString() const;

    // Throws CloudException(Storage, "invalid-argument") for a refused path.
    StorageReference child(const QString &path) const;
    std::optional<StorageReference> parent() const;
    StorageReference root() const;

    // Starts an upload at once; watch or await the task.
    std::shared_ptr<UploadTask> putData(QByteArray data, SettableMetadata metadata = {}) const;
    std::shared_ptr<UploadTask> putFile(QString localPath, SettableMetadata metadata = {}) const;
    QCoro::Task<QString> getDownloadURL() const;
    QCoro::Task<StorageMetadata> getMetadata() const;
    QCoro::Task<> deleteObject() const;

    bool operator==(const StorageReference &other) const {
        return _bucket == other._bucket && _path == other._path;
    }

private:
    friend class CloudStorage;
    StorageReference(CloudStorage *storage, QString bucket, QString path);
    QPointer<CloudStorage> _storage;
    QString _bucket;
    QString _path;
};

} // namespace qh::platform::cloud
