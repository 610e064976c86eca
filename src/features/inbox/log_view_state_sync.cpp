/*
 * Fills the inbox list and keeps it current. A load shows the cached conversations first, then
 * syncs in the background when that is due or forced, and the sync ends by comparing the store
 * with the list on screen. Long histories are walked in pages, the first at once and the rest in
 * later turns. Two live listeners update the hashes behind the rows and ask for a forced load when
 * they meet a new conversation. isLoadingChatHistory spans a load together with its background
 * sync and keeps a second one from starting.
 */
#include "features/inbox/log_view_state.h"
#include "features/inbox/log_view_state_detail.h"

#include <QDebug>
#include <QVariantList>
#include <algorithm>
#include <limits>
#include <memory>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "features/inbox/inbox_cache.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/signalled.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/prefs/prefs.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/chat/avatar_conversation_store.h"
#include "services/chat/avatar_conversation_view.h"
#include "services/storage/conversation_cache.h"
#include "services/storage/storage_prefs.h"

namespace qh {

namespace cloud = platform::cloud;
using platform::Timestamp;
using namespace log_view_detail;

namespace {

// One stamp per user, so a sync for one account does not make another account look up to date.
QString syncKey(const QString &uid) { return QStringLiteral("last_chat_sync_") + uid; }

} // namespace

// ---- loading

QCoro::Task<> LogViewState::loadChatHistory(bool forceSync) {
    // A call made during a load is dropped, not queued, even when it asks for a forced sync. The
    // flag stays up until finish() or the background sync lowers it.
    if (isLoadingChatHistory) {
        qCInfo(lcLogView) << "loadChatHistory call ignored: already loading";
        co_return;
    }
    QPointer<LogViewState> self(this);
    isLoadingChatHistory = true;
    // The loading state is shown only over an empty list; a reload of a filled one goes on behind
    // the rows.
    if (chatHistory.isEmpty()) {
        loadingNotifier = true;
        isInitialLoad = true;
        rebuild();
    }
    const QString uid = SignedInUser::uid();
    // Ends a load that does not reach the background sync. It captures this directly, so after an
    // await self has to be checked before it is called.
    const auto finish = [this] {
        isLoadingChatHistory = false;
        loadingNotifier = false;
        isInitialLoad = false;
        rebuild();
    };
    if (uid.isEmpty()) {
        qCWarning(lcLogView) << "No user found while loading chat history";
        // The walks go together with the list; one left over could still add rows to it after the
        // person has signed out.
        _historyWalk.reset();
        _reloadWalk.reset();
        chatHistory.clear();
        finish();
        co_return;
    }
    // Tells the handler below who lowers the flags. Once the sync has been started that is the
    // sync's job, and calling finish() as well would let a second load in too early.
    bool syncing = false;
    try {
        // Validation is skipped for this first showing, so cached rows appear without waiting for
        // a read per story.
        if (chatHistory.isEmpty()) co_await _loadCachedChatHistoryImmediately(uid, false, true);
        if (!self) co_return;
        // A forced load goes past both the network test and the time stamp.
        if (!forceSync) {
            const bool online = co_await StoragePrefs::isNetworkAvailable();
            if (!self) co_return;
            if (!online) {
                qCInfo(lcLogView) << "Network unavailable, using cached chat history only";
                finish();
                co_return;
            }
            const std::optional<QString> stamp = platform::prefs::Prefs::instance().getString(syncKey(uid));
            if (!stamp) {
                qCInfo(lcLogView) << "No previous sync record found, syncing now";
            } else {
                // The age of the stored stamp decides: if syncDue finds it too recent, the load
                // ends with the cached rows.
                const qint64 minutes = InboxCache::minutesSince(*stamp, platform::now());
                const bool due = InboxCache::syncDue(minutes);
                qCInfo(lcLogView).noquote() << "Last sync was " + QString::number(minutes) + " minutes ago, "
                                                   + (due ? QStringLiteral("syncing now") : QStringLiteral("using cache"));
                if (!due) {
                    qCInfo(lcLogView) << "Skipping sync, using cached chat history";
                    finish();
                    co_return;
                }
            }
            qCInfo(lcLogView) << "Background syncing conversations after displaying cached data";
        } else {
            qCInfo(lcLogView) << "Force sync requested, syncing conversations";
        }
        syncing = true;
        // Not awaited, so loadChatHistory can return while the sync still runs and
        // isLoadingChatHistory is still true.
        platform::fireAndForget(_backgroundSyncChatHistory(uid, forceSync), QStringLiteral("[LOG_VIEW] sync"));
    } catch (const std::exception &e) {
        qCCritical(lcLogView).noquote() << "Error loading chat history: " + QString::fromUtf8(e.what());
        if (self && !syncing) finish();
    }
}

// Pulls the conversations, then compares the store with the list. An error in either step is
// logged, and the flags at the end are lowered all the same.
QCoro::Task<> LogViewState::_backgroundSyncChatHistory(QString uid, bool forceSync) {
    QPointer<LogViewState> self(this);
    try {
        qCInfo(lcLogView) << "Starting background sync of conversations";
        auto &prefs = platform::prefs::Prefs::instance();
        // Read before the pull so that the two values can be compared; a changed stamp is how this
        // function learns that the pull really ran.
        const std::optional<QString> before = prefs.getString(syncKey(uid));
        co_await StoragePrefs::sync_conversations(forceSync, uid);
        // The pull stamps the key when it ran; a pull that was skipped or found no network
        // leaves it alone, so the next load still tries.
        const std::optional<QString> after = prefs.getString(syncKey(uid));
        // Example: a stamp that went from 09:00 to 09:30 was renewed by the pull and is rewritten
        // with the current local time. If it reads 09:00 both times, nothing is written.
        if (after && after != before) prefs.setString(syncKey(uid), platform::text::isoLocal(platform::now()));
        if (self && !_disposed) {
            // With updateOnly the list stays if nothing changed. This time the stories are
            // validated, which the first showing left out.
            co_await _loadCachedChatHistoryImmediately(uid, true, false);
            qCInfo(lcLogView) << "Background sync completed and UI updated";
        }
    } catch (const std::exception &e) {
        qCCritical(lcLogView).noquote() << "Error in background sync: " + QString::fromUtf8(e.what());
    }
    // This lies past the handler, so it is reached on success and failure alike. If the flags
    // stayed up, later loads would be refused.
    if (!self) co_return;
    isLoadingChatHistory = false;
    loadingNotifier = false;
    isInitialLoad = false;
    _isLoadingMore = false;
    rebuild();
}

// Turns the stored conversations into rows. With updateOnly false the list is replaced, starting
// from the first page; with true it is compared first and left alone when it matches.
// skipRemoteValidation leaves out the check that characters and scenarios still exist.
QCoro::Task<> LogViewState::_loadCachedChatHistoryImmediately(QString uid, bool updateOnly, bool skipRemoteValidation) {
    QPointer<LogViewState> self(this);
    qCInfo(lcLogView).noquote() << QStringLiteral("Loading cached chat history (updateOnly=%1)").arg(updateOnly ? "true" : "false");
    const auto records = InboxCache::stored(uid);
    if (!skipRemoteValidation) {
        // Only the stories written since every story last had an answer; an id answered
        // before is not awaited again. One read at a time, in list order.
        const std::optional<StoriesAnswered> known = _storiesAnswered;
        // The earlier result counts only for the same user and store path, and only while the
        // caches have not shrunk. If 12 characters were answered then and the cache now holds 3,
        // it was emptied in between, and the check starts over from mark 0.
        const bool since = known && known->uid == uid && known->store == ConversationCache::instance().path()
                           && characterExistsCache.size() >= known->characters && scenarioExistsCache.size() >= known->scenarios;
        const InboxCache::StoredRefs stories = InboxCache::storedStoryRefs(uid, since ? known->mark : 0);
        // Stays true only if the ids gone through all have a cached answer; one failed read is
        // enough to keep the mark where it was.
        bool answered = true;
        for (const InboxCache::StoryRef &ref : stories.refs) {
            // Ids already in the cache are passed over here, so no coroutine is started for them.
            if (!ref.characterId.isEmpty() && !characterExistsCache.contains(ref.characterId)) co_await _doesCharacterExist(ref.characterId);
            if (!self) co_return;
            if (!ref.scenarioId.isEmpty() && !scenarioExistsCache.contains(ref.scenarioId)) co_await _doesScenarioExist(ref.scenarioId);
            if (!self) co_return;
            // A failed read is asked again by the next pass.
            answered = answered && (ref.characterId.isEmpty() || characterExistsCache.contains(ref.characterId))
                       && (ref.scenarioId.isEmpty() || scenarioExistsCache.contains(ref.scenarioId));
        }
        // The sizes are taken after the loop, when the new answers are in, since the next pass
        // measures the caches against them.
        if (answered) _storiesAnswered = StoriesAnswered{stories.mark, uid, stories.store, characterExistsCache.size(), scenarioExistsCache.size()};
    }
    if (_disposed) co_return;
    // A failed existence read is no answer: such a story stays listed.
    const auto characterExists = [this](const QString &id) { return characterExistsCache.value(id, true); };
    const auto scenarioExists = [this](const QString &id) { return scenarioExistsCache.value(id, true); };
    // Without validation the walk gets empty functions. Otherwise the two lambdas answer from the
    // caches, which the reads above have filled, so the walk itself waits for nothing.
    auto walk = std::make_unique<InboxCache::Walk>(records, uid, skipRemoteValidation ? InboxCache::ExistsFn() : characterExists,
                                                   skipRemoteValidation ? InboxCache::ExistsFn() : scenarioExists, platform::now());
    QList<InboxEntry> parsed;
    const bool validated = !skipRemoteValidation;
    if (!updateOnly) {
        // The first page now; the rest a chunk per turn, or sooner when something needs it.
        _beginWalk(uid, validated);
        // The metadata hash goes in beside the row list because the walk writes records as it
        // makes rows.
        _walkStep([&] { walk->next(FirstRows, conversationMetadata, parsed); });
    } else {
        // Told apart from the whole list on screen a page at a time: while the rows match, the
        // list stays and the rest is compared a chunk per turn.
        _finishHistory();
        // Nothing written to the store, and nothing the walk writes touched by anyone else,
        // since a walk like this one reached the store's end: it would list the same again.
        if (_walkedState && !chatHistory.isEmpty() && _walkedState->uid == uid && _walkedState->validated == validated
            && _untouchedSince(*_walkedState) && ConversationCache::instance().stamp(uid) == _walkedState->stamp) {
            // The user, the kind of validation and the store's stamp all match the last complete
            // walk and the list is filled, so a new walk is spared and only the cards are rebuilt.
            qCInfo(lcLogView) << "Skipping UI update: No changes detected";
            rebuild();
            co_return;
        }
        _beginWalk(uid, validated);
        _walkStep([&] { walk->next(FirstRows, conversationMetadata, parsed); });
        // The first page is compared with as many rows from the list: with 60 on screen and 20
        // parsed, rows 0 to 19. If they match, the walk is kept to compare the rest later; if not,
        // the code below replaces the list.
        if (!walk->done() && !chatHistory.isEmpty() && !InboxCache::hasContentChanged(chatHistory.mid(0, parsed.size()), parsed)) {
            ++_historyWalkRun;
            _reloadWalk = std::move(walk);
            _reloadRows = std::move(parsed);
            _scheduleReloadTail();
            rebuild();
            co_return;
        }
    }
    // The cheap tests come first and the row-by-row comparison last. A different length is enough
    // to replace the list, and an unfinished walk whose first page differed ends up here too.
    if (!updateOnly || chatHistory.isEmpty() || chatHistory.size() != parsed.size() || InboxCache::hasContentChanged(chatHistory, parsed)) {
        qCInfo(lcLogView).noquote() << QStringLiteral("Updating UI: updateOnly=%1, chatHistory.length=%2, parsedHistory.length=%3")
                                           .arg(updateOnly ? "true" : "false")
                                           .arg(chatHistory.size())
                                           .arg(parsed.size());
        // Moved only after the log line has used parsed.size(), since the content of parsed cannot
        // be relied on afterwards.
        _walkStep([&] { chatHistory = std::move(parsed); });
        ++_historyWalkRun;
        // Older walks are dropped before the new one is stored, because their rows belong to the
        // list that was just replaced.
        _historyWalk.reset();
        _reloadWalk.reset();
        _reloadRows.clear();
        // An unfinished walk is kept as a member so that later turns can go on with it; a finished
        // one is closed at once.
        if (!walk->done()) {
            _historyWalk = std::move(walk);
            _scheduleHistoryTail();
        } else {
            _endWalk();
        }
        isInitialLoad = false;
        _isLoadingMore = false;
        rebuild();
    } else {
        // Only a finished walk comes here: an unfinished one either matched and returned above, or
        // differed and took the other branch.
        _endWalk();
        qCInfo(lcLogView) << "Skipping UI update: No changes detected";
        // The list stays; the cards still show the records this pass wrote.
        rebuild();
    }
    qCInfo(lcLogView).noquote() << "Successfully processed " + QString::number(chatHistory.size()) + " cached chat history items";
}

// ---- listeners

void LogViewState::_startAllConversationsListener() {
    const QString uid = SignedInUser::uid();
    cloud::CloudDb *db = AppCloud::db();
    if (uid.isEmpty() || !db || _disposed) return;
    // The old subscription goes first, so that two do not run side by side. Dropping the snapshot
    // as well makes the next delivery count as the first, which emits firstSnapshot again.
    _allConversationsSubscription.reset();
    _lastConversationsSnapshot.reset();
    QPointer<LogViewState> self(this);
    _allConversationsSubscription.emplace(conversationsOf(*db, uid).limit(ListenerLimit).onSnapshot(
        [self](const cloud::QuerySnapshot &snapshot) {
            if (!self) return;
            const bool first = !self->_lastConversationsSnapshot;
            // Stored before the signal goes out, because _latestConversationsSnapshot wakes on
            // firstSnapshot and then reads this member.
            self->_lastConversationsSnapshot = snapshot;
            if (first) emit self->firstSnapshot();
            self->_handleAllConversationsSnapshot(snapshot);
        },
        [](const cloud::CloudException &e) { qCCritical(lcLogView).noquote() << "Error in conversations listener: " + QString::fromUtf8(e.what()); }));
}

void LogViewState::_handleAllConversationsSnapshot(const cloud::QuerySnapshot &snapshot) {
    if (_disposed) return;
    // The flag is used up by one snapshot. The listener has already stored that snapshot, so the
    // unread counts can still be taken from it.
    if (_skipFirstAllConversationsSnapshot) {
        _skipFirstAllConversationsSnapshot = false;
        qCInfo(lcLogView) << "Skipping first snapshot from all-conversations listener (initial data)";
        return;
    }
    // During the first load an empty list has no rows to update; the load itself brings them.
    if (chatHistory.isEmpty() && isInitialLoad) return;
    // The list has to be complete before the ids are gathered; otherwise rows still to come would
    // be missing from listed and look like new conversations.
    _finishHistory();
    QSet<QString> listed;
    for (const InboxEntry &entry : std::as_const(chatHistory)) listed.insert(entry.conversationId);
    bool foundNew = false, changedSeen = false;
    for (const cloud::DocumentChange &change : snapshot.docChanges()) {
        if (!change.document.exists()) continue;
        const QString id = change.document.id();
        const cloud::CloudMap &data = change.document.data();
        // There is one try per document, so an unreadable one costs only its own update and the
        // others go on.
        try {
            // Preview, activity and message count keep their old value when the document gives
            // none. The unread count is removed instead, because a missing key means nothing
            // unread.
            if (const QString preview = previewOf(data); !preview.isEmpty()) previewByConversation.insert(id, preview);
            if (const auto at = activityOf(data)) lastActivityByConversation.insert(id, *at);
            if (const auto count = countOf(data, "messageCount"); count && *count > 0) messageCountByConversation.insert(id, int(*count));
            const auto unread = countOf(data, "unreadCount");
            if (unread && *unread >= 1) unreadByConversation.insert(id, int(*unread));
            else unreadByConversation.remove(id);
        } catch (const std::exception &e) {
            qCWarning(lcLogView).noquote() << "Unreadable conversation " + id + ": " + QString::fromUtf8(e.what());
        }
        // Added alone does not mean new, since a listener also reports documents as added when
        // they first enter its results. One that is listed already therefore counts as a change.
        if (change.type == cloud::DocumentChange::Type::Added && !listed.contains(id)) foundNew = true;
        else if (change.type != cloud::DocumentChange::Type::Removed) changedSeen = true;
    }
    if (foundNew) {
        if (isLoadingChatHistory || (loadingNotifier && chatHistory.isEmpty())) {
            qCInfo(lcLogView) << "Skipping listener-triggered reload: Initial load in progress";
        } else {
            qCInfo(lcLogView) << "New conversations detected by listener, triggering sync";
            // The snapshot updates the hashes but makes no row; the forced load syncs the store
            // and builds the row from there.
            platform::fireAndForget(loadChatHistory(true), QStringLiteral("[LOG_VIEW] listener reload"));
        }
    } else if (changedSeen) {
        // Newest first. The sort is stable, so rows with the same activity time keep their order.
        // An id without a recorded time is compared by a default Timestamp.
        std::stable_sort(chatHistory.begin(), chatHistory.end(), [this](const InboxEntry &a, const InboxEntry &b) {
            return lastActivityByConversation.value(a.conversationId).micros() > lastActivityByConversation.value(b.conversationId).micros();
        });
        rebuild();
    }
}

void LogViewState::_startAvatarConversationsListener() {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) {
        qCWarning(lcLogView) << "Cannot start avatar conversations listener: No user logged in";
        return;
    }
    if (_disposed) return;
    qCInfo(lcLogView) << "🔵 [AVATAR LISTENER] Starting real-time listener for avatar conversations";
    if (_avatarConversationsSubscription) _avatarConversationsSubscription->cancel();
    // The known ids are gathered again from the rows on screen, so chats already listed as avatar
    // ones do not set off a reload when the next snapshot names them.
    knownAvatarConversationIds.clear();
    for (const InboxEntry &entry : std::as_const(chatHistory))
        if (conversationMetadata.value(entry.conversationId).value(QStringLiteral("type")).toString() == QLatin1String("avatar"))
            knownAvatarConversationIds.insert(entry.conversationId);
    qCInfo(lcLogView).noquote() << "🔵 [AVATAR LISTENER] Known avatar conversations: " + QString::number(knownAvatarConversationIds.size());
    QPointer<LogViewState> self(this);
    _avatarConversationsSubscription = AvatarConversationStore::watchInbox(
        uid,
        [self, uid](const cloud::QuerySnapshot &snapshot) {
            // Handling may await a reload, so it runs as a coroutine of its own and the listener's
            // callback does not wait for it.
            if (self) platform::fireAndForget(self->_handleAvatarConversationsSnapshot(snapshot, uid), QStringLiteral("[LOG_VIEW] avatars"));
        },
        [](const cloud::CloudException &e) {
            qCCritical(lcLogView).noquote() << "🔴 [AVATAR LISTENER] Error in avatar conversations listener: " + QString::fromUtf8(e.what());
        });
}

