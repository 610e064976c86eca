#include "server/sign_in/sign_up_quota.h"

#include "platform/time/clock.h"

namespace qh::server {

SignUpQuota::SignUpQuota() : _perAddress(DefaultPerAddress) {
    bool ok = false;
    const int set = qEnvironmentVariableIntValue("QUARNHOLD_SIGN_UPS_PER_HOUR", &ok);
    if (ok && set > 0) _perAddress = set;
}

std::vector<std::pair<QString, int>> SignUpQuota::keysOf(const QHostAddress &address) const {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) return {{QHostAddress(v4).toString(), _perAddress}};
    Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 8; i < 16; ++i) bytes[i] = 0;
    const QString block = QHostAddress(bytes).toString() + QStringLiteral("/64");
    for (int i = 6; i < 8; ++i) bytes[i] = 0;
    return {{block, _perAddress}, {QHostAddress(bytes).toString() + QStringLiteral("/48"), _perAddress * PerSiteFactor}};
}

void SignUpQuota::prune(platform::Timestamp now) {
    const std::int64_t since = now.micros() - std::chrono::duration_cast<std::chrono::microseconds>(Window).count();
    for (auto it = _made.begin(); it != _made.end();) {
        auto &times = it.value();
        while (!times.empty() && times.front().micros() <= since) times.pop_front();
        it = times.empty() ? _made.erase(it) : std::next(it);
    }
}

void SignUpQuota::forgetOldest(const QStringList &except) {
    auto oldest = _made.end();
    for (auto it = _made.begin(); it != _made.end(); ++it)
        if (!except.contains(it.key()) && !it->empty() && (oldest == _made.end() || it->back().micros() < oldest->back().micros())) oldest = it;
    if (oldest != _made.end()) _made.erase(oldest);
}

bool SignUpQuota::take(const QHostAddress &address) {
    const platform::Timestamp now = platform::Clock::current().now();
    prune(now);
    const auto keys = keysOf(address);
    for (const auto &[key, most] : keys)
        if (int(_made.value(key).size()) >= most) return false;
    QStringList mine;
    for (const auto &[key, most] : keys) mine << key;
    for (const auto &[key, most] : keys) {
        // Past this many addresses the table forgets the one that signed up longest ago: one who
        // holds many addresses must not shut everyone else out for the hour.
        if (!_made.contains(key) && _made.size() >= MaxAddresses) forgetOldest(mine);
        _made[key].push_back(now);
    }
    return true;
}

void SignUpQuota::giveBack(const QHostAddress &address) {
    for (const auto &[key, most] : keysOf(address)) {
        auto it = _made.find(key);
        if (it == _made.end() || it->empty()) continue;
        it->pop_back();
        if (it->empty()) _made.erase(it);
    }
}

} // namespace qh::server
