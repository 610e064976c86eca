/*
 * Validates a query spec once, at construction, then evaluates it over documents held in memory.
 * The constructor works on its own copy of the spec: it records the first error, rewrites document
 * id values as references, completes the order list and turns document cursors into plain values.
 * run() relies on that prepared state, dropping candidates that matches() refuses and sorting the
 * rest with compare(). An engine with an error matches nothing, so callers must look at error() to
 * tell a bad query from an empty result.
 */
#include "platform/cloud/db/query_engine.h"

#include <algorithm>
#include <cmath>

namespace qh::platform::cloud::detail {

namespace {

// NotEqual and NotIn count as inequalities, so they too are tied to a single field and to the
// first orderBy. isRange() leaves them out, which is why != may compare with null.
bool isInequality(QueryOp op) {
    switch (op) {
    case QueryOp::Less:
    case QueryOp::LessOrEqual:
    case QueryOp::Greater:
    case QueryOp::GreaterOrEqual:
    case QueryOp::NotEqual:
    case QueryOp::NotIn: return true;
    default: return false;
    }
}

bool isRange(QueryOp op) {
    return op == QueryOp::Less || op == QueryOp::LessOrEqual || op == QueryOp::Greater || op == QueryOp::GreaterOrEqual;
}

bool takesList(QueryOp op) { return op == QueryOp::In || op == QueryOp::NotIn || op == QueryOp::ArrayContainsAny; }

bool listContains(const CloudArray &list, const CloudValue &v) {
    for (auto &e : list)
        if (CloudValue::equivalent(e, v)) return true;
    return false;
}

// Values a filter may compare against: no sentinels, no NaN, only the values a write accepts.
bool usableFilterValue(const CloudValue &v) {
    if (v.isSentinel()) return false;
    // isfinite rejects the infinities along with NaN.
    if (v.type() == CloudValue::Type::Double && !std::isfinite(v.toDouble())) return false;
    if (v.type() == CloudValue::Type::GeoPoint && !v.toGeoPoint().isValid()) return false;
    if (v.isArray())
        for (auto &e : v.toArray())
            if (!usableFilterValue(e)) return false;
    if (v.isMap())
        for (auto &e : v.toMap())
            if (!usableFilterValue(e.second)) return false;
    return true;
}

// Documents sit at an even number of segments: "rooms/r1" passes, "rooms" and "rooms/r1/loops" do
// not. Empty segments also fail, which rules out leading, trailing and doubled slashes.
bool validDocumentPath(const QString &path) {
    const QStringList segs = path.split(QLatin1Char('/'));
    if (segs.size() % 2 != 0) return false;
    for (auto &s : segs)
        if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String("..")) return false;
    return true;
}

} // namespace

// Checking goes on after a failure, but only the first message is kept, so the order of the checks
// decides what the caller sees.
void QueryEngine::fail(const QString &message) {
    if (_error.isEmpty()) _error = message;
}

// Rewrites a string id in place as a reference, so that it compares with the reference built from
// a document's path. Under the parent "rooms", "r1" becomes "rooms/r1" and "r1/x" is refused. A
// collection group has no single parent, so it needs the full path. A false return leaves v
// unchanged.
bool QueryEngine::normalizeDocumentIdValue(CloudValue &v) {
    if (v.type() == CloudValue::Type::Reference) return validDocumentPath(v.referencePath());
    if (v.type() != CloudValue::Type::String) return false;
    const QString s = v.toString();
    if (_spec.collectionGroup.isEmpty()) {
        if (s.isEmpty() || s.contains(QLatin1Char('/'))) return false;
        v = CloudValue::reference(_spec.parent + QLatin1Char('/') + s);
        return true;
    }
    if (!validDocumentPath(s)) return false;
    v = CloudValue::reference(s);
    return true;
}

