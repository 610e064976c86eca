/*
 * Saves, lists and reads a person's agent threads, with the cloud as the source and a per-account
 * local cache in front of it. A listing answers from the cache when it can and starts a background
 * sync, which replaces the cache and reports through a callback; otherwise it waits for the cloud.
 * Saving writes to the cloud first and then merges the thread into the cache. Cursor times,
 * running syncs and the parsed list live in a per-person state shared by these methods.
 * Single-thread reads go straight to the cloud with the signed-in uid.
 */
#include "services/chat/agent_chat_storage_service.h"
#include <QHash>
#include <QLoggingCategory>
#include <algorithm>
#include <memory>
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/shared_task.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/process_instance.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/ai/events/stored_event_list.h"
#include "services/chat/thread_documents.h"
#include "services/chat/thread_save.h"

Q_LOGGING_CATEGORY(lcAgentChatStorage, "AgentChatStorage")

namespace qh {

using platform::Timestamp;
using Threads = QList<AgentChatConversation>;

namespace {
// The signed-in person's; dropped at sign-out.
struct ThreadListState {
    // Thread id to update time, filled by each page read; getConversationsPage() looks up the last
    // id here to know where the next page starts.
    QHash<QString, Timestamp> cursorTimes;
    // One running sync per user, shared by everyone who asks meanwhile.
    QHash<QString, std::shared_ptr<platform::SharedTask<std::optional<Threads>>>> syncs;
    // Whose sync lastSyncAt belongs to; the pause between syncs applies to this user alone.
    QString syncUserId;
    // Set after a successful read only, so a failed sync does not hold back the next attempt.
    std::optional<Timestamp> lastSyncAt;
    // Counts the page as read, before hidden threads are filtered out; a full page means there may
    // be more.
    bool lastSyncPageFull = false;
    QHash<QString, QString> freshIds;  // old thread id -> the id it was stored under
    // The cached list as last written or read, so that a save or a listing does not parse the
    // stored text of every thread again (the text stays the store that outlives the process).
    QHash<QString, Threads> cached;
};
// Sign-out drops the state, so code that resumes after a co_await calls this again instead of
// using a reference taken before it.
ThreadListState &state() { return *platform::personState<ThreadListState>(); }

platform::prefs::Prefs &prefs() { return platform::prefs::Prefs::instance(); }

// The limit counts threads that pass the filter, not threads looked at, and the incoming order is
// kept.
Threads listed(const Threads &threads, const std::optional<QString> &filter, int limit) {
    Threads out;
    for (const AgentChatConversation &c : threads) {
        if (out.size() >= limit) break;
        if (AgentChatStorageService::isListed(c, filter)) out << c;
    }
    return out;
}

void sortNewestFirst(Threads &threads);

// The background sync's one cloud read: the newest 20 threads replace the cache.
QCoro::Task<std::optional<Threads>> syncFirstPage(QString userId) {
    try {
        auto loading = ThreadLoad::loadConversationPage(20, userId);
        const Threads page = co_await std::move(loading);
        // Fetched after the await, as the state may have been replaced meanwhile.
        ThreadListState &st = state();
        st.lastSyncPageFull = page.size() == 20;
        for (const AgentChatConversation &c : page) st.cursorTimes.insert(c.id, c.updatedAt);
        AgentChatStorageService::replaceCache(userId, page);
        st.lastSyncAt = platform::now();
        co_return page;
    } catch (const std::exception &e) {
        qCWarning(lcAgentChatStorage).noquote() << "Background sync failed: " + QString::fromUtf8(e.what());
        // None tells a failed read from an empty page: callers run their callback for the latter
        // but not for the former.
        co_return std::nullopt;
    }
}

// The same stored events but for the times of their conversion.
bool sameEventsButTimes(const std::optional<QList<Json>> &held, const Json &converted) {
    if (!held || !converted.is_array() || held->size() != qsizetype(converted.size())) return false;
    for (qsizetype i = 0; i < held->size(); ++i) {
        const Json &a = (*held)[i];
        const Json &b = converted[size_t(i)];
        // Equal sizes here, together with finding each key of b in a below, mean that both maps
        // have the same keys.
        if (!a.is_object() || !b.is_object() || a.size() != b.size()) return false;
        for (auto it = b.begin(); it != b.end(); ++it) {
            const auto there = a.find(it.key());
            // "timestamp" must be present on both sides but may differ; a difference in another
            // value makes the lists unequal.
            if (there == a.end() || (it.key() != "timestamp" && *there != it.value())) return false;
        }
    }
    return true;
}

void sortNewestFirst(Threads &threads) {
    // Stable, so threads with the same update time keep their order and a list does not jump
    // between two showings.
    std::stable_sort(threads.begin(), threads.end(),
                     [](const AgentChatConversation &a, const AgentChatConversation &b) { return a.updatedAt > b.updatedAt; });
}
} // namespace

bool AgentChatStorageService::lastSyncPageFull() { return state().lastSyncPageFull; }

// The number counts down as time goes on, so a newer thread's id sorts first as text:
// 1700000000000 gives "chat_8299999999999", one millisecond later "chat_8299999999998". Padding to
// 13 digits keeps text order and number order the same. The prefix is what saveConversation()
// accepts as an id already fit for storing.
QString AgentChatStorageService::generateTimestampUid() {
    const qint64 value = 9999999999999LL - platform::now().millis();
    return QStringLiteral("chat_") + QStringLiteral("%1").arg(value, 13, 10, QLatin1Char('0'));
}

// Keyed by account, so the next person to sign in never sees the previous person's list.
QString AgentChatStorageService::cacheKey(const QString &userId) { return QStringLiteral("agent_chats_cache_") + userId; }
QString AgentChatStorageService::lastSyncKey(const QString &userId) { return QStringLiteral("agent_chats_last_sync_") + userId; }

// Specialist threads are hidden whatever the filter. Without a filter the rest pass. "cloud" also
// takes threads with no source or an empty one; another filter needs an exact match.
bool AgentChatStorageService::isListed(const AgentChatConversation &c, const std::optional<QString> &filter) {
    if (c.chatKind && *c.chatKind == QLatin1String("specialist")) return false;
    if (!filter) return true;
    if (*filter == QLatin1String("cloud")) return !c.source || c.source->isEmpty() || *c.source == QLatin1String("cloud");
    return c.source && *c.source == *filter;
}

// Takes the last thread in the order given, so the list has to be newest first for the id to serve
// as the next page's start.
std::optional<QString> AgentChatStorageService::getLastDocumentId(const Threads &conversations) {
    if (conversations.isEmpty()) return std::nullopt;
    return conversations.last().id;
}

void AgentChatStorageService::replaceCache(const QString &userId, const Threads &threads) { updateLocalCache(userId, threads, true); }

// Replacing takes the list as it is, in its given order. Merging overwrites a thread with the same
// id, appends an unknown one and sorts anew. A std::exception is logged and goes no further, so a
// cache failure does not fail the save or load that called this.
void AgentChatStorageService::updateLocalCache(const QString &userId, const Threads &threads, bool replaceAll) {
    try {
        Threads list;
        if (replaceAll) {
            list = threads;
        } else {
            list = getFromLocalCache(userId);
            for (const AgentChatConversation &c : threads) {
                auto it = std::find_if(list.begin(), list.end(), [&](const AgentChatConversation &x) { return x.id == c.id; });
                if (it != list.end()) *it = c;
                else list << c;
            }
            sortNewestFirst(list);
        }
        Json json = Json::array();
        for (const AgentChatConversation &c : list) json.push_back(c.toJson());
        // The whole text is built before anything is written, so a thread that cannot be
        // serialised leaves both the stored text and the list in memory as they were.
        prefs().setString(cacheKey(userId), QString::fromStdString(json.dump()));
        prefs().setString(lastSyncKey(userId), platform::text::isoLocal(platform::now()));
        state().cached.insert(userId, list);
        qCInfo(lcAgentChatStorage).noquote() << "Updated local cache with " + QString::number(list.size()) + " conversations";
    } catch (const std::exception &e) {
        qCWarning(lcAgentChatStorage).noquote() << "Failed to update local cache: " + QString::fromUtf8(e.what());
    }
}

// Answers from memory if it can, else parses the stored text and keeps the result for the next
// call. One thread that does not parse gives up the whole list: the answer is empty, and as
// nothing is kept, the next call reads the text again.
Threads AgentChatStorageService::getFromLocalCache(const QString &userId) {
    try {
        // The test is for an entry, not for content, so a held empty list is an answer too.
        if (const auto kept = state().cached.constFind(userId); kept != state().cached.cend()) return *kept;
        const auto text = prefs().getString(cacheKey(userId));
        if (!text) return {};
        const Json json = parseJsonOrThrow(text->toUtf8());
        if (!json.is_array()) throw std::runtime_error("the cache is not a list");
        Threads out;
        for (const Json &e : json) out << AgentChatConversation::fromJson(e);
        state().cached.insert(userId, out);
        return out;
    } catch (const std::exception &e) {
        qCWarning(lcAgentChatStorage).noquote() << "Failed to load from local cache: " + QString::fromUtf8(e.what());
        return {};
    }
}

// Stores a thread under an id fit for the cloud and returns the outcome with that id, which may
// differ from the one passed in. When nobody is signed in or the save throws, the outcome is false
// and carries the original id.
QCoro::Task<AgentChatStorageService::SaveOutcome> AgentChatStorageService::saveConversation(
    AgentChatConversation conversation, std::optional<QList<AnswerEngineEventPtr>> streamingEventsForLastMessage) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) {
        qCWarning(lcAgentChatStorage).noquote() << "No authenticated user found";
        co_return SaveOutcome{false, conversation.id};
    }
    // Editor threads are not written here, yet count as a success for the caller.
    if (ThreadDocuments::isEditorThread(conversation.id)) co_return SaveOutcome{true, conversation.id};
    try {
        QString id = conversation.id;
        if (!id.startsWith(QLatin1String("chat_")) && !id.startsWith(QLatin1String("c_"))) {
            // Once per thread: a fresh id on every save would fork the thread each time.
            const QString old = id;
            // An unknown id yields empty text, which makes the branch below create one. A first
            // save of "tmp1" might get "chat_8299999999999", and later saves of "tmp1" find the
            // same.
            id = state().freshIds.value(old);
            if (id.isEmpty()) {
                id = generateTimestampUid();
                // Recorded before the cloud write is awaited, so a second save begun meanwhile
                // uses the same id, as does a retry after a failure.
                state().freshIds.insert(old, id);
            }
        }
        QList<AgentChatMessage> messages = conversation.messages;
        // Events belong to an assistant's answer, so they are attached only if the last message is
        // one.
        if (streamingEventsForLastMessage && !streamingEventsForLastMessage->isEmpty() && !messages.isEmpty() &&
            messages.last().role == QLatin1String("assistant")) {
            const Json events = StoredEventList::convertEventsToJson(*streamingEventsForLastMessage, messages.last().content);
            // The chat's message mostly holds these already, converted a moment before: the saved
            // copy then shares its list (a long reply's text is in it) instead of keeping a second.
            if (!sameEventsButTimes(messages.last().streamingEvents, events)) {
                // Changes the local list alone; the conversation passed in keeps its messages.
                AgentChatMessage last = messages.last();
                last.streamingEvents = QList<Json>(events.begin(), events.end());
                messages.last() = last;
            }
        }
        auto saving = ThreadSave::saveConversation(id, conversation.chatKind, conversation.createdAt, messages, conversation.source,
                                                   conversation.title, uid);
        const bool saved = co_await std::move(saving);
        // False from the save is not treated as an error: the outcome stays true, but the cache is
        // left alone.
        if (!saved) co_return SaveOutcome{true, id};
        // The cached copy carries the stored id and the messages with their events, so it matches
        // what was just written.
        AgentChatConversation copy = conversation;
        copy.id = id;
        copy.messages = messages;
        updateLocalCache(uid, Threads{copy});
        qCInfo(lcAgentChatStorage).noquote() << "Successfully saved conversation with final text: " + id;
        co_return SaveOutcome{true, id};
    } catch (const std::exception &e) {
        qCCritical(lcAgentChatStorage).noquote() << "Failed to save conversation: " + QString::fromUtf8(e.what());
        co_return SaveOutcome{false, conversation.id};
    }
}

