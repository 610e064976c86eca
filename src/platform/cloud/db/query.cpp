/*
 * Builds queries as immutable values and runs them as reads, aggregates or listeners. Builder
 * calls copy the spec through with() and record the first mistake in it instead of throwing. Reads
 * pass through runRead, which has QueryEngine check the spec, waits as the source requires and
 * hands the engine to DbCore. Aggregates made only of counts take a path of their own that can
 * answer from an index. Tasks share ownership of core and spec, so they don't depend on the Query
 * that started them.
 */
#include "platform/cloud/db/query.h"

#include <algorithm>

#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/query_engine.h"

namespace qh::platform::cloud {

using detail::DbCore;
using detail::QueryEngine;

namespace {

CloudException dbError(const QString &code, const QString &message) {
    return CloudException(CloudService::Database, code, message);
}

// Matching is exact, so "=" or "IN" gives nullopt, which where() turns into the spec's error.
std::optional<QueryOp> parseOp(const QString &op) {
    static const std::pair<const char *, QueryOp> ops[] = {
        {"==", QueryOp::Equal},          {"!=", QueryOp::NotEqual},
        {"<", QueryOp::Less},            {"<=", QueryOp::LessOrEqual},
        {">", QueryOp::Greater},         {">=", QueryOp::GreaterOrEqual},
        {"in", QueryOp::In},             {"not-in", QueryOp::NotIn},
        {"array-contains", QueryOp::ArrayContains}, {"array-contains-any", QueryOp::ArrayContainsAny},
    };
    for (auto &[name, value] : ops)
        if (op == QLatin1String(name)) return value;
    return std::nullopt;
}

// pending[i] belongs to docs[i]. A one-time read has no earlier snapshot to differ from, so each
// document is Added, with old index -1 and its position as new index. One pending document marks
// the whole snapshot as pending.
QuerySnapshot makeSnapshot(const std::shared_ptr<DbCore> &core, const DbCore::QueryRead &r) {
    auto data = std::make_shared<QuerySnapshot::Data>();
    data->metadata.fromCache = r.fromCache;
    for (size_t i = 0; i < r.docs.size(); ++i) {
        data->docs.emplace_back(core, r.docs[i]->path, r.docs[i], SnapshotMetadata{r.fromCache, bool(r.pending[i])});
        data->metadata.hasPendingWrites = data->metadata.hasPendingWrites || r.pending[i];
        data->changes.push_back({DocumentChange::Type::Added, data->docs.back(), -1, int(i)});
    }
    return QuerySnapshot(std::move(data));
}

// Parameters are taken by value because the coroutine frame must own them across its suspensions.
// The engine is built before the first wait, so a malformed query fails without waiting.
// Exceptions reach the caller when the task is awaited.
QCoro::Task<DbCore::QueryRead> runRead(std::shared_ptr<DbCore> core, std::shared_ptr<const QuerySpec> shape, Source source) {
    if (!core) throw dbError(codes::FailedPrecondition, QStringLiteral("No database behind this query"));
    core->ensureOpen();
    const QueryEngine engine(*shape);
    if (!engine.error().isEmpty()) throw dbError(codes::InvalidArgument, engine.error());
    // Source::Cache skips this wait and the two after it.
    if (source != Source::Cache) co_await core->untilCurrent()->wait();
    if (source != Source::Cache && core->isOnline() && core->readDelay().count() > 0)
        co_await Clock::current().sleep(core->readDelay());
    // A remote server read waits until the server has sent everything, then reads the cache.
    if (source == Source::Server && core->isRemote() && core->isOnline()) co_await core->syncBarrier()->wait();
    co_return core->readQuery(engine, source);
}

QCoro::Task<QuerySnapshot> getQuery(std::shared_ptr<DbCore> core, std::shared_ptr<const QuerySpec> shape, Source source) {
    const DbCore::QueryRead r = co_await runRead(core, std::move(shape), source);
    co_return makeSnapshot(core, r);
}

QCoro::Task<std::vector<CloudValue>> runAggregate(std::shared_ptr<DbCore> core, std::shared_ptr<const QuerySpec> shape,
                                                  std::vector<AggregateField> fields) {
    // all_of is true for an empty list, hence the separate check for empty fields below. A null
    // core also skips the shortcut and gets its error from runRead.
    const bool countsOnly = std::all_of(fields.begin(), fields.end(), [](const AggregateField &f) { return f.kind == AggregateField::Kind::Count; });
    if (countsOnly && core && !fields.empty()) {
        core->ensureOpen();
        const QueryEngine engine(*shape);
        if (!engine.error().isEmpty()) throw dbError(codes::InvalidArgument, engine.error());
        co_await core->untilCurrent()->wait();
        if (core->isOnline() && core->readDelay().count() > 0) co_await Clock::current().sleep(core->readDelay());
        if (core->isRemote() && core->isOnline()) co_await core->syncBarrier()->wait();
        // One equality's count is the index's rows of that key; else the documents are read.
        std::optional<std::int64_t> n = core->countFromIndex(engine);
        if (!n) n = std::int64_t(core->readQuery(engine, Source::Server).docs.size());
        // Every requested field is a count of the same query: three counts over 7 documents give
        // {7, 7, 7}.
        co_return std::vector<CloudValue>(fields.size(), CloudValue(*n));
    }
    const DbCore::QueryRead r = co_await runRead(core, std::move(shape), Source::Server);
    std::vector<CloudValue> out;
    for (const AggregateField &f : fields) {
        if (f.kind == AggregateField::Kind::Count) {
            out.emplace_back(std::int64_t(r.docs.size()));
            continue;
        }
        // Both sums are kept because only the end of the loop tells which applies: 2 and 3 give
        // integer 5, 2 and 0.5 give double 2.5. Without numbers allInts stays true and the sum is
        // integer 0.
        bool allInts = true, overflow = false;
        std::int64_t intSum = 0;
        double doubleSum = 0;
        int numbers = 0;
        for (auto &d : r.docs) {
            const CloudValue *v = d->data.find(f.field);
            if (!v || !v->isNumber()) continue;  // sums skip what is not a number
            ++numbers;
            doubleSum += v->toDouble();
            // Once an addition overflows, the short-circuit stops further integer adding and the
            // sum comes from doubleSum, at double precision.
            if (v->type() == CloudValue::Type::Integer) overflow = overflow || __builtin_add_overflow(intSum, v->toInt(), &intSum);
            else allInts = false;
        }
        // The average divides by the numbers found, not by the documents: 4, "x" and 8 give 12 / 2
        // = 6.
        if (f.kind == AggregateField::Kind::Sum) out.push_back(allInts && !overflow ? CloudValue(intSum) : CloudValue(doubleSum));
        else out.push_back(numbers ? CloudValue(doubleSum / numbers) : CloudValue());
    }
    co_return out;
}

QCoro::Task<std::int64_t> countOf(QCoro::Task<std::vector<CloudValue>> task) {
    const auto values = co_await std::move(task);
    co_return values.at(0).toInt();
}

QCoro::Task<CloudValue> firstOf(QCoro::Task<std::vector<CloudValue>> task) {
    const auto values = co_await std::move(task);
    co_return values.at(0);
}

} // namespace

Query::Query(std::shared_ptr<DbCore> core, std::shared_ptr<const QuerySpec> shape) : _core(std::move(core)), _spec(std::move(shape)) {}

const QuerySpec &Query::shape() const {
    static const QuerySpec empty{};
    return _spec ? *_spec : empty;
}

// Works on a copy, so the Query it is called on keeps its spec and can be the base of several
// others. After an error further changes are skipped: limit(0).limit(5) still reports the 0.
template <typename Fn> Query Query::with(Fn &&change) const {
    auto next = std::make_shared<QuerySpec>(shape());
    if (next->error.isEmpty()) change(*next);
    return Query(_core, std::move(next));
}

Query Query::where(const FieldPath &field, QueryOp op, const CloudValue &value) const {
    return with([&](QuerySpec &s) { s.filters.push_back({field, op, value}); });
}

Query Query::where(const FieldPath &field, const QString &op, const CloudValue &value) const {
    const auto parsed = parseOp(op);
    return with([&](QuerySpec &s) {
        if (parsed) s.filters.push_back({field, *parsed, value});
        else s.error = QStringLiteral("Unknown query operator \"%1\"").arg(op);
    });
}

// Cursor values pair with the order fields by position, so an order added after a cursor could
// change what its values mean.
Query Query::orderBy(const FieldPath &field, Direction direction) const {
    return with([&](QuerySpec &s) {
        if (s.start || s.end) s.error = QStringLiteral("orderBy() must come before the query's cursors");
        else s.orders.push_back({field, direction});
    });
}

// limit() and limitToLast() share one number, so the later call wins.
Query Query::limit(int n) const {
    return with([&](QuerySpec &s) {
        if (n <= 0) s.error = QStringLiteral("limit() needs a positive number, not %1").arg(n);
        s.limit = n;
        s.limitToLast = false;
    });
}

Query Query::limitToLast(int n) const {
    return with([&](QuerySpec &s) {
        if (n <= 0) s.error = QStringLiteral("limitToLast() needs a positive number, not %1").arg(n);
        s.limit = n;
        s.limitToLast = true;
    });
}

// A later call replaces an earlier cursor on the same side. Moving values inside the lambda works
// because with() calls it at most once, before returning.
Query Query::bound(bool start, bool inclusive, CloudArray values) const {
    return with([&](QuerySpec &s) {
        QueryBound b;
        b.values = std::move(values);
        b.inclusive = inclusive;
        (start ? s.start : s.end) = std::move(b);
    });
}

// Only the path and data are copied here; QueryEngine picks the cursor values from them once it
// knows the full order.
Query Query::bound(bool start, bool inclusive, const DocumentSnapshot &doc) const {
    return with([&](QuerySpec &s) {
        if (!doc.exists()) {
            s.error = QStringLiteral("A cursor needs a snapshot of an existing document");
            return;
        }
        QueryBound b;
        b.inclusive = inclusive;
        b.fromDocument = true;
        b.documentPath = doc.path();
        b.documentData = doc.data();
        (start ? s.start : s.end) = std::move(b);
    });
}

// Over 1, 2, 3 in ascending order, startAt 2 keeps 2 and 3, startAfter 2 keeps 3, endAt 2 keeps 1
// and 2, endBefore 2 keeps 1.
Query Query::startAt(CloudArray values) const { return bound(true, true, std::move(values)); }
Query Query::startAfter(CloudArray values) const { return bound(true, false, std::move(values)); }
Query Query::endAt(CloudArray values) const { return bound(false, true, std::move(values)); }
Query Query::endBefore(CloudArray values) const { return bound(false, false, std::move(values)); }
Query Query::startAt(const DocumentSnapshot &doc) const { return bound(true, true, doc); }
Query Query::startAfter(const DocumentSnapshot &doc) const { return bound(true, false, doc); }
Query Query::endAt(const DocumentSnapshot &doc) const { return bound(false, true, doc); }
Query Query::endBefore(const DocumentSnapshot &doc) const { return bound(false, false, doc); }

QCoro::Task<QuerySnapshot> Query::get(Source source) const { return getQuery(_core, _spec, source); }

QCoro::Task<std::vector<CloudValue>> Query::aggregate(std::vector<AggregateField> fields) const {
    return runAggregate(_core, _spec, std::move(fields));
}

QCoro::Task<std::int64_t> Query::count() const { return countOf(aggregate({AggregateField::count()})); }

QCoro::Task<CloudValue> Query::sum(const FieldPath &field) const { return firstOf(aggregate({AggregateField::sum(field)})); }

// Without a core or spec it returns an empty subscription and calls neither callback.
Subscription Query::onSnapshot(QueryCallback onNext, ErrorCallback onError, ListenOptions options) const {
    if (!_core || !_spec) return {};
    return _core->subscription(_core->listenQuery(*_spec, std::move(onNext), std::move(onError), options));
}

} // namespace qh::platform::cloud
