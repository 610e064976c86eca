// LoopsController: the pending approvals it mirrors, and the lookups by which the views find
// the card, event or request behind an id.
#include "features/loops/board/loops_controller.h"

#include <QDebug>
#include <QPointer>
#include "services/loops/model/activity_clock.h"
#include "services/loops/model/loop.h"
#include "features/requests/request_from.h"
#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "services/activity/action_required_service.h"

namespace qh {

// Hands out a reference to one function-local static, so whoever assigns the hook sets it for all
// controllers. It starts empty, so _bindApprovals tests it before calling.
LoopsController::LiveApprovals &LoopsController::liveApprovals() {
    static LiveApprovals hook;
    return hook;
}

// The chat's live list when it holds one; else the pending events from their cache at once,
// then from the server, unless the chat fed a list meanwhile.
void LoopsController::_bindApprovals() {
    // A hook that returns nullopt falls through to the cache and the server. An empty list does
    // not: it counts as an answer and ends the bind.
    if (const LiveApprovals &live = liveApprovals())
        if (std::optional<QList<ActionRequiredItem>> items = live()) {
            setApprovals(std::move(*items));
            return;
        }
    try {
        // The cache fills only an empty list, so binding again never puts older cached items over
        // those already held.
        if (_approvalItems.isEmpty())
            if (QList<ActionRequiredItem> cached = ActionRequiredService::readCachedPendingEvents(); !cached.isEmpty())
                setApprovals(std::move(cached));
    } catch (...) {
        qDebug().noquote() << "LoopsController: approvals bind failed: " + platform::errorText(std::current_exception());
    }
    platform::fireAndForget(_loadApprovals(QPointer<LoopsController>(this)), QStringLiteral("LoopsController: approvals bind failed"));
}

// Takes a weak pointer because the controller may be gone when the read returns; self is tested
// before any member is touched.
QCoro::Task<> LoopsController::_loadApprovals(QPointer<LoopsController> self) {
    const int before = self->_approvalsSet;
    std::optional<QList<ActionRequiredItem>> items = co_await ActionRequiredService::getPendingEvents();
    // A list the chat fed while this read ran is newer.
    if (!self || self->_closed || !items || self->_approvalsSet != before) co_return;
    self->setApprovals(std::move(*items));
}

// Answers from an index rebuilt when _cardsVersion has moved on. Any change to _approvalItems must
// therefore change that number too, or old items are still served. If two items share an event id,
// the later one wins.
std::optional<ActionRequiredItem> LoopsController::eventFor(const QString &eventId) const {
    if (_eventMapVersion != _cardsVersion) {
        _eventMap.clear();
        for (const ActionRequiredItem &item : _approvalItems) _eventMap.insert(item.eventId, item);
        _eventMapVersion = _cardsVersion;
    }
    const auto it = _eventMap.constFind(eventId);
    if (it == _eventMap.constEnd()) return std::nullopt;
    return *it;
}

// An event id is taken as given, ahead of a review id. Only the item's side is trimmed, so
// target.review has to arrive trimmed.
std::optional<QString> LoopsController::eventIdFor(const ApprovalTarget &target) const {
    if (target.event) return target.event;
    if (!target.review) return std::nullopt;
    for (const ActionRequiredItem &item : _approvalItems)
        if (item.reviewId.trimmed() == *target.review) return item.eventId;
    return std::nullopt;
}

LoopPtr LoopsController::cardFor(const ApprovalTarget &target) const {
    const QList<LoopPtr> cards = snapshot()->cards();
    if (const std::optional<QString> eventId = eventIdFor(target)) {
        for (const LoopPtr &card : cards) {
            const std::optional<QString> kind = card->approvalKind();
            if (!kind) continue;
            // The reference is read as the kind, one separator character, then the event id: kind
            // "abc" with "abc:42" gives mid(4), "42".
            const QString rest = card->sourceRef.value_or(QString()).mid(kind->size() + 1).trimmed();
            if (!rest.isEmpty() && rest == *eventId) return card;
        }
        // Once an event id is known, the target's loop id is not tried as a second choice.
        return nullptr;
    }
    if (!target.loop) return nullptr;
    for (const LoopPtr &card : cards)
        if (card->id == *target.loop) return card;
    // Cards that the snapshot leaves out can still be found in the full list.
    for (const LoopPtr &card : _loops)
        if (card->id == *target.loop) return card;
    return nullptr;
}

std::optional<RequestModel> LoopsController::requestFor(const Loop &card) const {
    static const QString devicePrefix = QStringLiteral("ar_device_");
    // The prefix settles the source: "ar_device_42" looks for loose ask "42" and, failing that,
    // gives nothing.
    if (card.id.startsWith(devicePrefix)) {
        const QString askId = card.id.mid(devicePrefix.size());
        for (const RequestModel &ask : _asks.loose)
            if (ask.id == askId) return ask;
        return std::nullopt;
    }
    if (const auto it = _asks.byCard.constFind(card.id); it != _asks.byCard.constEnd()) return *it;
    const platform::Timestamp now = ActivityClock::now();
    if (!card.runWaitsOnYou(now)) return std::nullopt;
    // A stored card's question comes from its run; a virtual card has to go through its pending
    // event.
    if (!card.isVirtual()) return RequestFrom::runQuestion(card, continueWord(card), now.toDateTime());
    const std::optional<QString> eventId = card.approvalEventId();
    if (!eventId) return std::nullopt;
    const std::optional<ActionRequiredItem> item = eventFor(*eventId);
    if (!item) return std::nullopt;
    RequestFrom::EventOptions options;
    // Drafts are keyed by document id, as _listenPostDrafts stores them, and looked up by review
    // id.
    if (const Json *draft = json::member(_postDrafts, toStd(item->reviewId)); draft && !item->reviewId.isEmpty())
        options.draft = *draft;
    return RequestFrom::event(*item, options);
}

} // namespace qh
