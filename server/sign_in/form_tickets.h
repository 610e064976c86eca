#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include "platform/time/timestamp.h"

namespace qh::platform::postgres { class Connection; }

namespace qh::server {

// The CSRF tokens of the sign-in page. Each page load gets a fresh random token that names
// what the form may do next: enter credentials for one device code, or allow that code for
// the person who just signed in. A token is good for one post; the answer carries the next.
// Kept in memory, or in the PostgreSQL database the server's processes share, so that the
// page's next post may reach any of them.
class FormTickets {
public:
    // `store` a postgresql:// URI: kept there. Empty: in memory.
    explicit FormTickets(QString store = {});
    ~FormTickets();

    struct Ticket {
        QByteArray codeKey;  // DeviceCodes::keyOf
        // Set once the person's password was checked: the form then only allows or cancels.
        QString uid;
        QString email;
        platform::Timestamp expires;
    };
    static constexpr int MaxLive = 2000;

    // A token for the ticket; only its digest is kept.
    QString issue(Ticket ticket);
    // The ticket of a live token, which is used up by this call; nullopt for a missing, wrong,
    // used or expired one.
    std::optional<Ticket> take(const QString &token);

    // Opens its connection to the shared store now (at the server's start); throws
    // platform::postgres::Error when it cannot. Nothing on SQLite.
    void open() { pg(); }

private:
    void prune();
    platform::postgres::Connection *pg();
    QHash<QByteArray, Ticket> _tickets;
    QString _store;
    std::unique_ptr<platform::postgres::Connection> _pg;
};

} // namespace qh::server