// The steps depend on each other: the filters yield the inequality field, the order list is
// completed with it, and the cursors are then matched to that list.
QueryEngine::QueryEngine(const QuerySpec &shape) : _spec(shape) {
    // A mistake made while building ends the work here and leaves _orders empty.
    if (!shape.error.isEmpty()) {
        _error = shape.error;
        return;
    }
    std::optional<FieldPath> inequality;
    int arrayContains = 0, arrayContainsAny = 0, notIn = 0, notEqual = 0;
    for (QueryFilter &f : _spec.filters) {
        const QString name = f.field.toString();
        if (!f.field.isValid()) fail(QStringLiteral("Invalid field path in a query filter"));
        if (!usableFilterValue(f.value)) fail(QStringLiteral("Unsupported value in the filter on %1").arg(name));
        if (isInequality(f.op)) {
            // Several inequalities are allowed on one field, such as n > 3 and n < 9.
            if (inequality && !(*inequality == f.field))
                fail(QStringLiteral("Inequality filters on different fields (%1 and %2) are not supported")
                         .arg(inequality->toString(), name));
            inequality = f.field;
        }
        if (isRange(f.op) && f.value.isNull())
            fail(QStringLiteral("A null value only supports == and != filters (field %1)").arg(name));
        if (takesList(f.op)) {
            const int max = f.op == QueryOp::NotIn ? 10 : 30;
            if (!f.value.isArray() || f.value.toArray().empty())
                fail(QStringLiteral("The filter on %1 needs a non-empty list").arg(name));
            else if (int(f.value.toArray().size()) > max)
                fail(QStringLiteral("The filter on %1 takes at most %2 values").arg(name).arg(max));
        }
        switch (f.op) {
        case QueryOp::ArrayContains: ++arrayContains; break;
        case QueryOp::ArrayContainsAny: ++arrayContainsAny; break;
        case QueryOp::NotIn: ++notIn; break;
        case QueryOp::NotEqual: ++notEqual; break;
        default: break;
        }
        if (f.field.isDocumentId()) {
            if (f.op == QueryOp::ArrayContains || f.op == QueryOp::ArrayContainsAny) {
                fail(QStringLiteral("Array filters are not supported on the document id"));
            } else if (takesList(f.op) && f.value.isArray()) {
                // The list is normalized in a copy and put back. The isArray() test in the
                // condition is still needed: a value that is not a list has already failed above,
                // but checking continues.
                CloudArray list = f.value.toArray();
                for (auto &e : list)
                    if (!normalizeDocumentIdValue(e)) fail(QStringLiteral("Document id filters need plain document ids"));
                f.value = CloudValue(std::move(list));
            } else if (!normalizeDocumentIdValue(f.value)) {
                fail(QStringLiteral("Document id filters need plain document ids"));
            }
        }
    }
    if (arrayContains > 1) fail(QStringLiteral("A query takes at most one array-contains filter"));
    if (arrayContainsAny > 1) fail(QStringLiteral("A query takes at most one array-contains-any filter"));
    if (notIn > 1) fail(QStringLiteral("A query takes at most one not-in filter"));
    if (notIn && notEqual) fail(QStringLiteral("not-in cannot be combined with != in one query"));
    for (auto &o : _spec.orders)
        if (!o.field.isValid()) fail(QStringLiteral("Invalid field path in orderBy"));
    if (inequality && !_spec.orders.empty() && !(_spec.orders.front().field == *inequality))
        fail(QStringLiteral("The first orderBy must be on %1, the field of the inequality filter").arg(inequality->toString()));
    if (_spec.limitToLast && _spec.orders.empty())
        fail(QStringLiteral("limitToLast() queries need at least one orderBy"));

    // A filter n > 3 without orderBy gives n ascending, then document id ascending; orderBy(at,
    // Descending) gives at descending, then id descending. The id takes the last order's direction
    // and breaks ties between documents with equal field values.
    _orders = _spec.orders;
    if (_orders.empty() && inequality) _orders.push_back({*inequality, Direction::Ascending});
    if (_orders.empty() || !_orders.back().field.isDocumentId())
        _orders.push_back({FieldPath::documentId(), _orders.empty() ? Direction::Ascending : _orders.back().direction});

    for (auto *bound : {&_spec.start, &_spec.end}) {
        if (!*bound) continue;
        QueryBound &b = **bound;
        // A document cursor supplies a value for each completed order, the id included, so it
        // marks one exact position even among documents with equal field values.
        if (b.fromDocument) {
            b.values.clear();
            for (auto &o : _orders) {
                if (o.field.isDocumentId()) {
                    b.values.push_back(CloudValue::reference(b.documentPath));
                } else if (const CloudValue *v = b.documentData.find(o.field)) {
                    b.values.push_back(*v);
                } else {
                    fail(QStringLiteral("The cursor document has no value for the orderBy field %1").arg(o.field.toString()));
                    break;
                }
            }
        } else {
            // Plain values may be fewer than the orders; the cursor then covers only the leading
            // ones.
            if (b.values.size() > _orders.size()) fail(QStringLiteral("Too many cursor values for the query's orderBy"));
            for (size_t i = 0; i < b.values.size() && i < _orders.size(); ++i) {
                if (!usableFilterValue(b.values[i])) fail(QStringLiteral("Unsupported cursor value"));
                if (_orders[i].field.isDocumentId() && !normalizeDocumentIdValue(b.values[i]))
                    fail(QStringLiteral("A cursor value for the document id must be a plain document id"));
            }
        }
    }
}

