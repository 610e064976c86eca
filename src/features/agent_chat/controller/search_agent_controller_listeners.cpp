/*
 * Keeps one list of pending action cards in step with a local cache, a server read and live
 * database listeners. Each source leaves out recently answered cards, drops stale approvals, sorts
 * by creation time and hands the result to _publishActionRequired, where the shared list is
 * replaced and its observers are told. A live snapshot replaces the list, while a server read also
 * keeps cards that only the listener knows. Answering a card puts a timed hold on its id, so a
 * late result from a source does not bring it back. Listener changes may schedule a server read
 * through one shared timer.
 */
#include <QDebug>
#include <QPointer>
#include <algorithm>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "features/loops/board/activity_light.h"
#include "features/loops/board/loops_controller.h"
#include "features/agent_chat/controller/action_card_rules.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "platform/async/error_text.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "services/activity/action_required_service.h"

namespace qh {

namespace {

using ArList = QList<ActionRequiredItem>;

// A missing or non-text value reads as empty, which the id sets here never contain, so it cannot
// match a card by accident.
QString arTrimmedText(const Json *value) { return value && value->is_string() ? json::text(value).trimmed() : QString(); }

// Rows keyed by event id; a card without an id, or a second copy of one, has no row of its own.
std::vector<PendingActionRow> pendingActionRowsOf(const QList<ActionRequiredItem> &items) {
    std::vector<PendingActionRow> rows;
    QSet<QString> seen;
    for (const ActionRequiredItem &item : items) {
        if (item.eventId.isEmpty() || seen.contains(item.eventId)) continue;
        // The first copy wins and rows keep the order of the items, so in a newest-first list the
        // row shown is that of the leading copy.
        seen.insert(item.eventId);
        rows.push_back(PendingActionRow::of(item));
    }
    return rows;
}

} // namespace

// ---- Responded holds ----

void SearchAgentController::_markEventResponded(const QString &eventId) {
    if (eventId.isEmpty()) return;
    // The end time is stored rather than the start, and insert overwrites, so answering the same
    // id again extends its hold.
    _recentlyRespondedUntil.insert(eventId, platform::Timestamp::fromMicros(platform::now().micros() + RespondedHold.count()));
}

// Drops an expired hold as it is looked up, which is why the method is not const. The end time
// itself still counts as held: a hold until 5,000,000 blocks at 5,000,000 and is gone at
// 5,000,001.
bool SearchAgentController::_isRecentlyResponded(const QString &eventId) {
    const auto found = _recentlyRespondedUntil.constFind(eventId);
    if (found == _recentlyRespondedUntil.cend()) return false;
    if (platform::now().micros() > found->micros()) {
        _recentlyRespondedUntil.erase(found);
        return false;
    }
    return true;
}

// Uses the same strict comparison as _isRecentlyResponded, but also clears ids nobody asks about
// any more. The server and live paths call it before filtering, which keeps the map from growing
// with each answer.
void SearchAgentController::_pruneRespondedHolds() {
    const qint64 now = platform::now().micros();
    _recentlyRespondedUntil.removeIf([now](const auto &entry) { return now > entry.value().micros(); });
}

// An equivalent list is discarded and the current one stays, so the model, the Activity light and
// the signal are touched only by a change that the rule counts. The member is replaced first, so
// whoever reacts to the signal already reads the new list. Callers must pass a separate list:
// editing the member in place would make the comparison find nothing new.
void SearchAgentController::_publishActionRequired(QList<ActionRequiredItem> items) {
    if (action_card_rules::listsVisuallyEquivalent(items, _pendingActionRequired)) return;
    _pendingActionRequired = std::move(items);
    // The model exists only once someone has asked for it; until then there is nothing to refill.
    if (_pendingActionRequiredModel) _pendingActionRequiredModel->replaceAll(pendingActionRowsOf(_pendingActionRequired));
    _feedActivity();
    emit pendingActionRequiredChanged();
}

// The chat holds the live pending list: the Activity light and the board (while one exists)
// show exactly it.
void SearchAgentController::_feedActivity() const {
    ActivityLight::instance().setEvents(_pendingActionRequired);
    if (const auto board = platform::Registry::instance().tryFind<LoopsController>()) board->setApprovals(_pendingActionRequired);
}

// Created on first use and parented to the controller, which therefore owns it. It is filled here
// because _publishActionRequired skipped it while it was null.
platform::KeyedListModelBase *SearchAgentController::pendingActionRequiredModel() {
    if (!_pendingActionRequiredModel) {
        _pendingActionRequiredModel = new platform::KeyedListModel<PendingActionRow>(this);
        _pendingActionRequiredModel->replaceAll(pendingActionRowsOf(_pendingActionRequired));
    }
    return _pendingActionRequiredModel;
}

// ---- Cache and server list ----

void SearchAgentController::primePendingActionRequiredFromCache() {
    // The flag is also set by a successful server read or live snapshot, so the cache cannot
    // overwrite a fresher list. Setting it before the read means that a failing cache is tried
    // once, not on each call.
    if (_actionRequiredLoaded) return;
    _actionRequiredLoaded = true;
    try {
        ArList cached = ActionRequiredService::readCachedPendingEvents();
        // Cards already on show take precedence over cached ones.
        if (cached.isEmpty() || !_pendingActionRequired.isEmpty()) return;
        cached.removeIf([this](const ActionRequiredItem &i) { return _isRecentlyResponded(i.eventId); });
        cached = action_card_rules::dropStaleApprovals(std::move(cached), platform::now());
        action_card_rules::sortByCreatedAtDesc(cached);
        _publishActionRequired(std::move(cached));
    } catch (...) {
        qDebug().noquote() << "[ActionRequired] cache read failed:" << platform::errorText(std::current_exception());
    }
}

QCoro::Task<> SearchAgentController::loadPendingActionRequired() {
    const QString uid = SignedInUser::uid();
    // Stamped when the read starts, so the first live snapshot can tell that a server read is
    // under way or recent.
    if (!uid.isEmpty()) _arFetchedAt = platform::now();
    // The controller may be destroyed while the read is suspended, so self is tested after the
    // await before any member is touched.
    QPointer<SearchAgentController> self(this);
    try {
        auto fetching = ActionRequiredService::getPendingEvents();
        const std::optional<ArList> fetched = co_await std::move(fetching);
        if (!self || !fetched) co_return;  // a failed read keeps what is shown
        // An answer for another person (the sign-in changed meanwhile) is not this list.
        if (SignedInUser::uid() != uid) co_return;
        _pruneRespondedHolds();
        ArList server = *fetched;
        // The server may have built its answer before it took in the user's reply; the hold keeps
        // the answered card out.
        server.removeIf([this](const ActionRequiredItem &i) { return _isRecentlyResponded(i.eventId); });
        // Collected after the filter, so a held id is missing from this set. That is why the loop
        // below tests the hold again, or an answered card would pass as live-only.
        QSet<QString> serverIds;
        for (const ActionRequiredItem &i : server) serverIds.insert(i.eventId);
        // Cards only the live listener knows yet stay until the server lists them.
        ArList liveOnly;
        // If the server lists A and B while B and C are shown, and C is a live id, only C is kept
        // and the merged list has A, B and C. A shown card known to neither source falls out.
        for (const ActionRequiredItem &shown : _pendingActionRequired)
            if (!shown.eventId.isEmpty() && _liveActionRequiredIds.contains(shown.eventId) &&
                !serverIds.contains(shown.eventId) && !_isRecentlyResponded(shown.eventId))
                liveOnly.append(shown);
        // Live-only cards come unchanged from the shown list, so only the server's cards need the
        // media carry-over. Sorting waits until both groups are joined.
        ArList merged = action_card_rules::withMediaCarriedOver(server, _pendingActionRequired);
        merged.append(liveOnly);
        merged = action_card_rules::dropStaleApprovals(std::move(merged), platform::now());
        action_card_rules::sortByCreatedAtDesc(merged);
        _publishActionRequired(std::move(merged));
        _actionRequiredLoaded = true;
    } catch (...) {
        qDebug().noquote() << "[ActionRequired] server list failed:" << platform::errorText(std::current_exception());
    }
}

// Each call cancels the waiting one, so a burst of changes leads to a single read: two calls half
// a delay apart give one read, a full delay after the second.
void SearchAgentController::_scheduleArRefresh(platform::Micros delay) {
    _arRefreshTimer.cancel();
    QPointer<SearchAgentController> self(this);
    _arRefreshTimer = platform::Clock::current().singleShot(delay, [self] {
        if (self) platform::fireAndForget(self->loadPendingActionRequired(), QStringLiteral("[ActionRequired] refresh"));
    });
}

// ---- Live listeners ----

void SearchAgentController::_ensureActionRequiredListeners(const std::optional<QString> &uidIn) {
    // An empty uid means the same as none, so both take the signed-out path below.
    const std::optional<QString> uid = uidIn && !uidIn->isEmpty() ? uidIn : std::nullopt;
    // The cards of someone who signed out, or of another person, are not shown to the next one.
    const auto forgetCards = [this] {
        _liveActionRequiredIds.clear();
        _recentlyRespondedUntil.clear();
        _publishActionRequired({});
    };
    if (!uid) {
        _stopActionRequiredListeners();
        if (_arListenerUid) forgetCards();
        _arListenerUid.reset();
        return;
    }
    if (_arListenerUid && *_arListenerUid != *uid) forgetCards();
    // For the same person with an active subscription nothing happens, so repeated calls do not
    // restart the listeners.
    if (_arListenerUid != uid || !_actionRequiredSub.isActive()) _startActionRequiredListeners();
}

void SearchAgentController::_startActionRequiredListeners() {
    const QString uid = SignedInUser::uid();
    platform::cloud::CloudDb *db = AppCloud::db();
    // Returns before anything is stopped, so without a uid or database the current listeners and
    // _arListenerUid stay as they are.
    if (uid.isEmpty() || !db) return;
    _stopActionRequiredListeners();
    // Both flags start over with the new subscriptions, because the first snapshot of each is an
    // initial load and not a change.
    _actionRequiredPrimed = false;
    _draftsPrimed = false;
    _arListenerUid = uid;
    QPointer<SearchAgentController> self(this);
    const auto person = db->collection(QStringLiteral("users")).doc(uid);
    _actionRequiredSub =
        person.collection(QStringLiteral("action_required_events"))
            .where(QStringLiteral("status"), QStringLiteral("in"),
                   platform::cloud::CloudArray{QStringLiteral("pending"), QStringLiteral("generating")})
            .orderBy(QStringLiteral("createdAt"), platform::cloud::Direction::Descending)
            .limit(LiveActionRequiredLimit)
            .onSnapshot(
                [self](const platform::cloud::QuerySnapshot &snap) {
                    if (self) self->_applyFirestoreEventsSnapshot(snap);
                },
                [](const platform::cloud::CloudException &) {});
    // This listener builds no cards. It only notices that a draft behind a shown card changed and
    // then asks for a server read.
    _pendingDraftsSub = person.collection(QStringLiteral("social_post_drafts"))
                            .where(QStringLiteral("status"), QStringLiteral("=="), QStringLiteral("pending_approval"))
                            .onSnapshot(
                                [self](const platform::cloud::QuerySnapshot &snap) {
                                    if (!self) return;
                                    // The first snapshot reports drafts that already exist;
                                    // without this step each start would look like a change.
                                    if (!self->_draftsPrimed) {
                                        self->_draftsPrimed = true;
                                        return;
                                    }
                                    if (self->_draftChangeAffectsVisibleCard(snap))
                                        self->_scheduleArRefresh(ArRefreshAfterChange);
                                },
                                [](const platform::cloud::CloudException &) {});
}

void SearchAgentController::_stopActionRequiredListeners() {
    _actionRequiredSub.cancel();
    _pendingDraftsSub.cancel();
    // A refresh asked for by the old listeners must not fire after they have been stopped.
    _arRefreshTimer.cancel();
}

void SearchAgentController::_applyFirestoreEventsSnapshot(const platform::cloud::QuerySnapshot &snapshot) {
    try {
        QList<Json> maps;
        for (const auto &doc : snapshot.docs()) {
            Json data = platform::cloud::toJson(doc.data());
            // Holds, live ids and rows are all keyed by event id, so the document id fills in for
            // a blank one: document "abc" with eventId "  " becomes "abc".
            if (json::text(data, "eventId").trimmed().isEmpty()) data["eventId"] = doc.id().toStdString();
            maps.append(std::move(data));
        }
        ActionRequiredService::normalizePendingEventMaps(maps, false);
        ArList items;
        for (const Json &m : maps) {
            // Caught per document, so one malformed event costs only its own card and not the
            // whole snapshot.
            try {
                items.append(ActionRequiredItem::fromJson(m));
            } catch (const ActionRequiredItemError &e) {
                qDebug().noquote() << "[ActionRequired] skipped a live event:" << e.what();
            }
        }
        _pruneRespondedHolds();
        items.removeIf([this](const ActionRequiredItem &i) { return _isRecentlyResponded(i.eventId); });
        items = action_card_rules::dropStaleApprovals(std::move(items), platform::now());
        ArList merged = action_card_rules::withMediaCarriedOver(items, _pendingActionRequired);
        action_card_rules::sortByCreatedAtDesc(merged);
        // Passed as a copy, because merged is still needed for the live ids and the media check
        // below.
        _publishActionRequired(merged);
        _actionRequiredLoaded = true;
        // Rebuilt from this snapshot alone, so a card that has left the query no longer counts as
        // live-only in the next server read.
        _liveActionRequiredIds.clear();
        for (const ActionRequiredItem &i : merged)
            if (!i.eventId.isEmpty()) _liveActionRequiredIds.insert(i.eventId);

        bool mediaChanged = false, mediaAdded = false;
        for (const auto &change : snapshot.docChanges()) {
            if (change.type == platform::cloud::DocumentChange::Type::Removed) continue;
            const QString id = change.document.id();
            const auto card = std::find_if(merged.cbegin(), merged.cend(),
                                           [&](const ActionRequiredItem &i) { return i.eventId == id; });
            // A changed document may have no card because it was held, stale or unreadable; one
            // that no longer awaits media gains nothing from a refresh.
            if (card == merged.cend() || !action_card_rules::actionAwaitsMedia(*card)) continue;
            mediaChanged = true;
            if (change.type == platform::cloud::DocumentChange::Type::Added) mediaAdded = true;
        }
        // Read before the flag is set. A first snapshot soon after a server read schedules
        // nothing, since that read covers the same cards; a first one without a recent read, or
        // any later one, does schedule.
        const bool first = !_actionRequiredPrimed;
        _actionRequiredPrimed = true;
        const bool serverRecent =
            _arFetchedAt && platform::now().micros() - _arFetchedAt->micros() < ArServerReadRecent.count();
        // The server's list carries media URLs that the documents may still lack.
        if (mediaChanged && !(first && serverRecent))
            _scheduleArRefresh(mediaAdded ? ArRefreshAfterNewMedia : ArRefreshAfterChange);
    } catch (...) {
        qDebug().noquote() << "[ActionRequired] live snapshot failed:" << platform::errorText(std::current_exception());
    }
}

// A draft matches by its document id or by its review id field, in either spelling. With no review
// id on show it returns before converting any document.
bool SearchAgentController::_draftChangeAffectsVisibleCard(const platform::cloud::QuerySnapshot &snapshot) const {
    QSet<QString> reviewIds;
    for (const ActionRequiredItem &i : _pendingActionRequired)
        if (!i.reviewId.trimmed().isEmpty()) reviewIds.insert(i.reviewId.trimmed());
    if (reviewIds.isEmpty()) return false;
    for (const auto &change : snapshot.docChanges()) {
        if (change.type == platform::cloud::DocumentChange::Type::Removed) continue;
        if (reviewIds.contains(change.document.id())) return true;
        const Json data = platform::cloud::toJson(change.document.data());
        if (reviewIds.contains(arTrimmedText(json::present(data, "reviewId", "review_id")))) return true;
    }
    return false;
}

// ---- Answering ----

QCoro::Task<ActionRequiredResponse> SearchAgentController::respondToActionRequired(bool approve,
                                                                                   std::optional<QString> decision,
                                                                                   std::optional<QString> description,
                                                                                   ActionRequiredItem item,
                                                                                   RespondOptions options) {
    ActionRequiredService::RespondArgs args;
    args.approve = approve;
    args.decision = std::move(decision);
    // A non-empty choice wins and an empty one falls back to the card: choosing nothing on a card
    // with A and B sends A and B. If both are empty the argument stays unset.
    const QStringList platforms = options.selectedPlatforms && !options.selectedPlatforms->isEmpty()
                                      ? *options.selectedPlatforms
                                      : item.selectedPlatforms;
    if (!platforms.isEmpty()) args.selectedPlatforms = platforms;
    if (!item.reviewId.isEmpty()) args.reviewId = item.reviewId;
    // A given but empty description still replaces the card's text and is then left out: "" on a
    // card saying "Hello" sends none, while nullopt sends "Hello".
    const QString text = description ? *description : item.description;
    if (!text.isEmpty()) args.description = text;
    args.title = options.title;
    args.subreddit = options.subreddit;
    args.facebookPageId = options.facebookPageId;
    args.scheduledTime = options.scheduledTime;
    auto answering = answerActionRequired(item.eventId, std::move(args));
    ActionRequiredResponse response = co_await std::move(answering);
    co_return response;
}

// Takes its arguments by value because they must outlive the caller's during suspension. On
// success the card goes at once, without waiting for a listener or server read.
QCoro::Task<ActionRequiredResponse> SearchAgentController::answerActionRequired(QString eventId,
                                                                                ActionRequiredService::RespondArgs args) {
    QPointer<SearchAgentController> self(this);
    // Captures a bare this, so each call after the await has to stand behind a self check.
    const auto markResponding = [this, eventId](bool responding) { _respondingActionIds.insert(eventId, responding); };
    markResponding(true);
    ActionRequiredResponse response;
    try {
        auto responding = ActionRequiredService::respond(eventId, std::move(args));
        response = co_await std::move(responding);
    } catch (...) {
        // The card stays and can be answered again, while the caller still receives the error.
        if (self) markResponding(false);
        throw;
    }
    if (self) markResponding(false);
    if (self && response.success) {
        // The hold comes before the publish, so a reload triggered by the change signal already
        // filters this id.
        _markEventResponded(eventId);
        _liveActionRequiredIds.remove(eventId);
        // Edited as a copy, since _publishActionRequired compares the new list with the member.
        ArList left = _pendingActionRequired;
        left.removeIf([&](const ActionRequiredItem &i) { return i.eventId == eventId; });
        _publishActionRequired(std::move(left));
    }
    co_return response;
}

} // namespace qh
