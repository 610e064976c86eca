/*
 * Turns the approval documents into live lists of cards for the views. pending() and ofThread()
 * each keep one query per person, or per person and thread, in a SharedStream; pendingFor() and
 * forThreadView() filter or merge what these deliver. Each snapshot of the open cards also passes
 * through _retireAbandoned(), which marks the old ones expired. _sharedOn records which database a
 * stream was built on, so that it is rebuilt after a change. Ages are counted from createdAt, and
 * a card without that stamp counts as new.
 */
#include <QCoreApplication>
#include <algorithm>

#include "base/cloud/app_cloud.h"
#include "base/streams/shared_stream.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/time/clock.h"
#include "services/device/browser/browser_approval_service.h"
#include "services/device/channel/device_presence.h"

namespace qh {

namespace {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using Cards = BrowserApprovalService::Cards;

// All four limits are in milliseconds. This one, 10 minutes, hides a card from the open lists. It
// must stay below the two retiring limits, or a card could be expired while it is still shown.
constexpr qint64 kLiveMs = 600'000;
// For 2 minutes a card without a conversation can count as part of the turn that runs on this
// computer.
constexpr qint64 kRaisedWithinMs = 120'000;
// 30 minutes for a card this computer raised, and below it 24 hours for any other.
constexpr qint64 kOwnCardLimitMs = 1'800'000;
constexpr qint64 kAnyCardLimitMs = 86'400'000;

std::optional<QString> signedInUid() {
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    // The database is checked as well, so callers may use AppCloud::db() without a check of their
    // own once they have a uid.
    if (!AppCloud::db() || !auth || !auth->currentUser()) return std::nullopt;
    return auth->currentUser()->uid;
}

QString approvalsPath(const QString &uid) { return QStringLiteral("users/") + uid + QStringLiteral("/browser_approvals"); }

std::optional<platform::Timestamp> stampOf(const CloudMap &card) {
    const CloudValue *created = card.find(QStringLiteral("createdAt"));
    // A missing stamp gives nullopt rather than time zero, so that a card the server has not
    // stamped yet is not taken for a very old one.
    if (!created || created->type() != CloudValue::Type::Timestamp) return std::nullopt;
    return created->toTimestamp();
}

QString textIn(const CloudMap &card, const char *key) {
    const CloudValue *v = card.find(QString::fromLatin1(key));
    return v && v->type() == CloudValue::Type::String ? v->toString() : QString();
}

CloudMap withId(const platform::cloud::DocumentSnapshot &doc) {
    CloudMap card = doc.data();
    // mergeApprovals() and the sorting read the id from the card itself, so a document has to pass
    // through here before its card is merged or sorted.
    card.insert(QStringLiteral("id"), doc.id());
    return card;
}

// Hands one empty list to a listener of a stream that has nothing to read.
platform::Subscription oneEmptyList(BrowserApprovalService::CardsFn onCards) {
    // The list is queued, so the caller already holds its subscription when it arrives. Cancelling
    // before then clears this flag and the listener hears nothing.
    auto live = std::make_shared<bool>(true);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [live, onCards] {
            if (*live && onCards) onCards({});
        },
        Qt::QueuedConnection);
    return platform::Subscription([live] { *live = false; });
}

} // namespace

qint64 BrowserApprovalService::_createdMs(const CloudMap &card) {
    const auto stamp = stampOf(card);
    // Whole milliseconds, the rest cut off: 1,500,999 µs gives 1500. As 0 also stands for "no
    // stamp", code that must tell the two apart asks stampOf().
    return stamp ? stamp->micros() / 1000 : 0;
}

bool BrowserApprovalService::_isLive(const CloudMap &card) {
    const auto stamp = stampOf(card);
    // The limit itself is already too old: 599,999 ms is live, 600,000 ms is not. A stamp ahead of
    // this computer's clock gives a negative age and counts as live.
    return !stamp || (platform::now().micros() - stamp->micros()) / 1000 < kLiveMs;
}

bool BrowserApprovalService::_raisedWithin(const CloudMap &card) {
    const auto stamp = stampOf(card);
    return !stamp || (platform::now().micros() - stamp->micros()) / 1000 < kRaisedWithinMs;
}