// For a group, only the last segment of the parent path counts, at whatever depth the collection
// lies.
bool QueryEngine::inScope(const QString &docPath) const {
    const QString parent = parentOf(docPath);
    if (_spec.collectionGroup.isEmpty()) return parent == _spec.parent;
    return lastSegment(parent) == _spec.collectionGroup;
}

// The result points into doc or into scratch, so both must outlive its use. It is null when the
// document lacks the field.
const CloudValue *QueryEngine::orderValue(size_t i, const StoredDoc &doc, CloudValue &scratch) const {
    if (_orders[i].field.isDocumentId()) {
        scratch = CloudValue::reference(doc.path);
        return &scratch;
    }
    return doc.data.find(_orders[i].field);
}

bool QueryEngine::matchesFilter(const QueryFilter &f, const StoredDoc &doc) const {
    CloudValue scratch;
    const CloudValue *v = nullptr;
    if (f.field.isDocumentId()) {
        scratch = CloudValue::reference(doc.path);
        v = &scratch;
    } else {
        v = doc.data.find(f.field);
    }
    // A missing field fails every operator, != and not-in included.
    if (!v) return false;
    switch (f.op) {
    case QueryOp::NotEqual: return !CloudValue::equivalent(*v, f.value);
    case QueryOp::NotIn:
        // A null in the not-in list makes the filter match no document at all.
        if (listContains(f.value.toArray(), CloudValue())) return false;
        return !listContains(f.value.toArray(), *v);
    case QueryOp::In: return listContains(f.value.toArray(), *v);
    case QueryOp::ArrayContains: return v->isArray() && listContains(v->toArray(), f.value);
    case QueryOp::ArrayContainsAny:
        if (!v->isArray()) return false;
        for (auto &e : v->toArray())
            if (listContains(f.value.toArray(), e)) return true;
        return false;
    default: break;
    }
    // Equality and ranges only match values of the same type.
    if (v->typeOrder() != f.value.typeOrder()) return false;
    const int c = CloudValue::compare(*v, f.value);
    switch (f.op) {
    case QueryOp::Equal: return c == 0;
    case QueryOp::Less: return c < 0;
    case QueryOp::LessOrEqual: return c <= 0;
    case QueryOp::Greater: return c > 0;
    case QueryOp::GreaterOrEqual: return c >= 0;
    default: return false;
    }
}

