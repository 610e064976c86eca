#pragma once
#include <memory>
#include <qcorotask.h>

#include "platform/cloud/db/document_reference.h"

namespace qh::platform::cloud {

namespace detail { class DbCore; struct BatchState; }

// Up to 500 writes applied atomically: all or none. A refused write (bad value, invalid
// reference, more than 500) fails commit() with "invalid-argument" and nothing is written.
class WriteBatch {
public:
    explicit WriteBatch(std::shared_ptr<detail::DbCore> core);

    WriteBatch &set(const DocumentReference &ref, CloudMap data, SetOptions options = {});
    WriteBatch &create(const DocumentReference &ref, CloudMap data);
    WriteBatch &update(const DocumentReference &ref, const CloudMap &fields);
    WriteBatch &updatePaths(const DocumentReference &ref, FieldUpdates fields);
    WriteBatch &remove(const DocumentReference &ref);
    int size() const;

    // Completes when the server side acknowledged every write. The batch is empty afterwards.
    QCoro::Task<> commit();

private:
    std::shared_ptr<detail::BatchState> _state;
};

} // namespace qh::platform::cloud