// A non-empty cache answers at once and the sync reports later through the callback. With force or
// an empty cache the cloud is awaited and the callback is not used. Signed out, or after a failed
// read, the list is empty.
QCoro::Task<Threads> AgentChatStorageService::loadConversations(bool force, int limit, std::optional<QString> sourceFilter,
                                                                SyncCallback onBackgroundSync) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) {
        qCWarning(lcAgentChatStorage).noquote() << "No authenticated user found";
        co_return Threads{};
    }
    try {
        Threads cached = getFromLocalCache(uid);
        // Looks at the cache before filtering, so a filter that matches nothing still gets its
        // quick, empty answer while the sync runs.
        if (!cached.isEmpty() && !force) {
            Threads kept;
            for (const AgentChatConversation &c : cached)
                if (isListed(c, sourceFilter)) kept << c;
            sortNewestFirst(kept);
            // Cut after filtering and sorting, so the newest matching threads are the ones that
            // stay.
            if (kept.size() > limit) kept = kept.mid(0, limit);
            // The sync goes on after this coroutine has returned, which is why it takes its
            // arguments by value.
            platform::fireAndForget(syncInBackground(uid, limit, onBackgroundSync, sourceFilter), QStringLiteral("[AgentChatStorage] sync"));
            co_return kept;
        }
        auto loading = ThreadLoad::loadConversationPage(limit, uid);
        const Threads page = co_await std::move(loading);
        Threads kept;
        for (const AgentChatConversation &c : page) {
            // The limit was spent on the read, before this filter: 20 threads read with 3
            // specialist ones among them give 17.
            if (!isListed(c, sourceFilter)) continue;
            kept << c;
            state().cursorTimes.insert(c.id, c.updatedAt);
        }
        updateLocalCache(uid, kept, true);
        qCInfo(lcAgentChatStorage).noquote() << "Loaded " + QString::number(kept.size()) + " conversations from Firestore";
        co_return kept;
    } catch (const std::exception &e) {
        qCCritical(lcAgentChatStorage).noquote() << "Failed to load conversations: " + QString::fromUtf8(e.what());
        co_return Threads{};
    }
}

