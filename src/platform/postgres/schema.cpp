#include "platform/postgres/schema.h"

#include "platform/postgres/postgres.h"

namespace qh::platform::postgres {

namespace {
// Any fixed number: every store's schema is made under this one lock.
constexpr std::int64_t kSchemaLock = 0x5148736368656d61;  // "QHschema"
} // namespace

void createSchema(Connection &conn, const char *statements) {
    runTransaction(
        conn,
        [&] {
            conn.query("SELECT pg_advisory_xact_lock($1)", Params::of(kSchemaLock));
            conn.exec(statements);
        },
        Transaction::ReadCommitted);
}

} // namespace qh::platform::postgres
