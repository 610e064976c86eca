/*
 * Carries out the operations of a document's address by handing them to the shared DbCore. Reads
 * run in getDocument, which waits for the state the chosen source needs before it reads. Each kind
 * of write passes a lambda that builds its Mutation to write, which submits it and waits for its
 * completion. A bad path is found in the constructor, kept as text, and becomes an exception only
 * inside the task.
 */
#include "platform/cloud/db/document_reference.h"

#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/resource_path.h"

namespace qh::platform::cloud {

using detail::DbCore;
using detail::Mutation;
using detail::OpKind;

namespace {

CloudException invalidArgument(const QString &message) {
    return CloudException(CloudService::Database, codes::InvalidArgument, message);
}

// The core is checked first, so a default-made reference fails with FailedPrecondition, and one
// with a core but a bad path with InvalidArgument.
void checkUsable(const std::shared_ptr<DbCore> &core, const QString &error) {
    if (!core) throw CloudException(CloudService::Database, codes::FailedPrecondition, QStringLiteral("No database behind this reference"));
    if (!error.isEmpty()) throw invalidArgument(error);
}

// Parameters by value: the reference that started the call may be gone when it resumes.
QCoro::Task<DocumentSnapshot> getDocument(std::shared_ptr<DbCore> core, QString path, QString error, Source source) {
    // Thrown inside the coroutine body, a refusal is stored in the task and surfaces when the task
    // is awaited, not at the call.
    checkUsable(core, error);
    core->ensureOpen();
    if (source != Source::Cache) co_await core->untilCurrent()->wait();
    if (source != Source::Cache && core->isOnline() && core->readDelay().count() > 0)
        co_await Clock::current().sleep(core->readDelay());
    // A remote server read waits until the server has sent everything, then reads the cache.
    if (source == Source::Server && core->isRemote() && core->isOnline()) co_await core->syncBarrier()->wait();
    // Read only after every wait above, so the snapshot shows the store as it is then and not as
    // it was at the call.
    const DbCore::DocRead r = core->readDocument(path, source);
    co_return DocumentSnapshot(core, path, r.doc, r.metadata);
}

// Builds the write inside the coroutine, so that a refused value fails the task.
template <typename Build>
QCoro::Task<> write(std::shared_ptr<DbCore> core, QString error, OpKind kind, Build build) {
    checkUsable(core, error);
    // A single write goes in as a batch of one. The completion is a local, so the coroutine's
    // frame holds it until the wait is over.
    auto completion = core->submit({build()}, kind);
    co_await completion->wait();
}

} // namespace

DocumentReference::DocumentReference(std::shared_ptr<DbCore> core, QString path, QString error)
    : _core(std::move(core)), _path(std::move(path)), _error(std::move(error)) {
    // An error handed in is kept and the path is not checked again, so a reference made from an
    // invalid one reports the first cause.
    if (_error.isEmpty()) _error = detail::ResourcePath::checkDocumentPath(_path);
}

QString DocumentReference::id() const { return detail::lastSegment(_path); }

CollectionReference DocumentReference::parent() const {
    return CollectionReference(_core, detail::parentOf(_path), _error);
}

// "users/u1" with "posts" gives "users/u1/posts". This reference's error goes along, so a
// collection under an invalid document is invalid too.
CollectionReference DocumentReference::collection(const QString &relativePath) const {
    return CollectionReference(_core, _path + QLatin1Char('/') + relativePath, _error);
}

QCoro::Task<DocumentSnapshot> DocumentReference::get(Source source) const { return getDocument(_core, _path, _error, source); }

QCoro::Task<> DocumentReference::set(CloudMap data, SetOptions options) const {
    // The lambda is mutable so that it can move the data out into the Mutation; that leaves it
    // empty, so it may be run only once.
    return write(_core, _error, OpKind::Set, [path = _path, data = std::move(data), merge = options.merge]() mutable {
        return Mutation::set(path, std::move(data), merge);
    });
}

QCoro::Task<> DocumentReference::create(CloudMap data) const {
    return write(_core, _error, OpKind::Set,
                 [path = _path, data = std::move(data)]() mutable { return Mutation::create(path, std::move(data)); });
}

QCoro::Task<> DocumentReference::update(CloudMap fields) const {
    return write(_core, _error, OpKind::Update, [path = _path, fields = std::move(fields)] { return Mutation::update(path, fields); });
}

QCoro::Task<> DocumentReference::updatePaths(FieldUpdates fields) const {
    return write(_core, _error, OpKind::Update,
                 [path = _path, fields = std::move(fields)]() mutable { return Mutation::update(path, std::move(fields)); });
}

QCoro::Task<> DocumentReference::remove() const {
    return write(_core, _error, OpKind::Delete, [path = _path] { return Mutation::remove(path); });
}

QCoro::Task<> DocumentReference::updateAsRemoval(CloudMap fields) const {
    return write(_core, _error, OpKind::Update, [path = _path, fields = std::move(fields)] {
        Mutation m = Mutation::update(path, fields);
        // The kind stays Update; only this flag on the mutation tells it from a plain update.
        m.removal = true;
        return m;
    });
}

Subscription DocumentReference::onSnapshot(DocumentCallback onNext, ErrorCallback onError, ListenOptions options) const {
    // Without a core there is nothing to deliver an error through, so the listener hears nothing
    // and the subscription is empty.
    if (!_core) return {};
    // An invalid path reaches the listener as its error, from the event loop.
    return _core->subscription(_core->listenDocument(_path, std::move(onNext), std::move(onError), options));
}

} // namespace qh::platform::cloud