// Takes one of three ways: join a sync already running for the user, answer from the cache if the
// last one is under 20 seconds old, or start a new one. Whichever it is, the callback gets the
// threads through this caller's own filter and limit.
QCoro::Task<> AgentChatStorageService::syncInBackground(QString userId, int limit, SyncCallback callback,
                                                        std::optional<QString> sourceFilter) {
    ThreadListState &s = state();
    auto &shared = s.syncs[userId];
    if (shared && shared->isRunning()) {
        // While a task runs, this joins it and receives its result; the empty function is there
        // because run() needs one.
        auto joining = shared->run([]() -> QCoro::Task<std::optional<Threads>> { co_return std::nullopt; });
        const std::optional<Threads> result = co_await std::move(joining);
        if (result && callback) callback(listed(*result, sourceFilter, limit));
        co_return;
    }
    // In microseconds: a sync finished 5 seconds ago is fresh enough, one 25 seconds ago is not.
    // Another user's sync never counts.
    if (s.lastSyncAt && s.syncUserId == userId && platform::now().micros() - s.lastSyncAt->micros() < 20'000'000) {
        if (callback) {
            const Threads cached = getFromLocalCache(userId);
            // An empty cache is not reported, as it may merely mean that nothing could be read.
            if (!cached.isEmpty()) callback(listed(cached, sourceFilter, limit));
        }
        co_return;
    }
    if (!shared) shared = std::make_shared<platform::SharedTask<std::optional<Threads>>>();
    s.syncUserId = userId;
    // Not itself a coroutine: syncFirstPage() takes the id by value into its own frame and so does
    // not depend on this lambda's lifetime.
    auto work = [userId] { return syncFirstPage(userId); };
    // shared is a reference into the hash, which may change or go during the wait; this copy keeps
    // the task alive until its result is in.
    const std::shared_ptr<platform::SharedTask<std::optional<Threads>>> keep = shared;
    auto running = keep->run(work);
    const std::optional<Threads> result = co_await std::move(running);
    if (result && callback) callback(listed(*result, sourceFilter, limit));
}

