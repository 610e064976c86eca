#include "server/sign_in/form_tickets.h"

#include "platform/time/clock.h"
#include "server/sign_in/sign_in_secrets.h"

namespace qh::server {

void FormTickets::prune() {
    const platform::Timestamp now = platform::now();
    for (auto it = _tickets.begin(); it != _tickets.end();) {
        if (it->expires <= now) it = _tickets.erase(it);
        else ++it;
    }
}

QString FormTickets::issue(Ticket ticket) {
    prune();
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

std::optional<FormTickets::Ticket> FormTickets::take(const QString &token) {
    prune();
    if (token.isEmpty()) return std::nullopt;
    const QByteArray key = SignInSecrets::digestOf(token);
    if (!_tickets.contains(key)) return std::nullopt;
    return _tickets.take(key);
}

} // namespace qh::server
