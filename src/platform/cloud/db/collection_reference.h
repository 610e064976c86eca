#pragma once
#include <QString>

#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/query.h"

namespace qh::platform::cloud {

// A collection: a query over all its documents, and the maker of its documents' references.
class CollectionReference : public Query {
public:
    CollectionReference() = default;
    CollectionReference(std::shared_ptr<detail::DbCore> core, QString path, QString error = {});

    bool isValid() const { return _core && _error.isEmpty(); }
    const QString &error() const { return _error; }
    const QString &path() const { return _path; }
    QString id() const;
    // The document holding this collection; an invalid reference for a top-level collection.
    DocumentReference parent() const;
    // Exactly one id: not empty, no "/", not "." or "..". Otherwise an invalid reference.
    DocumentReference doc(const QString &id) const;
    // A new document with a fresh 20-character id (nothing is written).
    DocumentReference doc() const;
    QString newId() const;
    // Writes a new document with a fresh id and gives its reference.
    QCoro::Task<DocumentReference> add(CloudMap data) const;

private:
    QString _path;
    QString _error;
};

} // namespace qh::platform::cloud
