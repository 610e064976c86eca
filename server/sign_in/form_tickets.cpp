/*
 * Issues random one-use tokens and keeps the ticket behind each under the token's digest. issue()
 * stores a ticket and take() removes it and hands it back, so a second take() of the same token
 * finds nothing. Both discard expired tickets first, then work on the shared table if pg() gives a
 * connection and on the _tickets hash if not.
 */
#include "server/sign_in/form_tickets.h"

#include "platform/postgres/postgres.h"
#include "platform/postgres/schema.h"
#include "platform/time/clock.h"
#include "server/sign_in/sign_in_secrets.h"

namespace qh::server {

using platform::postgres::Params;

FormTickets::FormTickets(QString store) : _store(std::move(store)) {}
FormTickets::~FormTickets() = default;

// A null result selects the in-memory path. The connection is kept only after the table has been
// created, so a failed attempt is repeated in full on the next call.
platform::postgres::Connection *FormTickets::pg() {
    if (_store.isEmpty()) return nullptr;
    if (!_pg) {
        auto conn = std::make_unique<platform::postgres::Connection>(_store);
        platform::postgres::createSchema(*conn, "CREATE TABLE IF NOT EXISTS sign_in_form_tickets(key TEXT PRIMARY KEY,"
                                                " code_key TEXT NOT NULL, uid TEXT NOT NULL, email TEXT NOT NULL,"
                                                " expires BIGINT NOT NULL)");
        _pg = std::move(conn);
    }
    return _pg.get();
}

void FormTickets::prune() {
    if (auto *conn = pg()) {
        conn->query("DELETE FROM sign_in_form_tickets WHERE expires <= $1", Params::of(std::int64_t(platform::now().micros())));
        return;
    }
    const platform::Timestamp now = platform::now();
    for (auto it = _tickets.begin(); it != _tickets.end();) {
        if (it->expires <= now) it = _tickets.erase(it);
        else ++it;
    }
}

// The caller chooses ticket.expires; nothing here sets or extends it. When space runs out, the
// ticket closest to expiry is discarded, which need not be the one issued first.
QString FormTickets::issue(Ticket ticket) {
    prune();
    if (auto *conn = pg()) {
        // Leaves at most 1999 rows, making room for the new one within MaxLive, 2000.
        conn->query("DELETE FROM sign_in_form_tickets WHERE key IN"
                    " (SELECT key FROM sign_in_form_tickets ORDER BY expires DESC OFFSET $1)",
                    Params::of(MaxLive - 1));
        const QString token = SignInSecrets::randomHex(32);
        conn->query("INSERT INTO sign_in_form_tickets(key, code_key, uid, email, expires) VALUES($1, $2, $3, $4, $5)",
                    Params::of(QString::fromLatin1(SignInSecrets::digestOf(token)), QString::fromLatin1(ticket.codeKey),
                               ticket.uid, ticket.email, std::int64_t(ticket.expires.micros())));
        return token;
    }
    while (_tickets.size() >= MaxLive) {
        auto oldest = _tickets.begin();
        for (auto it = _tickets.begin(); it != _tickets.end(); ++it)
            if (it->expires < oldest->expires) oldest = it;
        _tickets.erase(oldest);
    }
    const QString token = SignInSecrets::randomHex(32);
    _tickets.insert(SignInSecrets::digestOf(token), std::move(ticket));
    return token;
}

// Expiry is not tested in the lookups below, so prune() has to run first.
std::optional<FormTickets::Ticket> FormTickets::take(const QString &token) {
    prune();
    if (token.isEmpty()) return std::nullopt;
    const QByteArray key = SignInSecrets::digestOf(token);
    if (auto *conn = pg()) {
        // The delete returns the row it removed, so when two posts carry the same token only one
        // of them gets the ticket.
        const auto r = conn->query("DELETE FROM sign_in_form_tickets WHERE key = $1 RETURNING code_key, uid, email, expires",
                                   Params::of(QString::fromLatin1(key)));
        if (r.rows() == 0) return std::nullopt;
        // The column numbers follow the order of the RETURNING list, so change both together.
        return Ticket{r.text(0, 0).toLatin1(), r.text(0, 1), r.text(0, 2), platform::Timestamp::fromMicros(r.int64(0, 3))};
    }
    // QHash::take gives a default-constructed Ticket for a missing key, which would look like a
    // real one to the caller.
    if (!_tickets.contains(key)) return std::nullopt;
    return _tickets.take(key);
}

} // namespace qh::server
