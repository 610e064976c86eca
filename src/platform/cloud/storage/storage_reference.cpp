/*
 * Implements a small value that names a bucket and path and passes the real work on to the storage
 * or to an upload task. Navigation makes new references without touching storage. The asynchronous
 * calls test the guarded storage pointer first, so a reference that outlived its storage gives a
 * failed task.
 */
#include "platform/cloud/storage/storage_reference.h"

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_path.h"
#include "platform/cloud/storage/upload_task.h"

namespace qh::platform::cloud {

namespace {
CloudException gone() {
    return CloudException(CloudService::Storage, QStringLiteral("app-deleted"), QStringLiteral("The storage service is closed."));
}
// Turns an error into a task, so callers meet it when they await and not as a throw from the call
// itself. The co_return is never reached, but its presence is what makes the function a coroutine.
template <typename T>
QCoro::Task<T> failed(CloudException e) {
    throw e;
    co_return T{};
}
QCoro::Task<> failedVoid(CloudException e) {
    throw e;
    co_return;
}
} // namespace

StorageReference::StorageReference(CloudStorage *storage, QString bucket, QString path)
    : _storage(storage), _bucket(std::move(bucket)), _path(std::move(path)) {}

QString StorageReference::name() const { return StoragePath::lastSegment(_path); }

QString StorageReference::toString() const { return QStringLiteral("gs://") + _bucket + '/' + _path; }

// On "a/b", child("/c/") gives "a/b/c". A path that is empty after trimming returns the same
// reference, and ".." is refused, so a child cannot climb.
StorageReference StorageReference::child(const QString &path) const {
    const auto relative = StoragePath::normalize(path);
    if (!relative)
        throw CloudException(CloudService::Storage, codes::InvalidArgument, QStringLiteral("The object path is not allowed."));
    if (relative->isEmpty()) return *this;
    const QString joined = _path.isEmpty() ? *relative : _path + '/' + *relative;
    // Two accepted parts can be too long together: 600 bytes, a slash and 600 more exceed the 1024
    // limit.
    if (!StoragePath::normalize(joined))
        throw CloudException(CloudService::Storage, codes::InvalidArgument, QStringLiteral("The object path is too long."));
    return StorageReference(_storage, _bucket, joined);
}

// "a/b" leads to "a", then to the root, then to nullopt, so a loop over parents ends.
std::optional<StorageReference> StorageReference::parent() const {
    if (_path.isEmpty()) return std::nullopt;
    const qsizetype slash = _path.lastIndexOf('/');
    return StorageReference(_storage, _bucket, slash < 0 ? QString() : _path.left(slash));
}

StorageReference StorageReference::root() const { return StorageReference(_storage, _bucket, QString()); }

// The empty local path is what tells the task to read from the bytes. A closed storage is not
// tested here; the task reports it as its own error.
std::shared_ptr<UploadTask> StorageReference::putData(QByteArray data, SettableMetadata metadata) const {
    return UploadTask::start(_storage, *this, UploadTask::Source{std::move(data), {}}, std::move(metadata));
}

std::shared_ptr<UploadTask> StorageReference::putFile(QString localPath, SettableMetadata metadata) const {
    return UploadTask::start(_storage, *this, UploadTask::Source{{}, std::move(localPath)}, std::move(metadata));
}

QCoro::Task<QString> StorageReference::getDownloadURL() const {
    if (!_storage) return failed<QString>(gone());
    return _storage->downloadUrl(_bucket, _path);
}

QCoro::Task<StorageMetadata> StorageReference::getMetadata() const {
    if (!_storage) return failed<StorageMetadata>(gone());
    return _storage->metadata(_bucket, _path);
}

QCoro::Task<> StorageReference::deleteObject() const {
    if (!_storage) return failedVoid(gone());
    return _storage->remove(_bucket, _path);
}

} // namespace qh::platform::cloud
