/*
 * Gathers writes in a state shared with the commit coroutine, then submits them to the database
 * core as one batch and waits for its completion. The chained calls don't throw a CloudException
 * for a refused write: the first refusal is remembered, later writes are ignored, and commit()
 * reports it.
 */
#include "platform/cloud/db/write_batch.h"

#include "platform/cloud/db/db_core.h"

namespace qh::platform::cloud {

namespace detail {
struct BatchState {
    std::shared_ptr<DbCore> core;
    std::vector<Mutation> writes;
    QString error;

    template <typename Build> void add(const DocumentReference &ref, Build build) {
        // After a refusal nothing more is added. If the second of three writes is refused, size()
        // stays 1.
        if (!error.isEmpty()) return;
        if (!ref.isValid()) {
            error = ref.error().isEmpty() ? QStringLiteral("Invalid document reference") : ref.error();
            return;
        }
        if (ref.core() != core) {
            error = QStringLiteral("A reference of another database was given to this batch");
            return;
        }
        try {
            // The mutation is built only once the reference has passed, so the caller's data is
            // not moved from before that. A CloudException from building becomes the batch's
            // error.
            writes.push_back(build());
        } catch (const CloudException &e) {
            error = e.message();
        }
    }
};
} // namespace detail

namespace {
// Takes the shared pointer by value, so the state lives on in the coroutine even if the WriteBatch
// is destroyed meanwhile.
QCoro::Task<> commitBatch(std::shared_ptr<detail::BatchState> state) {
    // Emptied before the checks, so a failed commit leaves no writes either. The error is kept,
    // and committing the same batch again fails the same way.
    auto writes = std::move(state->writes);
    state->writes.clear();
    if (!state->error.isEmpty()) throw CloudException(CloudService::Database, codes::InvalidArgument, state->error);
    if (!state->core) throw CloudException(CloudService::Database, codes::FailedPrecondition, QStringLiteral("No database behind this batch"));
    auto completion = state->core->submit(std::move(writes), detail::OpKind::Batch);
    co_await completion->wait();
}
} // namespace

WriteBatch::WriteBatch(std::shared_ptr<detail::DbCore> core) : _state(std::make_shared<detail::BatchState>()) {
    _state->core = std::move(core);
}

WriteBatch &WriteBatch::set(const DocumentReference &ref, CloudMap data, SetOptions options) {
    _state->add(ref, [&] { return detail::Mutation::set(ref.path(), std::move(data), options.merge); });
    return *this;
}

WriteBatch &WriteBatch::create(const DocumentReference &ref, CloudMap data) {
    _state->add(ref, [&] { return detail::Mutation::create(ref.path(), std::move(data)); });
    return *this;
}

WriteBatch &WriteBatch::update(const DocumentReference &ref, const CloudMap &fields) {
    _state->add(ref, [&] { return detail::Mutation::update(ref.path(), fields); });
    return *this;
}

WriteBatch &WriteBatch::updatePaths(const DocumentReference &ref, FieldUpdates fields) {
    _state->add(ref, [&] { return detail::Mutation::update(ref.path(), std::move(fields)); });
    return *this;
}

WriteBatch &WriteBatch::remove(const DocumentReference &ref) {
    _state->add(ref, [&] { return detail::Mutation::remove(ref.path()); });
    return *this;
}

int WriteBatch::size() const { return int(_state->writes.size()); }

QCoro::Task<> WriteBatch::commit() { return commitBatch(_state); }

} // namespace qh::platform::cloud
