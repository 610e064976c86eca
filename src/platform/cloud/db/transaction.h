#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include <type_traits>

#include "platform/cloud/db/document_reference.h"

namespace qh::platform::cloud {

namespace detail {
class DbCore;
struct TransactionAttempt;
}

// One attempt of a transaction handler. Reads go to the server and must all come before
// the first write; writes are applied together at commit, and the whole handler runs again
// when a document it read has changed by then.
class Transaction {
public:
    explicit Transaction(std::shared_ptr<detail::TransactionAttempt> attempt) : _a(std::move(attempt)) {}

    QCoro::Task<DocumentSnapshot> get(const DocumentReference &ref);
    Transaction &set(const DocumentReference &ref, CloudMap data, SetOptions options = {});
    Transaction &create(const DocumentReference &ref, CloudMap data);
    Transaction &update(const DocumentReference &ref, const CloudMap &fields);
    Transaction &updatePaths(const DocumentReference &ref, FieldUpdates fields);
    Transaction &remove(const DocumentReference &ref);

private:
    std::shared_ptr<detail::TransactionAttempt> _a;
};

namespace detail {

QCoro::Task<> runTransaction(std::shared_ptr<DbCore> core, std::function<QCoro::Task<>(Transaction &)> handler,
                             TransactionOptions options);

template <typename T, typename F>
QCoro::Task<T> runTypedTransaction(std::shared_ptr<DbCore> core, F handler, TransactionOptions options) {
    auto result = std::make_shared<std::optional<T>>();
    // The wrapper lives in the transaction's state until its last attempt has finished. It is
    // built and started outside the co_await: g++ 12 destroys a capturing temporary there twice.
    std::function<QCoro::Task<>(Transaction &)> wrapper =
        [handler = std::move(handler), result](Transaction &t) mutable -> QCoro::Task<> {
        QCoro::Task<T> attempt = handler(t);
        *result = co_await std::move(attempt);
    };
    QCoro::Task<> run = runTransaction(std::move(core), std::move(wrapper), options);
    co_await std::move(run);
    co_return std::move(**result);
}

} // namespace detail
} // namespace qh::platform::cloud
