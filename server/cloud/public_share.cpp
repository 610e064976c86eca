#include "server/cloud/public_share.h"

#include "platform/cloud/db/db_core.h"
#include "platform/time/clock.h"
#include "server/http_types.h"
#include "server/server_context.h"

namespace qh::server {

namespace {

constexpr std::int64_t kMinuteMicros = std::int64_t(60) * 1000 * 1000;
constexpr std::int64_t kHourMicros = 60 * kMinuteMicros;

// A person's own tree, read by them alone.
bool ownTree(const QString &uid, const QString &path) {
    return path.startsWith(QLatin1String("users/")) && path.section(u'/', 1, 1) == uid;
}

} // namespace

PublicShare &PublicShare::of(ServerContext &context) {
    if (!context.publicShare) context.publicShare = std::make_shared<PublicShare>();
    return *context.publicShare;
}

bool PublicShare::used(const QString &uid) {
    auto it = _people.find(uid);
    if (it == _people.end()) return false;
    const std::int64_t now = platform::Clock::current().now().micros();
    Written &mine = it->second;
    while (!mine.writes.empty() && mine.writes.front().first <= now - kHourMicros) {
        mine.total -= mine.writes.front().second;
        mine.writes.pop_front();
    }
    if (mine.writes.empty()) {
        _people.erase(it);
        return false;
    }
    if (mine.total >= _limits.perHour) return true;
    qint64 minute = 0;
    for (auto w = mine.writes.rbegin(); w != mine.writes.rend() && w->first > now - kMinuteMicros; ++w) minute += w->second;
    return minute >= _limits.perMinute;
}

void PublicShare::count(const QString &uid, qint64 bytes) {
    if (uid.isEmpty() || bytes <= 0) return;
    Written &mine = _people[uid];
    mine.writes.emplace_back(platform::Clock::current().now().micros(), bytes);
    mine.total += bytes;
}

void PublicShare::countStored(platform::cloud::detail::DbCore &db, const QString &uid, const QStringList &paths) {
    qint64 bytes = 0;
    for (const QString &path : paths) {
        if (ownTree(uid, path)) continue;
        if (const auto doc = db.adminRead(path)) bytes += doc->encodedSize + path.size();
    }
    count(uid, bytes);
}

void PublicShare::charge(ServerContext &context, const QString &uid, const QStringList &paths) {
    of(context).countStored(context.adminDb(), uid, paths);
}

void PublicShare::forgetIdle() {
    for (auto it = _people.begin(); it != _people.end();) {
        const QString uid = (it++)->first;
        used(uid);
    }
}

QString PublicShare::refusal() {
    return QStringLiteral("This account has written its share of what others read for now; try again later.");
}

std::optional<Reply> PublicShare::refusalFor(const QString &uid) {
    if (!used(uid)) return std::nullopt;
    return Reply::detail(429, refusal());
}

} // namespace qh::server