// Decides in order, the first rule that applies winning: the card's own conversation, then the
// signs that a card without one is not from a turn here, and last its age.
bool BrowserApprovalService::belongsToThread(const CloudMap &card, const QString &threadId, bool liveTurnHere) {
    const QString conversation = textIn(card, "conversationId").trimmed();
    // A card that names a conversation is settled here; its age, its raiser and liveTurnHere play
    // no part. A blank threadId gets none of these cards.
    if (!conversation.isEmpty()) return !threadId.trimmed().isEmpty() && sameThread(conversation, threadId);
    const CloudValue *attended = card.find(QStringLiteral("attended"));
    // Only an explicit false rules the card out; one without the field goes on to the next checks.
    if (attended && attended->type() == CloudValue::Type::Bool && !attended->toBool()) return false;
    const CloudValue *requester = card.find(QStringLiteral("requester"));
    // An empty requester map counts as no requester.
    if (requester && requester->isMap() && !requester->toMap().isEmpty()) return false;
    // A loose card is the live turn's only on the computer that raised it: a turn running here
    // must not take a card another of the person's computers raised in the same minutes.
    const QString raisedBy = textIn(card, "raisedBy").trimmed();
    if (!raisedBy.isEmpty() && raisedBy != DevicePresence::instance().id().trimmed()) return false;
    // With a turn running here, a loose card 90 s old belongs to the thread, and at 120 s it no
    // longer does.
    return liveTurnHere && _raisedWithin(card);
}

// With first = [1, 2] and second = [2, 3], cards 1, 2 and 3 come out once each, and 2 has the
// contents it has in second.
Cards BrowserApprovalService::mergeApprovals(const Cards &first, const Cards &second) {
    QList<QString> order;
    QHash<QString, CloudMap> byId;
    for (const Cards *list : {&first, &second})
        for (const CloudMap &card : *list) {
            const QString id = card.value(QStringLiteral("id")).toString();
            if (!byId.contains(id)) order.append(id);
            // The insert replaces an earlier card with the same id, so the order of the two lists
            // in the loop is what makes the second win.
            byId.insert(id, card);
        }
    Cards merged;
    for (const QString &id : order) merged.append(byId.value(id));
    // A card not yet stamped is the newest there is.
    const auto when = [](const CloudMap &c) {
        // _createdMs() gives 0 for such a card, which would put it first; the largest value puts
        // it last.
        return stampOf(c) ? _createdMs(c) : std::numeric_limits<qint64>::max();
    };
    std::stable_sort(merged.begin(), merged.end(), [&when](const CloudMap &a, const CloudMap &b) {
        const qint64 ta = when(a), tb = when(b);
        if (ta != tb) return ta < tb;
        // Equal times fall back on the id, so cards do not change places from one delivery to the
        // next.
        return a.value(QStringLiteral("id")).toString() < b.value(QStringLiteral("id")).toString();
    });
    return merged;
}

// Runs on each snapshot of the pending cards and expires those past their limit. Nothing here is
// on a timer: a card that grows old waits for the next snapshot.
void BrowserApprovalService::_retireAbandoned(const std::vector<platform::cloud::DocumentSnapshot> &docs) {
    const QString here = DevicePresence::instance().id().trimmed();
    const qint64 nowMs = platform::now().micros() / 1000;
    for (const platform::cloud::DocumentSnapshot &doc : docs) {
        const auto stamp = stampOf(doc.data());
        // Without a stamp there is no age to judge, so the card waits for a later snapshot.
        if (!stamp) continue;
        const bool mine = !here.isEmpty() && textIn(doc.data(), "raisedBy").trimmed() == here;
        // A card 45 minutes old (2,700,000 ms) is expired if this computer raised it and left
        // alone if another did, until it reaches 24 hours. Without a device id here the longer
        // limit holds for all of them.
        if (nowMs - stamp->micros() / 1000 < (mine ? kOwnCardLimitMs : kAnyCardLimitMs)) continue;
        const platform::cloud::DocumentReference ref = doc.reference();
        // More snapshots can arrive while the update is on its way; the path keeps them from
        // starting a second one. It holds the uid too, so equal card ids of two people do not
        // clash.
        if (_retiring.contains(ref.path())) continue;
        _retiring.insert(ref.path());
        // The lambda takes its values as parameters and captures nothing. Parameters are copied
        // into the coroutine's frame, while captures would live in the lambda object, which is
        // gone after this pass of the loop though the update may still be waiting.
        auto retire = [](BrowserApprovalService *self, platform::cloud::DocumentReference ref) -> QCoro::Task<> {
            try {
                auto updating = ref.update(CloudMap{{QStringLiteral("status"), QStringLiteral("expired")},
                                                    {QStringLiteral("expiredAt"), CloudValue::serverTimestamp()}});
                co_await std::move(updating);
            } catch (const std::exception &) {
                // A later snapshot tries again.
                self->_retiring.remove(ref.path());
            }
        };
        platform::fireAndForget(retire(this, ref), QStringLiteral("[approvals] retire"));
    }
}