// position() tells on which side of a cursor a document lies in query order. With n descending and
// startAt 10, n = 7 compares as negative, flips to positive and stays, while n = 12 ends negative
// and is dropped. When a cursor has fewer values than there are orders, documents equal on those
// values all count as lying on it, so startAfter drops them all.
bool QueryEngine::withinBounds(const StoredDoc &doc) const {
    auto position = [&](const QueryBound &b) {
        CloudValue scratch;
        for (size_t i = 0; i < b.values.size() && i < _orders.size(); ++i) {
            const CloudValue *v = orderValue(i, doc, scratch);
            int c = CloudValue::compare(*v, b.values[i]);
            if (_orders[i].direction == Direction::Descending) c = -c;
            if (c != 0) return c;
        }
        return 0;
    };
    if (_spec.start) {
        const int c = position(*_spec.start);
        if (c < 0 || (c == 0 && !_spec.start->inclusive)) return false;
    }
    if (_spec.end) {
        const int c = position(*_spec.end);
        if (c > 0 || (c == 0 && !_spec.end->inclusive)) return false;
    }
    return true;
}

bool QueryEngine::matches(const StoredDoc &doc) const {
    if (!_error.isEmpty()) return false;
    for (auto &f : _spec.filters)
        if (!matchesFilter(f, doc)) return false;
    // Documents lacking an order field are left out.
    for (auto &o : _orders)
        if (!o.field.isDocumentId() && !doc.data.find(o.field)) return false;
    // This must come after the presence check, because withinBounds() dereferences each order
    // value without testing for null.
    return withinBounds(doc);
}

int QueryEngine::compare(const StoredDoc &a, const StoredDoc &b) const {
    CloudValue sa, sb;
    for (size_t i = 0; i < _orders.size(); ++i) {
        int c;
        if (_orders[i].field.isDocumentId()) {
            c = CloudValue::comparePaths(a.path, b.path);
        } else {
            const CloudValue *va = orderValue(i, a, sa), *vb = orderValue(i, b, sb);
            // A missing value sorts before a present one in ascending order; the flip below
            // reverses that for descending.
            c = (va && vb) ? CloudValue::compare(*va, *vb) : (va ? 1 : (vb ? -1 : 0));
        }
        if (_orders[i].direction == Direction::Descending) c = -c;
        if (c != 0) return c;
    }
    return 0;
}

std::vector<DocPtr> QueryEngine::run(std::vector<DocPtr> candidates) const {
    std::erase_if(candidates, [&](const DocPtr &d) { return !matches(*d); });
    auto less = [&](const DocPtr &a, const DocPtr &b) { return compare(*a, *b) < 0; };
    const size_t n = candidates.size();
    // A negative limit means no limit. When the limit cuts something, a partial sort orders only
    // the part that is kept; otherwise the whole list is put in order.
    if (_spec.limit >= 0 && size_t(_spec.limit) < n) {
        if (_spec.limitToLast) {
            // The last ones in query order: the first ones in reverse, then back in order.
            auto greater = [&](const DocPtr &a, const DocPtr &b) { return compare(*a, *b) > 0; };
            // With limitToLast 2 over 1, 2, 3, 4 this puts 4, 3 in front, and after the cut the
            // reversal gives 3, 4.
            std::partial_sort(candidates.begin(), candidates.begin() + _spec.limit, candidates.end(), greater);
            candidates.resize(size_t(_spec.limit));
            std::reverse(candidates.begin(), candidates.end());
        } else {
            std::partial_sort(candidates.begin(), candidates.begin() + _spec.limit, candidates.end(), less);
            candidates.resize(size_t(_spec.limit));
        }
    } else if (!std::is_sorted(candidates.begin(), candidates.end(), less)) {
        // An index walk hands most reads over in order already: checking is one pass.
        std::sort(candidates.begin(), candidates.end(), less);
    }
    return candidates;
}

} // namespace qh::platform::cloud::detail
