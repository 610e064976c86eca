#include "server/sign_in/device_codes.h"

#include "platform/time/clock.h"
#include "server/sign_in/sign_in_secrets.h"

namespace qh::server {

QByteArray DeviceCodes::keyOf(const QString &code) { return SignInSecrets::digestOf(code); }

QString DeviceCodes::create() {
    prune();
    while (_entries.size() >= MaxLive) {
        auto oldest = _entries.begin();
        for (auto it = _entries.begin(); it != _entries.end(); ++it)
            if (it->expires < oldest->expires) oldest = it;
        _entries.erase(oldest);
    }
    const QString code = SignInSecrets::randomHex(32);
    const auto lifetime = std::chrono::duration_cast<std::chrono::microseconds>(Lifetime).count();
    _entries.insert(keyOf(code), Entry{platform::Timestamp::fromMicros(platform::now().micros() + lifetime), {}});
    return code;
}

void DeviceCodes::prune() {
    const platform::Timestamp now = platform::now();
    for (auto it = _entries.begin(); it != _entries.end();) {
        if (it->expires <= now) it = _entries.erase(it);
        else ++it;
    }
}

DeviceCodes::State DeviceCodes::state(const QByteArray &key) {
    prune();
    const auto it = _entries.constFind(key);
    if (it == _entries.constEnd()) return State::Unknown;
    return it->uid.isEmpty() ? State::Pending : State::Authorized;
}

bool DeviceCodes::authorize(const QByteArray &key, const QString &uid) {
    if (uid.isEmpty() || state(key) != State::Pending) return false;
    _entries[key].uid = uid;
    return true;
}

std::optional<QString> DeviceCodes::takeAuthorized(const QByteArray &key) {
    if (state(key) != State::Authorized) return std::nullopt;
    return _entries.take(key).uid;
}

void DeviceCodes::drop(const QByteArray &key) { _entries.remove(key); }

int DeviceCodes::liveCount() {
    prune();
    return int(_entries.size());
}

} // namespace qh::server