platform::Subscription BrowserApprovalService::pending(CardsFn onCards, ErrorFn onError) {
    const std::optional<QString> uid = signedInUid();
    if (!uid) return oneEmptyList(std::move(onCards));
    const platform::cloud::Query query = AppCloud::db()->collection(approvalsPath(*uid))
                                             .where(QStringLiteral("status"), platform::cloud::QueryOp::Equal,
                                                    CloudValue(QStringLiteral("pending_approval")));
    // Taken by reference, so that the assignment below puts the new stream into the table.
    std::shared_ptr<SharedStream<Cards>> &shared = _pendingShared[*uid];
    // Built on first use and again when the database has changed; otherwise a new listener joins
    // the stream that is there.
    if (!shared || _sharedOn.value(shared.get()) != query.core().get()) {
        // Drops the old stream's record while its address is still known. A stale entry could
        // otherwise be matched by a later stream at the same address.
        _sharedOn.remove(shared.get());
        shared = std::make_shared<SharedStream<Cards>>([this, query](StreamSink<Cards> sink) {
            return query.onSnapshot(
                [this, sink](const platform::cloud::QuerySnapshot &snap) {
                    // Gets the unfiltered documents: the cards to retire are older than 10
                    // minutes, and the filter below drops just those.
                    _retireAbandoned(snap.docs());
                    Cards open;
                    for (const auto &doc : snap.docs())
                        if (CloudMap card = withId(doc); _isLive(card)) open.append(std::move(card));
                    std::stable_sort(open.begin(), open.end(), [](const CloudMap &a, const CloudMap &b) {
                        const qint64 ta = _createdMs(a), tb = _createdMs(b);
                        if (ta != tb) return ta < tb;
                        return a.value(QStringLiteral("id")).toString() < b.value(QStringLiteral("id")).toString();
                    });
                    if (sink.data) sink.data(open);
                },
                [sink](const platform::cloud::CloudException &e) {
                    if (sink.error) sink.error(std::make_exception_ptr(e));
                });
        });
        _sharedOn.insert(shared.get(), query.core().get());
    }
    // Each view filters again: a card goes stale while the list stands still.
    return shared->listen(
        [onCards](const Cards &cards) {
            Cards live;
            for (const CloudMap &c : cards)
                if (_isLive(c)) live.append(c);
            if (onCards) onCards(live);
        },
        std::move(onError));
}

// Filters what pending() delivers, so several threads on screen share the person's one query. A
// loose card's age is judged when a list arrives, not in between.
platform::Subscription BrowserApprovalService::pendingFor(QString threadId, CardsFn onCards, bool liveTurnHere,
                                                          ErrorFn onError) {
    return pending(
        [threadId, liveTurnHere, onCards](const Cards &cards) {
            Cards mine;
            for (const CloudMap &c : cards)
                if (belongsToThread(c, threadId, liveTurnHere)) mine.append(c);
            if (onCards) onCards(mine);
        },
        std::move(onError));
}

