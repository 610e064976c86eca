#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>
#include "platform/time/timestamp.h"

namespace qh::server {

// The CSRF tokens of the sign-in page. Each page load gets a fresh random token that names
// what the form may do next: enter credentials for one device code, or allow that code for
// the person who just signed in. A token is good for one post; the answer carries the next.
class FormTickets {
public:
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

private:
    void prune();
    QHash<QByteArray, Ticket> _tickets;
};

} // namespace qh::server
