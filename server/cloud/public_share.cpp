/*
 * Keeps a sliding account, per person, of the bytes they wrote that others may read, and works out
 * what they may still write. Stored writes are priced by who can read the document and who made
 * it, then added with their time. Asking what is left also prunes: writes an hour old drop out,
 * and a person with none remaining is forgotten.
 */
#include "server/cloud/public_share.h"

#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/document_owner.h"
#include "server/cloud/access_rules.h"
#include "platform/time/clock.h"
#include "server/http_types.h"
#include "server/server_context.h"

namespace qh::server {

namespace {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

constexpr std::int64_t kMinuteMicros = std::int64_t(60) * 1000 * 1000;
constexpr std::int64_t kHourMicros = 60 * kMinuteMicros;


} // namespace

// Made at first use and kept in the context, so later callers count against the same share.
PublicShare &PublicShare::of(ServerContext &context) {
    if (!context.publicShare) context.publicShare = std::make_shared<PublicShare>();
    return *context.publicShare;
}

qint64 PublicShare::left(const QString &uid) {
    const qint64 whole = std::min(_limits.perHour, _limits.perMinute);
    auto it = _people.find(uid);
    if (it == _people.end()) return whole;
    const std::int64_t now = platform::Clock::current().now().micros();
    Written &mine = it->second;
    // Writes are appended in time order, so pruning can stop at the first one young enough; total
    // must shrink with each to stay their sum.
    while (!mine.writes.empty() && mine.writes.front().first <= now - kHourMicros) {
        mine.total -= mine.writes.front().second;
        mine.writes.pop_front();
    }
    if (mine.writes.empty()) {
        _people.erase(it);
        return whole;
    }
    qint64 minute = 0;
    for (auto w = mine.writes.rbegin(); w != mine.writes.rend() && w->first > now - kMinuteMicros; ++w) minute += w->second;
    // The tighter window decides: with 64 MB an hour and 4 a minute, 62 written this hour and 1 of
    // it this minute leave min(2, 3) = 2. count() enforces no limit, so an overshoot is clamped to
    // 0.
    return std::max<qint64>(std::min(_limits.perHour - mine.total, _limits.perMinute - minute), 0);
}

PublicShare::Cost PublicShare::costOf(const AccessRules &rules, const QString &uid, const QString &path, const CloudMap &after) {
    if (rules.onlyReaderOf(path, after) == uid) return Cost::None;
    // Whose it is, by its owner or its author: one named who is not uid made it.
    QString maker = platform::cloud::ownerOf(after);
    if (const CloudValue *creator = after.find(QStringLiteral("creatorId")); maker.isEmpty() && creator && creator->type() == CloudValue::Type::String)
        maker = creator->toString();
    // A document naming no maker is charged in full, as the person's own is.
    return !maker.isEmpty() && maker != uid ? Cost::Step : Cost::Document;
}

void PublicShare::count(const QString &uid, qint64 bytes) {
    if (uid.isEmpty() || bytes <= 0) return;
    Written &mine = _people[uid];
    mine.writes.emplace_back(platform::Clock::current().now().micros(), bytes);
    mine.total += bytes;
}

void PublicShare::countStored(platform::cloud::detail::DbCore &db, const QString &uid, const QStringList &paths) {
    // Who reads a document is all that is asked of the rules here: no link is judged.
    const AccessRules rules([&db](const QString &path) { return db.adminRead(path); }, nullptr);
    qint64 bytes = 0;
    // A path it deleted costs nothing: its readers are told only that it is gone.
    for (const QString &path : paths)
        if (const auto doc = db.adminRead(path)) switch (costOf(rules, uid, path, doc->data)) {
            case Cost::None: break;
            // A 1000-byte document at a 20-character path costs 1020; as a Step its size would not
            // matter.
            case Cost::Document: bytes += doc->encodedSize + path.size(); break;
            case Cost::Step: bytes += StepBytes + path.size(); break;
            }
    count(uid, bytes);
}

void PublicShare::charge(ServerContext &context, const QString &uid, const QStringList &paths) {
    of(context).countStored(context.adminDb(), uid, paths);
}

void PublicShare::forgetIdle() {
    for (auto it = _people.begin(); it != _people.end();) {
        // The uid is copied and the iterator moved on first, because pruning may erase this entry.
        const QString uid = (it++)->first;
        used(uid);
    }
}

QString PublicShare::refusal() {
    return QStringLiteral("This account has written its share of what others read for now; try again later.");
}

QString PublicShare::tooLarge() {
    return QStringLiteral("This write is larger than an account may write for others to read at once; write it in smaller parts.");
}

std::optional<Reply> PublicShare::refusalFor(const QString &uid) {
    if (!used(uid)) return std::nullopt;
    return Reply::detail(429, refusal());
}

} // namespace qh::server
