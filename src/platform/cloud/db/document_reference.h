#pragma once
#include <QString>
#include <memory>
#include <qcorotask.h>

#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_options.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/field_path.h"
#include "platform/async/subscription.h"

namespace qh::platform::cloud {

namespace detail { class DbCore; }
class CollectionReference;

// The address of one document. An invalid path ("", "a/b/c", "."/".." or "/" in an id)
// makes an invalid reference: isValid() is false and every operation fails
// "invalid-argument" without writing anything. Operations never throw at the call; their
// tasks fail with CloudException.
class DocumentReference {
public:
    DocumentReference() = default;
    DocumentReference(std::shared_ptr<detail::DbCore> core, QString path, QString error = {});

    bool isValid() const { return _core && _error.isEmpty(); }
    const QString &error() const { return _error; }
    const QString &path() const { return _path; }
    QString id() const;
    CollectionReference parent() const;
    // A subcollection; relativePath may hold several segments ("a/b/c").
    CollectionReference collection(const QString &relativePath) const;

    QCoro::Task<DocumentSnapshot> get(Source source = Source::Default) const;
    // Completes when the server side acknowledges the write (offline: once back online).
    QCoro::Task<> set(CloudMap data, SetOptions options = {}) const;
    // Fails "already-exists" when the document exists.
    QCoro::Task<> create(CloudMap data) const;
    // Keys are field paths ("a.b.c"); fails "not-found" when the document is missing.
    QCoro::Task<> update(CloudMap fields) const;
    // The same with explicit field paths (for keys that contain dots).
    QCoro::Task<> updatePaths(FieldUpdates fields) const;
    // Deleting a missing document succeeds.
    QCoro::Task<> remove() const;
    // update() for a write that takes the document away while keeping it (a hide): like
    // remove(), made offline it does not take when another computer changed the document since.
    QCoro::Task<> updateAsRemoval(CloudMap fields) const;

    Subscription onSnapshot(DocumentCallback onNext, ErrorCallback onError = {}, ListenOptions options = {}) const;

    const std::shared_ptr<detail::DbCore> &core() const { return _core; }
    friend bool operator==(const DocumentReference &a, const DocumentReference &b) {
        return a._core == b._core && a._path == b._path;
    }

private:
    std::shared_ptr<detail::DbCore> _core;
    QString _path;
    QString _error;
};

} // namespace qh::platform::cloud
