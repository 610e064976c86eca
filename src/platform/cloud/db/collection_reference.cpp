/*
 * Builds references to collections and to the documents in them. A bad path or id is carried along
 * as error text in the reference instead of being thrown, and add() reaches its new document
 * through doc(), so the checks made there hold for it too.
 */
#include "platform/cloud/db/collection_reference.h"

#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/resource_path.h"

namespace qh::platform::cloud {

namespace {
std::shared_ptr<const QuerySpec> collectionSpec(const QString &path, const QString &error) {
    auto shape = std::make_shared<QuerySpec>();
    shape->parent = path;
    shape->error = error;
    return shape;
}

// Both parameters are taken by value: the coroutine keeps them in its own frame, so the caller's
// map and the collection may be gone while the write is awaited.
QCoro::Task<DocumentReference> addDocument(DocumentReference ref, CloudMap data) {
    co_await ref.set(std::move(data));
    co_return ref;
}
} // namespace

CollectionReference::CollectionReference(std::shared_ptr<detail::DbCore> core, QString path, QString error)
    : Query(core, nullptr), _path(std::move(path)), _error(std::move(error)) {
    // An error handed in by the caller wins over the path check.
    if (_error.isEmpty()) _error = detail::ResourcePath::checkCollectionPath(_path);
    _spec = collectionSpec(_path, _error);
}

QString CollectionReference::id() const { return detail::lastSegment(_path); }

DocumentReference CollectionReference::parent() const {
    const QString parentPath = detail::parentOf(_path);
    return DocumentReference(_core, parentPath,
                             parentPath.isEmpty() ? QStringLiteral("A top-level collection has no parent document") : _error);
}

DocumentReference CollectionReference::doc(const QString &id) const {
    QString error = _error;
    // A fault of the collection is reported before one of the id.
    if (error.isEmpty()) {
        const QString idError = detail::ResourcePath::checkId(id);
        if (!idError.isEmpty()) error = QStringLiteral("Invalid document id \"%1\": %2").arg(id, idError);
    }
    return DocumentReference(_core, _path + QLatin1Char('/') + id, error);
}

DocumentReference CollectionReference::doc() const { return doc(newId()); }

QString CollectionReference::newId() const { return detail::ResourcePath::newId(); }

QCoro::Task<DocumentReference> CollectionReference::add(CloudMap data) const { return addDocument(doc(), std::move(data)); }

} // namespace qh::platform::cloud