// The snapshot is taken by value because the listener's reference ends with the callback, while
// this coroutine may still be waiting.
QCoro::Task<> LogViewState::_handleAvatarConversationsSnapshot(cloud::QuerySnapshot snapshot, QString uid) {
    if (_skipFirstAvatarSnapshot) {
        _skipFirstAvatarSnapshot = false;
        qCInfo(lcLogView) << "🔵 [AVATAR LISTENER] Skipping first snapshot (initial data)";
        co_return;
    }
    _finishHistory();
    qCInfo(lcLogView).noquote() << "🔵 [AVATAR LISTENER] Received snapshot with " + QString::number(snapshot.size()) + " avatar conversations";
    bool foundNew = false, changedSeen = false;
    for (const cloud::DocumentSnapshot &doc : snapshot.docs()) {
        const QString id = doc.id();
        if (!knownAvatarConversationIds.contains(id)) {
            qCInfo(lcLogView).noquote() << "🔵 [AVATAR LISTENER] New avatar conversation detected: " + id;
            // Entered at once, so that the next snapshot with the same id does not ask for another
            // reload.
            knownAvatarConversationIds.insert(id);
            foundNew = true;
        }
        const std::optional<AvatarConversationView> view = AvatarConversationView::from(id, doc.data(), uid);
        if (!view) continue;
        // Hides a chat cleared at or after its last message. Cleared at 10:05 with the last
        // message at 10:00, it loses its record and unread mark; a message at 10:10 brings the
        // record back. With no last message, having been cleared is enough.
        if (view->clearedAt && (!view->lastMessageAt || !(view->clearedAt->instant() < view->lastMessageAt->instant()))) {
            conversationMetadata.remove(id);
            unreadByConversation.remove(id);
            continue;
        }
        if (view->unreadCount < 1) unreadByConversation.remove(id);
        else unreadByConversation.insert(id, int(view->unreadCount));
        // When both sides belong to this user, either avatar is theirs, so the other avatar's id
        // joins the list.
        QVariantList myIds{view->avatarId};
        if (view->otherUserId == uid) myIds.append(view->otherAvatarId);
        // The record is replaced whole. The person's own side is written as avatar1 and the other
        // as avatar2.
        conversationMetadata.insert(id, QVariantMap{{QStringLiteral("id"), view->otherUserId},
                                                    {QStringLiteral("type"), QStringLiteral("avatar")},
                                                    {QStringLiteral("imageUrl"), view->otherImageUrl},
                                                    {QStringLiteral("otherAvatarName"), view->otherAvatarName},
                                                    {QStringLiteral("name"), view->otherAvatarName},
                                                    {QStringLiteral("myAvatarId"), view->avatarId},
                                                    {QStringLiteral("myAvatarIds"), myIds},
                                                    {QStringLiteral("myAvatarName"), view->avatarName},
                                                    {QStringLiteral("myAvatarImageUrl"), view->imageUrl},
                                                    {QStringLiteral("myUserId"), uid},
                                                    {QStringLiteral("otherUserId"), view->otherUserId},
                                                    {QStringLiteral("avatar1Name"), view->avatarName},
                                                    {QStringLiteral("avatar1ImageUrl"), view->imageUrl},
                                                    {QStringLiteral("avatar2Name"), view->otherAvatarName},
                                                    {QStringLiteral("avatar2ImageUrl"), view->otherImageUrl},
                                                    {QStringLiteral("title"), view->title},
                                                    {QStringLiteral("lastMessage"), view->lastMessagePreview},
                                                    {QStringLiteral("messageCount"), view->messageCount}});
        // An empty preview or a count of zero does not overwrite what is already known.
        if (!view->lastMessagePreview.isEmpty()) previewByConversation.insert(id, view->lastMessagePreview);
        if (view->messageCount > 0) messageCountByConversation.insert(id, int(view->messageCount));
        // The time of the last message counts, with lastUpdated in its place when there is none;
        // with neither, the earlier time stays.
        if (const auto at = view->lastMessageAt ? view->lastMessageAt : view->lastUpdated) lastActivityByConversation.insert(id, at->instant());
        changedSeen = true;
    }
    // The hashes are filled even on a disposed screen, but no reload or rebuild is started from
    // here.
    if (_disposed) co_return;
    if (foundNew) {
        if (isLoadingChatHistory) {
            qCInfo(lcLogView) << "🔵 [AVATAR LISTENER] Skipping reload - initial load in progress";
        } else {
            qCInfo(lcLogView) << "🔵 [AVATAR LISTENER] Reloading chat history to include new avatar conversations";
            // This await ends once the load has started its background sync, not when that sync is
            // done.
            co_await loadChatHistory(true);
        }
    } else if (changedSeen) {
        rebuild();
    }
}

QCoro::Task<std::optional<cloud::QuerySnapshot>> LogViewState::_latestConversationsSnapshot() {
    // Without a subscription no snapshot will come, so the caller is sent to its own query at once
    // instead of waiting.
    if (!_allConversationsSubscription) co_return std::nullopt;
    if (!_lastConversationsSnapshot) {
        QPointer<LogViewState> self(this);
        // Waits at most 5000 ms for the first delivery. After a timeout the member is still empty,
        // and the empty optional returned below sends the caller to its own query.
        co_await platform::signalled(this, &LogViewState::firstSnapshot, std::chrono::milliseconds(5000));
        if (!self) co_return std::nullopt;
    }
    std::optional<cloud::QuerySnapshot> latest = _lastConversationsSnapshot;
    co_return latest;
}

} // namespace qh
