#pragma once

namespace qh::platform::postgres {

class Connection;

// Runs the statements that make a store's tables (CREATE … IF NOT EXISTS), one process at a
// time: two servers starting side by side on a new database would otherwise race on the
// catalogue and one of them fail.
void createSchema(Connection &conn, const char *statements);

} // namespace qh::platform::postgres
