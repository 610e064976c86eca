#pragma once
#include <QString>
#include <cstdint>
#include <memory>
#include <qcorotask.h>
#include <vector>

#include "platform/cloud/db/db_options.h"
#include "platform/async/subscription.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/db/query_spec.h"

namespace qh::platform::cloud {

namespace detail { class DbCore; }

struct AggregateField {
    enum class Kind { Count, Sum, Average };
    Kind kind = Kind::Count;
    FieldPath field;
    static AggregateField count() { return {Kind::Count, {}}; }
    static AggregateField sum(const FieldPath &field) { return {Kind::Sum, field}; }
    static AggregateField average(const FieldPath &field) { return {Kind::Average, field}; }
};

// A query over one collection or a collection group, built fluently:
//   db.collection("loops").where("run.status", "in", CloudArray{"a", "b"}).orderBy("at", Direction::Descending).limit(20)
// A mistake while building (an unknown operator, a bad limit) is kept and reported by
// every operation as "invalid-argument"; so are shapes the database refuses (range filters
// on two fields, `in` with more than 30 values, orderBy not starting with the inequality
// field, limitToLast without orderBy).
class Query {
public:
    Query() = default;
    Query(std::shared_ptr<detail::DbCore> core, std::shared_ptr<const QuerySpec> shape);

    Query where(const FieldPath &field, QueryOp op, const CloudValue &value) const;
    // op: "==", "!=", "<", "<=", ">", ">=", "in", "not-in", "array-contains", "array-contains-any".
    Query where(const FieldPath &field, const QString &op, const CloudValue &value) const;
    Query orderBy(const FieldPath &field, Direction direction = Direction::Ascending) const;
    Query limit(int n) const;
    Query limitToLast(int n) const;
    // Cursors on values for the order fields in turn (document ids as plain ids), or on a
    // snapshot, whose own order values are used with its id as the tie-break.
    Query startAt(CloudArray values) const;
    Query startAfter(CloudArray values) const;
    Query endAt(CloudArray values) const;
    Query endBefore(CloudArray values) const;
    Query startAt(const DocumentSnapshot &doc) const;
    Query startAfter(const DocumentSnapshot &doc) const;
    Query endAt(const DocumentSnapshot &doc) const;
    Query endBefore(const DocumentSnapshot &doc) const;

    QCoro::Task<QuerySnapshot> get(Source source = Source::Default) const;
    // Aggregates run on the server: offline they fail "unavailable".
    QCoro::Task<std::int64_t> count() const;
    // int when every summed value is an int, else double; 0 over no documents.
    QCoro::Task<CloudValue> sum(const FieldPath &field) const;
    // One value per requested field, in order (average is null over no numbers).
    QCoro::Task<std::vector<CloudValue>> aggregate(std::vector<AggregateField> fields) const;

    Subscription onSnapshot(QueryCallback onNext, ErrorCallback onError = {}, ListenOptions options = {}) const;

    const QuerySpec &shape() const;
    const std::shared_ptr<detail::DbCore> &core() const { return _core; }

protected:
    std::shared_ptr<detail::DbCore> _core;
    std::shared_ptr<const QuerySpec> _spec;

private:
    template <typename Fn> Query with(Fn &&change) const;
    Query bound(bool start, bool inclusive, CloudArray values) const;
    Query bound(bool start, bool inclusive, const DocumentSnapshot &doc) const;
};

} // namespace qh::platform::cloud
