/*
 * Counts new accounts per address block and for the whole server over a sliding window held in
 * memory. A request for a place first drops the sign-ups whose time has run out, then tests the
 * limits of the address and of the server, and records something only when all of them hold. A
 * queue keeps the sign-ups oldest first, and a hash keeps how many of them each key made. The two
 * must stay in step, so an entry's keys are uncounted before it leaves the queue.
 */
#include "server/sign_in/sign_up_quota.h"

#include <algorithm>

#include "platform/time/clock.h"

namespace qh::server {

namespace {

int setting(const char *name, int fallback) {
    bool ok = false;
    const int set = qEnvironmentVariableIntValue(name, &ok);
    // Zero, a negative number or text that is no number all fall back, so a bad setting cannot
    // close sign-up altogether.
    return ok && set > 0 ? set : fallback;
}

} // namespace

SignUpQuota::SignUpQuota()
    : SignUpQuota(setting("QUARNHOLD_SIGN_UPS_PER_HOUR", DefaultPerAddress), setting("QUARNHOLD_SERVER_SIGN_UPS_PER_HOUR", DefaultPerServer)) {}

SignUpQuota::SignUpQuota(int perAddress, int perServer)
    : _perAddress(std::max(perAddress, 1)), _perServer(std::clamp(perServer, 1, MostPerServer)) {}

std::vector<std::pair<QString, int>> SignUpQuota::keysOf(const QHostAddress &address) const {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    // A v4 address written in its v6-mapped form converts too, so both forms share one count.
    if (isV4) return {{QHostAddress(v4).toString(), _perAddress}};
    Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 8; i < 16; ++i) bytes[i] = 0;
    const QString block = QHostAddress(bytes).toString() + QStringLiteral("/64");
    for (int i = 6; i < 8; ++i) bytes[i] = 0;
    // With the default of 20 per address, the /48 may make 80: four full /64s use it up, and a
    // fifth is refused.
    return {{block, _perAddress}, {QHostAddress(bytes).toString() + QStringLiteral("/48"), _perAddress * PerSiteFactor}};
}

void SignUpQuota::forget(const Made &made) {
    // A key that falls to zero is erased, so the hash holds no addresses without a counted
    // sign-up.
    for (const QString &key : made.keys)
        if (auto it = _counts.find(key); it != _counts.end() && --it.value() <= 0) _counts.erase(it);
}

void SignUpQuota::prune(platform::Timestamp now) {
    const std::int64_t since = now.micros() - std::chrono::duration_cast<std::chrono::microseconds>(Window).count();
    // The oldest is in front, so the loop can stop at the first one still inside the window; one
    // exactly an hour old is dropped.
    while (!_made.empty() && _made.front().at.micros() <= since) {
        forget(_made.front());
        _made.pop_front();
    }
}

SignUpQuota::Answer SignUpQuota::take(const QHostAddress &address) {
    const platform::Timestamp now = platform::Clock::current().now();
    prune(now);
    const auto keys = keysOf(address);
    for (const auto &[key, most] : keys)
        if (_counts.value(key) >= most) return Answer::AddressFull;
    if (int(_made.size()) >= _perServer) return Answer::ServerFull;
    Made made{now, {}};
    for (const auto &[key, most] : keys) {
        ++_counts[key];
        made.keys.push_back(key);
    }
    _made.push_back(std::move(made));
    return Answer::Taken;
}

void SignUpQuota::giveBack(const QHostAddress &address) {
    std::vector<QString> keys;
    for (const auto &[key, most] : keysOf(address)) keys.push_back(key);
    // The address's latest place: the failed sign-up took it a moment ago.
    for (auto it = _made.rbegin(); it != _made.rend(); ++it)
        if (it->keys == keys) {
            forget(*it);
            // A reverse iterator's base() points one element further on, so stepping once first
            // makes it name the entry just found.
            _made.erase(std::next(it).base());
            return;
        }
}

QString SignUpQuota::refusal(Answer answer) {
    if (answer == Answer::ServerFull)
        return QStringLiteral("This server has made as many new accounts as it takes in an hour. Try again later.");
    return QStringLiteral("Too many accounts were made from this address lately. Try again later.");
}

} // namespace qh::server
