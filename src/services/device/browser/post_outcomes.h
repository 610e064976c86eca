#pragma once
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/async/serial_chain.h"
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh {

// Keeps a post from going out twice: the posted ledger (posts known to be live, by draft and
// platform) and the pending outcomes (attempts that ended unclearly), both small files under
// the product folder's "social-post". Every read-modify-write of either file is one unit on
// one serial queue, written atomically; a file that cannot be parsed is kept aside, never
// overwritten. One per process (a permanent registry entry), whose account check is the posting
// browser's check routines; tests make their own.
class PostOutcomes {
public:
    PostOutcomes() = default;
    static PostOutcomes &instance();

    // What the account check saw: whether the account could be looked at, and the post there.
    struct Check {
        bool checked = false;
        std::optional<QString> url;
    };
    // The account check, from `since` on. Unset: the account cannot be looked at.
    std::function<QCoro::Task<Check>(Json arguments, platform::Timestamp since)> findPosted;

    static QString platformName(const QString &key);
    // The platform key, with "_story" for a story.
    static QString routineKeyOf(const Json &arguments);
    static QString keyOf(const Json &arguments);

    // One posting attempt through the posting browser: an unclear end is marked and looked for
    // on the account before it is answered.
    QCoro::Task<Json> attempt(Json arguments, std::function<void(const Json &)> onProgress);

    // ---- the posted ledger
    QCoro::Task<> recordPosted(QString draftId, QString routineKey, QString url);
    QCoro::Task<std::optional<QString>> postedBefore(QString draftId, QString routineKey);

    // ---- the pending outcomes
    QCoro::Task<> markUnclear(Json arguments, platform::Timestamp since, Json result);
    struct Pending {
        platform::Timestamp at;
        platform::Timestamp since;
    };
    QCoro::Task<std::optional<Pending>> _pending(Json arguments);
    QCoro::Task<> _clear(Json arguments);

    // None when the post may go ahead, else the map to answer with in its place.
    QCoro::Task<std::optional<Json>> guard(Json arguments, bool confirmedNotPosted = false);

    static QString ledgerPath();
    static QString pendingPath();

private:
    QCoro::Task<> _recordPosted(QString draftId, QString routineKey, QString url);
    QCoro::Task<std::optional<QString>> _postedBefore(QString draftId, QString routineKey);
    QCoro::Task<> _markUnclear(Json arguments, platform::Timestamp since, Json result);
    QCoro::Task<std::optional<Pending>> _readPending(Json arguments);
    QCoro::Task<> _clearNow(Json arguments);

    platform::SerialChain _fileChain;
};

} // namespace qh
