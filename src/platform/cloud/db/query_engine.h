#pragma once
#include <QString>
#include <vector>

#include "platform/cloud/db/query_spec.h"
#include "platform/cloud/db/stored_doc.h"

namespace qh::platform::cloud::detail {

// Checks a query's shape the way the database does, completes its order (implicit order by
// the inequality field, then by document id) and evaluates it over documents.
class QueryEngine {
public:
    explicit QueryEngine(const QuerySpec &shape);

    // Empty when the query is valid.
    const QString &error() const { return _error; }
    const QuerySpec &shape() const { return _spec; }
    // The full order: the explicit one, then the implicit ones, ending with the document id.
    const std::vector<QueryOrder> &orders() const { return _orders; }
    // True when a document at this path belongs to the queried collection (or group).
    bool inScope(const QString &docPath) const;
    // Filters, presence of every order field, and the cursors.
    bool matches(const StoredDoc &doc) const;
    // Order of two matching documents in the query's order (<0 when a comes first).
    int compare(const StoredDoc &a, const StoredDoc &b) const;
    // Filters, sorts and cuts to the limit (the last ones for limit-to-last).
    std::vector<DocPtr> run(std::vector<DocPtr> candidates) const;

private:
    bool matchesFilter(const QueryFilter &f, const StoredDoc &doc) const;
    bool withinBounds(const StoredDoc &doc) const;
    const CloudValue *orderValue(size_t i, const StoredDoc &doc, CloudValue &scratch) const;
    bool normalizeDocumentIdValue(CloudValue &v);
    void fail(const QString &message);

    QuerySpec _spec;
    std::vector<QueryOrder> _orders;  // explicit plus implicit
    QString _error;
};

} // namespace qh::platform::cloud::detail