platform::Subscription BrowserApprovalService::ofThread(QString threadId, CardsFn onCards, ErrorFn onError) {
    const std::optional<QString> uid = signedInUid();
    QString thread = threadId.trimmed();
    if (!uid || thread.isEmpty()) return oneEmptyList(std::move(onCards));
    // 9 is the length of "c_legacy_". With it removed, "c_legacy_42" and "42" use the same stream
    // under "uid/42".
    if (thread.startsWith(QLatin1String("c_legacy_"))) thread = thread.mid(9);
    // Cards may be stored under either form of the id, so the query asks for both.
    const platform::cloud::Query query =
        AppCloud::db()->collection(approvalsPath(*uid))
            .where(QStringLiteral("conversationId"), platform::cloud::QueryOp::In,
                   CloudValue(platform::cloud::CloudArray{CloudValue(thread), CloudValue(QStringLiteral("c_legacy_") + thread)}));
    std::shared_ptr<SharedStream<Cards>> &shared = _threadShared[*uid + u'/' + thread];
    if (!shared || _sharedOn.value(shared.get()) != query.core().get()) {
        _sharedOn.remove(shared.get());
        // Neither age nor status is checked here, so answered and expired cards stay in the list,
        // and nothing is retired.
        shared = std::make_shared<SharedStream<Cards>>([query](StreamSink<Cards> sink) {
            return query.onSnapshot(
                [sink](const platform::cloud::QuerySnapshot &snap) {
                    Cards cards;
                    for (const auto &doc : snap.docs()) cards.append(withId(doc));
                    if (sink.data) sink.data(cards);
                },
                [sink](const platform::cloud::CloudException &e) {
                    if (sink.error) sink.error(std::make_exception_ptr(e));
                });
        });
        _sharedOn.insert(shared.get(), query.core().get());
    }
    return shared->listen(std::move(onCards), std::move(onError));
}

platform::Subscription BrowserApprovalService::card(QString cardId, CardFn onCard) {
    const std::optional<QString> uid = signedInUid();
    const QString id = cardId.trimmed();
    // A slash would make the id a longer path instead of one document's name. In these cases the
    // subscription is empty and onCard is not called.
    if (!uid || id.isEmpty() || id.contains(u'/')) return platform::Subscription();
    const platform::cloud::DocumentReference ref = AppCloud::db()->collection(approvalsPath(*uid)).doc(id);
    // Not shared: each call opens its own listener. Errors are dropped, so a view keeps the last
    // card it was given.
    return ref.onSnapshot(
        [onCard](const platform::cloud::DocumentSnapshot &snap) {
            if (!onCard) return;
            if (snap.exists()) onCard(withId(snap));
            else onCard(std::nullopt);
        },
        [](const platform::cloud::CloudException &) {});
}

platform::Subscription BrowserApprovalService::forThreadView(QString threadId, CardsFn onCards, ErrorFn onError) {
    // Without a thread there is nothing to merge, so the open cards are passed on alone.
    if (threadId.trimmed().isEmpty()) return pending(std::move(onCards), std::move(onError));
    struct Latest {
        Cards open;
        Cards thread;
    };
    // Holds the last list from each side, since they arrive separately. The first one to come is
    // shown with the other still empty, so a view has to accept a partial list at the start.
    auto latest = std::make_shared<Latest>();
    auto openSub = std::make_shared<platform::Subscription>(pending(
        [latest, onCards](const Cards &cards) {
            latest->open = cards;
            // The open cards of other threads are in this list too. The thread's list goes second
            // and wins: a card it knows as approved shows that way even if the open list still has
            // it as pending.
            if (onCards) onCards(mergeApprovals(latest->open, latest->thread));
        },
        onError));
    auto threadSub = std::make_shared<platform::Subscription>(ofThread(
        threadId.trimmed(),
        [latest, onCards](const Cards &cards) {
            latest->thread = cards;
            if (onCards) onCards(mergeApprovals(latest->open, latest->thread));
        },
        onError));
    // The returned handle owns both subscriptions, so one cancel ends both.
    return platform::Subscription([openSub, threadSub] {
        openSub->cancel();
        threadSub->cancel();
    });
}

} // namespace qh