// Collects a page of listed threads. Filtering happens after the read, so one cloud page can fall
// short and up to six are read: with a limit of 20, a first page with 8 hidden threads leaves 12
// and a second read follows.
QCoro::Task<Threads> AgentChatStorageService::getConversationsPage(int limit, std::optional<QString> lastId,
                                                                   std::optional<Timestamp> lastUpdatedAt) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return Threads{};
    try {
        Threads collected;
        for (int pass = 0; pass < 6; ++pass) {
            std::optional<Timestamp> cursor;
            // The time recorded for the last id is preferred; the caller's own time helps only on
            // the first pass, when that id is not known here.
            if (lastId && state().cursorTimes.contains(*lastId)) cursor = state().cursorTimes.value(*lastId);
            else if (pass == 0) cursor = lastUpdatedAt;
            auto loading = ThreadLoad::loadConversationPage(limit, uid, cursor);
            const Threads page = co_await std::move(loading);
            if (page.isEmpty()) break;
            lastId = page.last().id;
            // Hidden threads are recorded too, since the page's last id, where the next pass
            // starts, may be one of them.
            for (const AgentChatConversation &c : page) state().cursorTimes.insert(c.id, c.updatedAt);
            for (const AgentChatConversation &c : page)
                if (isListed(c, QStringLiteral("cloud"))) collected << c;
            // A page shorter than the limit is the last one, so reading on would find nothing.
            if (collected.size() >= limit || page.size() < limit) break;
        }
        // Two passes may collect too many, say 12 and 15 for a limit of 20. The 7 cut off are not
        // lost: the next page starts from the last thread returned.
        co_return collected.mid(0, limit);
    } catch (const std::exception &e) {
        qCCritical(lcAgentChatStorage).noquote() << "Failed to get conversations page: " + QString::fromUtf8(e.what());
        co_return Threads{};
    }
}

