#include "server/sign_in/sign_up_quota.h"

#include "platform/time/clock.h"

namespace qh::server {

SignUpQuota::SignUpQuota() : _perAddress(DefaultPerAddress) {
    bool ok = false;
    const int set = qEnvironmentVariableIntValue("QUARNHOLD_SIGN_UPS_PER_HOUR", &ok);
    if (ok && set > 0) _perAddress = set;
}

QString SignUpQuota::keyOf(const QHostAddress &address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) return QHostAddress(v4).toString();
    Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 8; i < 16; ++i) bytes[i] = 0;
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

void SignUpQuota::prune(platform::Timestamp now) {
    const std::int64_t since = now.micros() - std::chrono::duration_cast<std::chrono::microseconds>(Window).count();
    for (auto it = _made.begin(); it != _made.end();) {
        auto &times = it.value();
        while (!times.empty() && times.front().micros() <= since) times.pop_front();
        it = times.empty() ? _made.erase(it) : std::next(it);
    }
}

void SignUpQuota::forgetOldest(const QString &except) {
    auto oldest = _made.end();
    for (auto it = _made.begin(); it != _made.end(); ++it)
        if (it.key() != except && !it->empty() && (oldest == _made.end() || it->back().micros() < oldest->back().micros())) oldest = it;
    if (oldest != _made.end()) _made.erase(oldest);
}

bool SignUpQuota::take(const QHostAddress &address) {
    const platform::Timestamp now = platform::Clock::current().now();
    prune(now);
    const QString key = keyOf(address);
    if (int(_made.value(key).size()) >= _perAddress) return false;
    // Past this many addresses the table forgets the one that signed up longest ago: one who
    // holds many addresses must not shut everyone else out for the hour.
    if (!_made.contains(key) && _made.size() >= MaxAddresses) forgetOldest(key);
    _made[key].push_back(now);
    return true;
}

void SignUpQuota::giveBack(const QHostAddress &address) {
    auto it = _made.find(keyOf(address));
    if (it == _made.end() || it->empty()) return;
    it->pop_back();
    if (it->empty()) _made.erase(it);
}

} // namespace qh::server