QCoro::Task<std::optional<AgentChatConversation>> AgentChatStorageService::loadConversation(QString threadId) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return std::nullopt;
    try {
        auto loading = ThreadLoad::loadConversation(ThreadDocuments::conversationIdFor(threadId), uid);
        // Awaited inside the try, so a failure during the read is caught here and becomes none.
        co_return co_await std::move(loading);
    } catch (const std::exception &e) {
        qCCritical(lcAgentChatStorage).noquote() << "Failed to load conversation " + threadId + ": " + QString::fromUtf8(e.what());
        co_return std::nullopt;
    }
}

// Signed out gives an empty list, but a failed read reaches the caller as an exception, unlike in
// loadConversation(). The same holds for the reads below.
QCoro::Task<QList<AgentChatMessage>> AgentChatStorageService::loadOpeningMessages(QString threadId) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return QList<AgentChatMessage>{};
    auto loading = ThreadLoad::loadOpeningMessages(threadId, uid);
    co_return co_await std::move(loading);
}

QCoro::Task<QList<AgentChatMessage>> AgentChatStorageService::loadOlderMessages(QString oldestMessageId, QString threadId, int limit) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return QList<AgentChatMessage>{};
    auto loading = ThreadLoad::loadOlderMessages(oldestMessageId, ThreadDocuments::conversationIdFor(threadId), limit, uid);
    co_return co_await std::move(loading);
}

// None stands for signed out here, apart from whatever page the read itself returns.
QCoro::Task<std::optional<ThreadLoad::SincePage>> AgentChatStorageService::loadMessagesSince(QString threadId, Timestamp since) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return std::nullopt;
    auto loading = ThreadLoad::loadMessagesSince(threadId, since, uid);
    co_return co_await std::move(loading);
}

QCoro::Task<bool> AgentChatStorageService::threadChangedSinceRead(QString threadId) {
    const QString uid = SignedInUser::uid();
    // Without a person nothing can be compared, so the thread counts as changed and a caller does
    // not rely on what it holds.
    if (uid.isEmpty()) co_return true;
    auto checking = ThreadLoad::threadChangedSinceRead(threadId, uid);
    co_return co_await std::move(checking);
}

QCoro::Task<std::optional<bool>> AgentChatStorageService::conversationIsGone(QString threadId) {
    const QString uid = SignedInUser::uid();
    // None means "not known", so being signed out is not mistaken for a deleted thread.
    if (uid.isEmpty()) co_return std::nullopt;
    auto checking = ThreadLoad::conversationIsGone(threadId, uid);
    co_return co_await std::move(checking);
}

void AgentChatStorageService::forgetCachedConversation(const QString &threadId) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) return;
    try {
        const auto text = prefs().getString(cacheKey(uid));
        if (!text || text->isEmpty()) return;
        const Json json = parseJsonOrThrow(text->toUtf8());
        Json kept = Json::array();
        if (json.is_array())
            for (const Json &e : json)
                if (e.is_object() && ThreadDocuments::text(e, "id") != threadId) kept.push_back(e);
        prefs().setString(cacheKey(uid), QString::fromStdString(kept.dump()));
    } catch (...) {
    }
}

void AgentChatStorageService::clearCache() {
    try {
        const QString uid = SignedInUser::uid();
        // The account's keys contain the uid, so they can be removed only while the person is
        // still signed in; the shared keys below need no uid.
        if (!uid.isEmpty()) {
            prefs().remove(cacheKey(uid));
            prefs().remove(lastSyncKey(uid));
        }
        // The single shared keys of earlier versions.
        prefs().remove(QStringLiteral("agent_chats_cache"));
        prefs().remove(QStringLiteral("agent_chats_last_sync"));
        qCInfo(lcAgentChatStorage).noquote() << "Cleared local cache";
    } catch (const std::exception &e) {
        qCWarning(lcAgentChatStorage).noquote() << "Failed to clear cache: " + QString::fromUtf8(e.what());
    }
}

} // namespace qh
