/*
 * Saves a conversation's messages as numbered slot documents under a thread, together with the
 * thread row that holds their count and preview. A save reads the stored row, finds the messages
 * that already have a slot, plans slots for the rest, builds the writes and commits them in a
 * transaction. A failed transaction falls back to a batch that checks each slot first; a rewind
 * goes straight to a batch of its own. The process-wide registries carry state between saves:
 * slots by message id, messages taken back, rewind points and replies stored elsewhere. Slots are
 * entered there before the commit, so a failed save has to take them out again.
 */
#include "services/chat/thread_save.h"
#include "platform/json_fields.h"
#include <QLoggingCategory>
#include <algorithm>
#include <memory>
#include "base/cloud/app_cloud.h"
#include "services/agent/runs/turn_stopped.h"
#include "services/agent/delegation/agent_registry.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/chat/agent_chat_conversation.h"
#include "services/chat/events_to_blocks.h"
#include "services/chat/message_parts.h"
#include "services/chat/failed_reply.h"
#include "services/chat/slot_transaction.h"
#include "services/chat/thread_documents.h"

namespace qh {

using platform::Timestamp;
using platform::cloud::CloudException;
using platform::cloud::DocumentReference;
using platform::cloud::DocumentSnapshot;
using platform::cloud::Query;
using platform::cloud::QuerySnapshot;
using platform::cloud::SetOptions;
using platform::cloud::Source;
using TD = ThreadDocuments;

namespace {

// The agent the person talks to; "primary" when no profile is loaded yet.
QString activeAgentIdOrPrimary() {
    const auto profile = AgentRegistry::instance().active();
    return profile && !profile->id.isEmpty() ? profile->id : QStringLiteral("primary");
}

// Empty both when the message has no metadata and when the key gives no text, so callers need just
// one test.
QString metaText(const AgentChatMessage &m, const char *key) {
    return m.metadata ? TD::text(*m.metadata, key) : QString();
}

bool isUser(const AgentChatMessage &m) { return m.role == QLatin1String("user"); }


// Creates an empty set the first time a conversation is asked for.
QSet<QString> &setOf(QHash<QString, QSet<QString>> &sets, const QString &conversationId) { return sets[conversationId]; }

// The first answer of the server, else of the default source.
QCoro::Task<QuerySnapshot> queryServerFirst(Query q) {
    std::optional<QuerySnapshot> snap;
    try {
        snap = co_await q.get(Source::Server);
    } catch (const std::exception &) {
    }
    // The server's failure is swallowed, but a failure of this second read reaches the caller.
    if (!snap) snap = co_await q.get(Source::Default);
    co_return *snap;
}

Query byClientId(const DocumentReference &thread, const QString &clientId) {
    // One document is enough: callers ask whether a copy exists, or which slot the first one sits
    // in.
    return thread.collection(QStringLiteral("messages")).where(platform::cloud::FieldPath(QStringLiteral("clientId")), QStringLiteral("=="), platform::cloud::CloudValue(clientId)).limit(1);
}

QStringList mediaUrls(const Json &blocks) {
    QStringList urls;
    for (const Json &b : blocks)
        if (TD::text(b, "type") == QLatin1String("media")) urls << TD::text(b, "url");
    return urls;
}

// What storedCopyCheck has to know about the message beside its blocks.
struct CopyCheckInput {
    DocumentReference thread;
    qint64 slot = 0;
    QString content;
    // True when this process's slot map holds the message at the very slot being checked, so the
    // stored copy is taken as this process's own and the guards for other writers' replies are
    // skipped.
    bool knownHere = false;
    // True when the slot was found through a client id lookup and not through the message's own id
    // or the slot map.
    bool matched = false;
};

// The stored-copy check of a message that already has a slot: nullopt skips it, else the
// blocks to write.
QCoro::Task<std::optional<Json>> storedCopyCheck(CopyCheckInput in, Json blocks) {
    // Starts as the fresh blocks, so that an error at any later step still leaves something to
    // write.
    Json merged = blocks;
    try {
        const DocumentReference ref = TD::messageRef(in.thread, TD::msgId(in.slot));
        const DocumentSnapshot snap = co_await ref.get(Source::Default);
        // A parted copy is compared whole.
        auto completing = MessageParts::complete(ref, TD::toJson(snap.data()));
        const Json stored = co_await std::move(completing);
        QString storedText;
        if (const auto it = stored.find("text"); it != stored.end()) {
            // A field of the wrong type ends in the catch below: the comparison is given up and
            // the message is written with what was merged so far.
            if (!it->is_string()) throw std::runtime_error("stored text is not a string");
            storedText = QString::fromStdString(it->get<std::string>()).trimmed();
        }
        Json storedBlocks = Json::array();
        if (const auto it = stored.find("blocks"); it != stored.end()) {
            if (!it->is_array()) throw std::runtime_error("stored blocks are not a list");
            for (const Json &b : *it)
                if (b.is_object()) storedBlocks.push_back(b);
        }
        // A media block is paired with the first stored media block of the same url, and their
        // contexts are joined, so a rewrite keeps takes and published ids that just the stored
        // copy knows. Blocks without a context object are left as they are.
        for (Json &b : merged) {
            if (TD::text(b, "type") != QLatin1String("media")) continue;
            const auto ctx = b.find("context");
            if (ctx == b.end() || !ctx->is_object()) continue;
            for (const Json &sb : storedBlocks) {
                if (TD::text(sb, "type") != QLatin1String("media") || TD::text(sb, "url") != TD::text(b, "url")) continue;
                const auto sctx = sb.find("context");
                if (sctx != sb.end() && sctx->is_object()) b["context"] = ThreadSave::mergeCardContext(*sctx, *ctx);
                break;
            }
        }
        // A stored copy with text that this process did not place stays untouched when its client
        // id ends in ":reply" or it is flagged as stopped. These tests come before any comparison
        // of text, so even a longer local text does not replace such a copy.
        if (!in.knownHere && !storedText.isEmpty()) {
            if (TD::text(stored, "clientId").endsWith(QLatin1String(":reply"))) co_return std::nullopt;
            if (const auto it = stored.find("stopped"); it != stored.end() && it->is_boolean() && it->get<bool>())
                co_return std::nullopt;
        }
        const QString content = in.content.trimmed();
        // For a message found by client id, a stored text that begins with the local one is at
        // least as complete: local "Hello wor" against stored "Hello world" writes nothing. For
        // other messages a shorter text is a real change and goes on to be written.
        const bool prefix = in.matched && storedText.startsWith(content);
        if (!storedText.isEmpty()) {
            if (content.isEmpty() || prefix) co_return std::nullopt;
            // With equal text the block count decides: 3 stored against 3 local blocks writes
            // nothing, while 2 stored against 3 local goes on and rewrites the copy.
            if (content == storedText && storedBlocks.size() >= merged.size()) co_return std::nullopt;
        }
        // From here on the document will be rewritten. Stored media whose url the local blocks
        // lack is appended, since the write carries the whole block list and would otherwise lose
        // it.
        const QStringList fresh = mediaUrls(merged);
        for (const Json &sb : storedBlocks) {
            if (TD::text(sb, "type") != QLatin1String("media")) continue;
            const QString url = TD::text(sb, "url");
            if (!url.isEmpty() && !fresh.contains(url)) merged.push_back(sb);
        }
        co_return merged;
    } catch (const std::exception &) {
        // A copy that can't be read or compared does not hold the message back: it is written
        // rather than skipped.
        co_return merged;
    }
}

struct Fallback {
    QHash<QString, qint64> placedNew;  // message id -> slot its document now holds
};

// The writes of a save whose transaction failed: never over another writer's document. A new
// message goes to its planned slot only when that slot is empty; a slot that already holds
// the same client id means the message is stored (a transaction that did commit after all);
// any other document moves it on to the next empty slot. A rewrite is dropped when its slot
// now holds another message.
QCoro::Task<Fallback> writeFallback(DocumentReference thread, qint64 base, QList<SlotWrite> writes,
                                    SlotTransaction::RowFor rowFor) {
    // At most three rounds, each with a new batch and new reads. The slots chosen in one round
    // stay in `writes`, so the next round searches on from there.
    for (int attempt = 1;; ++attempt) {
        Fallback out;
        const DocumentSnapshot threadSnap = co_await thread.get(Source::Default);
        const Json threadData = TD::toJson(threadSnap.data());
        const qint64 fresh = TD::count(threadData.contains("messageCount") ? &threadData["messageCount"] : nullptr).value_or(0);
        // The thread may have grown since the save read its count, so the larger of the two is the
        // least the row may hold. With base 10 and a fresh count of 12, a highest slot of 10 keeps
        // the total at 12, and a highest slot of 12 makes it 13.
        const qint64 floorCount = std::max(base, fresh);

        auto batch = AppCloud::db()->batch();
        QSet<qint64> used;
        qint64 highest = -1;
        // Points into `writes`, which is neither resized nor reordered while the batch is built,
        // so it is still valid when the row is made.
        const AgentChatMessage *newest = nullptr;
        auto note = [&](qint64 slot, const AgentChatMessage &m) {
            used.insert(slot);
            if (slot > highest) {
                highest = slot;
                newest = &m;
            }
        };
        for (SlotWrite &w : writes) {
            const QString clientId = TD::text(w.data, "clientId");
            if (!w.isNew) {
                const DocumentReference ref = TD::messageRef(thread, TD::msgId(w.slot));
                // Only a message whose id is not positional is compared with the document in its
                // slot. A missing document, or one without a client id, does not stop the rewrite.
                if (!TD::isPositional(w.message.id)) {
                    const DocumentSnapshot snap = co_await ref.get(Source::Default);
                    const QString stored = TD::text(TD::toJson(snap.data()), "clientId");
                    if (snap.exists() && !stored.isEmpty() && stored != clientId) continue;
                }
                MessageParts::write(batch, ref, SlotTransaction::documentFor(w), w.parts);
                note(w.slot, w.message);
                continue;
            }
            qint64 slot = w.slot;
            bool storedThere = false;
            for (;; ++slot) {
                // Slots claimed earlier in this batch are not yet in the store, so a read would
                // show them as empty. With new messages planned for 5 and 6 and slot 5 taken by
                // another writer, the first moves to 6 and the second, finding 6 claimed, looks at
                // 7.
                if (used.contains(slot)) continue;
                const DocumentReference ref = TD::messageRef(thread, TD::msgId(slot));
                const DocumentSnapshot snap = co_await ref.get(Source::Default);
                if (!snap.exists()) break;
                // An empty client id never counts as a match, or two messages without one would be
                // taken for the same.
                if (!clientId.isEmpty() && TD::text(TD::toJson(snap.data()), "clientId") == clientId) {
                    storedThere = true;
                    break;
                }
            }
            w.slot = slot;
            // Recorded even when the message turned out to be stored already, so the caller's slot
            // map points at the document that really holds it.
            out.placedNew.insert(w.message.id, slot);
            note(slot, w.message);
            if (storedThere) continue;
            MessageParts::write(batch, TD::messageRef(thread, TD::msgId(slot)), SlotTransaction::documentFor(w), w.parts, true);
        }
        // When all written slots lie below the known end, the count stays as it was; otherwise it
        // reaches one past the highest slot written.
        const qint64 total = highest < floorCount ? floorCount : highest + 1;
        batch.set(thread, TD::toCloudMap(rowFor(total, highest, newest)), SetOptions{true});
        try {
            co_await batch.commit();
            co_return out;
        } catch (const CloudException &e) {
            // Another writer took a slot between the reads and the commit: plan again.
            if (e.code() != platform::cloud::codes::AlreadyExists || attempt >= 3) throw;
        }
    }
}

// What a save reads of the stored thread row before it writes.
struct StoredThreadRow {
    bool existed = false;
    Json stored;
    qint64 base = 0;         // the stored message count, else the counted documents
    QString agent;
    QString storedSurface;
    bool resumeIsMap = false;
    bool resumeHasSurface = false;
    bool hasOrigin = false;
    QString surface;         // the surface the save writes
};

// Asks the server first, since the count read here decides where new messages go. If the server
// read fails, the default source answers, and if that fails too the save fails.
QCoro::Task<StoredThreadRow> readStoredThreadRow(DocumentReference thread) {
    std::optional<DocumentSnapshot> threadSnap;
    try {
        threadSnap = co_await thread.get(Source::Server);
    } catch (const std::exception &) {
    }
    if (!threadSnap) threadSnap = co_await thread.get(Source::Default);
    StoredThreadRow row;
    row.existed = threadSnap->exists();
    row.stored = TD::toJson(threadSnap->data());
    const Json &stored = row.stored;

    std::optional<qint64> storedCount;
    if (const auto it = stored.find("messageCount"); it != stored.end()) {
        // A count of the wrong type fails the save, because slots planned from a guessed end could
        // land on stored messages.
        if (!it->is_number()) throw std::runtime_error("messageCount is not a number");
        storedCount = TD::count(&*it);
    }
    qint64 counted = 0;
    // Counting the documents is needed just for a row that exists without a count. A failed count
    // is taken as 0 and does not stop the save.
    if (!storedCount && row.existed) {
        try {
            const platform::cloud::CollectionReference all = thread.collection(QStringLiteral("messages"));
            counted = co_await all.count();
        } catch (const std::exception &) {
            counted = 0;
        }
    }
    row.base = TD::storedBase(storedCount, counted);

    row.agent = TD::text(stored, "agentId");
    row.storedSurface = TD::text(stored, "surface");
    const auto resumeIt = stored.find("resume");
    row.resumeIsMap = resumeIt != stored.end() && resumeIt->is_object();
    const QString resumeSurface = row.resumeIsMap ? TD::text(*resumeIt, "surface") : QString();
    row.resumeHasSurface = row.resumeIsMap && !resumeSurface.isEmpty();
    row.hasOrigin = !TD::text(stored, "origin").isEmpty();
    // The row's own surface comes first, then the one in its resume map, then "chat".
    row.surface = !row.storedSurface.isEmpty() ? row.storedSurface
                  : !resumeSurface.isEmpty()   ? resumeSurface
                                               : QStringLiteral("chat");
    co_return row;
}

// The document of one message in its slot.
Json savedMessageData(const AgentChatMessage &m, const Json &blocks, const QString &surface) {
    const bool user = isUser(m);
    Json data = {{"role", user ? "user" : "assistant"}, {"text", toStd(m.content)}, {"blocks", blocks}, {"surface", toStd(surface)}, {"runId", ""}};
    // A reply is stored under its "replyClientId" when it has one, and other messages under their
    // own id. The lookups by client id in matchStoredByClientId and repliesStoredByOthers search
    // for these same values, so the choice has to stay the same in all three places.
    const QString replyClient = user ? QString() : metaText(m, "replyClientId");
    data["clientId"] = toStd(replyClient.isEmpty() ? m.id : replyClient);
    if (!user) {
        const QString replyTo = metaText(m, "replyToClientId");
        if (!replyTo.isEmpty()) data["replyToClientId"] = toStd(replyTo);
        // storedCopyCheck reads this flag later and leaves a stopped reply from elsewhere alone.
        if (TurnStopped::endsWithMarker(m.content)) data["stopped"] = true;
    }
    data["senderKind"] = user ? "user" : "agent";
    if (!user) data["senderId"] = toStd(activeAgentIdOrPrimary());
    data["createdAt"] = TD::timestampJson(m.timestamp);
    return data;
}

// The title the row keeps: a stored real title stays; otherwise the given one, else the
// person's opening words, else "Untitled".
QString savedTitle(const StoredThreadRow &row, const QString &title, const QList<AgentChatMessage> &list) {
    const QString storedTitle = row.existed ? TD::text(row.stored, "title").trimmed() : QString();
    const QString givenTitle = title.trimmed();
    QString newTitle;
    // A given placeholder is used only when the messages offer no opening words, and "Untitled"
    // only when the given title is empty as well.
    if (!TD::isPlaceholderTitle(givenTitle)) newTitle = givenTitle;
    else if (const QString opening = ThreadSave::openingTitle(list); !opening.isEmpty()) newTitle = opening;
    else if (!givenTitle.isEmpty()) newTitle = givenTitle;
    else newTitle = QStringLiteral("Untitled");
    return TD::isPlaceholderTitle(storedTitle) ? newTitle : storedTitle;
}

// What the thread row gets with the messages: counts, preview of the newest, and the fields a
// new or older row lacks.
struct ThreadRowInput {
    QString conversationId;
    StoredThreadRow row;
    QString title;
    bool postDrafts = false;
    Timestamp saveTime;
    Timestamp createdAt;
    std::optional<QString> source;
    std::optional<QString> chatKind;
};

// The returned function owns a copy of its input and changes nothing, so it can be called again
// with other totals, as writeFallback does in each round.
SlotTransaction::RowFor threadRowWriter(ThreadRowInput in) {
    return [in](qint64 total, qint64 highest, const AgentChatMessage *newest) {
        const StoredThreadRow &stored = in.row;
        Json row = {{"id", toStd(in.conversationId)}, {"title", toStd(in.title)}};
        if (stored.storedSurface.isEmpty()) row["surface"] = toStd(stored.surface);
        if (!stored.existed) row["visible"] = true;
        row["messageCount"] = total;
        if (in.postDrafts) row["hasPostDrafts"] = true;
        // The preview must describe the last message of the thread. With a total of 12 and a
        // highest written slot of 7, an older message was rewritten and the preview fields are
        // left out. The null test matters too: a rewind to 0 without writes gives total 0 and
        // highest -1, which passes the comparison with no message to show.
        if (newest && total == highest + 1) {
            // Text over 300 UTF-16 units is shortened, so the row stays small however long the
            // message is.
            row["lastMessagePreview"] = toStd(newest->content.size() > 300 ? platform::text::cutUtf16(newest->content, 300) : newest->content);
            row["lastMessageRole"] = isUser(*newest) ? "user" : "assistant";
            // Whoever reads the preview back (the companion's look-in) must not take an error for
            // something the agent said.
            row["lastMessageFailed"] = FailedReply::reasonOf(*newest).has_value();
            row["lastMessageId"] = toStd(TD::msgId(highest));
        }
        row["updatedAt"] = TD::timestampJson(in.saveTime);
        if (!stored.existed) row["createdAt"] = TD::timestampJson(in.createdAt);
        if (!stored.hasOrigin) row["origin"] = "app";
        if (stored.agent.isEmpty()) row["agentId"] = toStd(activeAgentIdOrPrimary());
        // Both fields are written with each save, as an empty text when the caller gave none.
        row["source"] = toStd(in.source.value_or(QString()));
        row["chatKind"] = toStd(in.chatKind.value_or(QString()));
        // A resume that already names a surface is not written again. One that is a map without a
        // surface gets just the surface, and "projectId" is sent as empty only when there was no
        // map that could hold one.
        if (!stored.resumeHasSurface) {
            Json resume = {{"surface", toStd(stored.surface)}};
            if (!stored.resumeIsMap) resume["projectId"] = "";
            row["resume"] = resume;
        }
        return row;
    };
}

// A rewind writes its slots over the old ones and drops the slots past the new end.
QCoro::Task<> writeRewound(DocumentReference thread, qint64 base, qint64 storedBase, QList<SlotWrite> writes,
                           SlotTransaction::RowFor rowFor) {
    auto batch = AppCloud::db()->batch();
    qint64 highest = -1;
    const AgentChatMessage *newest = nullptr;
    for (const SlotWrite &w : writes) {
        MessageParts::write(batch, TD::messageRef(thread, TD::msgId(w.slot)), SlotTransaction::documentFor(w), w.parts);
        if (w.slot > highest) {
            highest = w.slot;
            newest = &w.message;
        }
    }
    const qint64 total = highest < base ? base : highest + 1;
    // With 10 stored messages, a rewind to 4 and writes to slots 4 and 5, the total is 6 and slots
    // 6 to 9 are removed. Without any writes the total is 4 and slots 4 to 9 go.
    for (qint64 slot = total; slot < storedBase; ++slot) batch.remove(TD::messageRef(thread, TD::msgId(slot)));
    batch.set(thread, TD::toCloudMap(rowFor(total, highest, newest)), SetOptions{true});
    co_await batch.commit();
}

// What the message writes of a save are planned from.
struct SlotWritesInput {
    QString conversationId;
    DocumentReference thread;
    QList<AgentChatMessage> list;
    QList<std::optional<qint64>> known;  // each message's slot, when it has one
    QList<qint64> plan;                  // each message's slot to write
    qint64 base = 0;
    QHash<QString, qint64> matches;      // message id → slot another writer stored it in
    QString surface;
};

struct PlannedWrites {
    QList<SlotWrite> writes;
    bool postDrafts = false;
};

// The writes of a save: a message with a slot is rewritten only when its stored copy lacks
// it. A new message's slot is taken at once (and added to `given`).
QCoro::Task<PlannedWrites> slotWrites(SlotWritesInput in, QStringList &given) {
    PlannedWrites out;
    const QString &cid = in.conversationId;
    for (qsizetype j = 0; j < in.list.size(); ++j) {
        const AgentChatMessage &m = in.list[j];
        // Looked up anew for each message and not used after an await, because other code may
        // insert into the hash meanwhile and make the reference invalid.
        const auto &slotIds = TD::registries().slotMap[cid];
        const bool knownHere = !TD::isPositional(m.id) && slotIds.contains(m.id) && slotIds.value(m.id) == in.plan[j];
        // An older message that has a slot from elsewhere is taken as stored, without a read. With
        // base 10, a message loaded from slot 4 is skipped, while the one in slot 9 goes on, as
        // the last message may still have been growing when it was stored.
        if (in.known[j] && !knownHere && in.plan[j] < in.base - 1) continue;
        Json events = Json();
        if (m.streamingEvents) {
            events = Json::array();
            for (const Json &e : *m.streamingEvents) events.push_back(e);
        }
        Json blocks = EventsToBlocks::eventsToBlocks(events, m.content, m.mediaAttachments);
        // Only replies with a slot are compared with their stored copy. A person's message that
        // gets this far is written again as it is, and a new message has no copy to compare.
        if (in.known[j] && !isUser(m)) {
            CopyCheckInput check{in.thread, in.plan[j], m.content, knownHere, in.matches.contains(m.id)};
            auto checking = storedCopyCheck(check, blocks);
            const std::optional<Json> checked = co_await std::move(checking);
            if (!checked) continue;
            blocks = *checked;
        }
        // A message that yields no blocks is not stored and takes no entry in the slot map.
        if (blocks.empty()) continue;
        for (const Json &b : blocks)
            if (TD::text(b, "type") == QLatin1String("post_draft")) out.postDrafts = true;
        const bool isNew = !in.known[j];
        MessageParts::Split split = MessageParts::split(savedMessageData(m, blocks, in.surface));
        out.writes << SlotWrite{m, in.plan[j], isNew, std::move(split.data), std::move(split.parts)};
        if (isNew) {
            // Entered before anything is committed, so the map already answers for this message
            // while the save is awaiting. `given` lists what has to be undone if the save fails.
            TD::registries().slotMap[cid].insert(m.id, in.plan[j]);
            given << m.id;
        }
    }
    co_return out;
}

} // namespace

// Known slots stay, and the others are numbered in list order from past both the base and the
// highest known slot. With base 5 and known slots 3, none, 7, none the start moves to 8 and the
// plan is 3, 8, 7, 9.
QList<qint64> ThreadSave::planSlots(const QList<std::optional<qint64>> &known, qint64 base) {
    qint64 a = base;
    for (const auto &k : known)
        if (k && *k >= a) a = *k + 1;
    QList<qint64> out;
    out.reserve(known.size());
    for (const auto &k : known) out << (k ? *k : a++);
    return out;
}

// Gives slots to the replies that follow a matched message of the person, as long as the stored
// roles agree. If the message matched slot 4 and slot 5 holds an assistant turn but slot 6 a user
// turn, the first reply gets 5 and the second stays unmatched. A slot without a known role ends
// the run as well.
QHash<QString, qint64> ThreadSave::alignByClientId(const SlotKnown &slotKnown, const QList<AgentChatMessage> &messages,
                                                   const QHash<QString, qint64> &matchedUserSlots,
                                                   const QHash<qint64, QString> &storedRoles) {
    QHash<QString, qint64> out;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const AgentChatMessage &m = messages[i];
        if (!isUser(m) || slotKnown(m) || !matchedUserSlots.contains(m.id)) continue;
        const qint64 p = matchedUserSlots.value(m.id);
        out.insert(m.id, p);
        qint64 slot = p;
        for (qsizetype j = i + 1; j < messages.size(); ++j) {
            const AgentChatMessage &next = messages[j];
            if (isUser(next) || slotKnown(next)) break;
            ++slot;
            if (storedRoles.value(slot) != QLatin1String("assistant")) break;
            out.insert(next.id, slot);
        }
    }
    return out;
}

// Keeps the order of the messages and drops those whose id is registered as taken back for the
// conversation.
QList<AgentChatMessage> ThreadSave::withoutTakenBack(const QString &conversationId, const QList<AgentChatMessage> &messages) {
    const QSet<QString> taken = TD::registries().takenBack.value(conversationId);
    if (taken.isEmpty()) return messages;
    QList<AgentChatMessage> out;
    for (const AgentChatMessage &m : messages)
        if (!taken.contains(m.id)) out << m;
    return out;
}

QString ThreadSave::openingTitle(const QList<AgentChatMessage> &messages) {
    for (const AgentChatMessage &m : messages) {
        if (!isUser(m)) continue;
        // A message of the person that gives no title is passed over, and the next one is tried.
        const QString t = AgentChatConversation::titleFor(m.content, m.mediaAttachments);
        if (!t.isEmpty()) return t;
    }
    return {};
}

Json ThreadSave::mergeCardContext(const Json &stored, const Json &fresh) {
    auto takes = [](const Json &c) -> size_t {
        const auto it = c.find("takes");
        return it != c.end() && it->is_array() ? it->size() : 0;
    };
    // The side with more takes is used whole, and a tie goes to the fresh one. Only the published
    // ids are joined from both: with [a, b] stored and [b, c] fresh the result lists a, b, c.
    Json out = takes(stored) > takes(fresh) ? stored : fresh;
    Json ids = Json::array();
    QSet<QString> seen;
    for (const Json *c : {&stored, &fresh}) {
        const auto it = c->find("publishedIds");
        if (it == c->end() || !it->is_array()) continue;
        for (const Json &v : *it) {
            if (!v.is_string()) continue;
            const QString id = QString::fromStdString(v.get<std::string>());
            if (seen.contains(id)) continue;
            seen.insert(id);
            ids.push_back(v);
        }
    }
    // With no ids found on either side, the chosen context keeps its field as it was.
    if (!ids.empty()) out["publishedIds"] = ids;
    return out;
}

// Finds messages of the person by client id, then reads the roles in the slots behind each match
// so that alignByClientId can place the replies. Messages that already have a slot are not looked
// up.
QCoro::Task<QHash<QString, qint64>> ThreadSave::matchStoredByClientId(DocumentReference thread, QList<AgentChatMessage> messages,
                                                                      SlotKnown slotKnown, qint64 storedCount) {
    QHash<QString, qint64> matched;
    QHash<qint64, QString> roles;
    try {
        for (qsizetype i = 0; i < messages.size(); ++i) {
            const AgentChatMessage &m = messages[i];
            if (!isUser(m) || slotKnown(m) || m.id.isEmpty()) continue;
            const Query q = byClientId(thread, m.id);
            auto pending = queryServerFirst(q);
            const QuerySnapshot snap = co_await std::move(pending);
            if (snap.empty()) continue;
            const auto p = TD::indexOfMessageId(snap.docs().front().id());
            // A document whose id names no slot can't be used for planning and counts as not
            // found.
            if (!p) continue;
            matched.insert(m.id, *p);
            for (qsizetype j = i + 1; j < messages.size(); ++j) {
                const AgentChatMessage &next = messages[j];
                // The nth message after the match is expected n slots further on. alignByClientId
                // counts the same way, and the two loops have to stay in step or the roles would
                // be compared with the wrong messages.
                const qint64 slot = *p + (j - i);
                if (isUser(next) || slotKnown(next) || slot >= storedCount) break;
                const DocumentReference ref = TD::messageRef(thread, TD::msgId(slot));
                const DocumentSnapshot doc = co_await ref.get(Source::Default);
                const QString role = TD::text(TD::toJson(doc.data()), "role");
                // No role means there is no usable document in that slot, so the run of stored
                // replies ends here.
                if (role.isEmpty()) break;
                roles.insert(slot, role);
            }
        }
    } catch (const std::exception &) {
        // What was found so far stands.
    }
    if (matched.isEmpty()) co_return QHash<QString, qint64>{};
    co_return alignByClientId(slotKnown, messages, matched, roles);
}

// Returns the ids of replies that have no slot but whose "replyClientId" is already in the thread.
// `matched` tells which messages to leave out of the search. A failed lookup ends the search and
// keeps what was found, so the replies not reached are treated as not stored.
QCoro::Task<QSet<QString>> ThreadSave::repliesStoredByOthers(DocumentReference thread, QList<AgentChatMessage> messages,
                                                             SlotKnown matched) {
    QSet<QString> out;
    try {
        for (const AgentChatMessage &m : messages) {
            if (isUser(m) || matched(m)) continue;
            const QString reply = metaText(m, "replyClientId");
            if (reply.isEmpty()) continue;
            const Query q = byClientId(thread, reply);
            auto pending = queryServerFirst(q);
            const QuerySnapshot snap = co_await std::move(pending);
            if (!snap.empty()) out.insert(m.id);
        }
    } catch (const std::exception &) {
    }
    co_return out;
}

// Answers false for an editor thread and true when the messages are stored or nothing needs
// writing. Errors that the fallbacks don't absorb are thrown on, after the slots given by this
// save have been forgotten.
QCoro::Task<bool> ThreadSave::saveConversation(QString threadId, std::optional<QString> chatKind, Timestamp createdAt,
                                               QList<AgentChatMessage> messages, std::optional<QString> source, QString title,
                                               QString userId) {
    const QString cid = TD::conversationIdFor(threadId);
    if (TD::isEditorThread(threadId)) co_return false;
    QList<AgentChatMessage> kept;
    for (const AgentChatMessage &m : messages)
        if (!TD::isStoredElsewhere(threadId, m.id)) kept << m;
    if (kept.isEmpty()) co_return true;

    TD::registries().slotMap[cid];
    QStringList given;  // the slots this save gave, forgotten when it fails
    // Fetches the map again when called, since a reference held across the awaits could have
    // become invalid.
    auto forget = [&] {
        auto &slotIds = TD::registries().slotMap[cid];
        for (const QString &id : given) slotIds.remove(id);
    };

    try {
        const DocumentReference thread = TD::threadRef(threadId, userId);
        auto reading = readStoredThreadRow(thread);
        const StoredThreadRow stored = co_await std::move(reading);
        const qint64 n = stored.base;

        QList<AgentChatMessage> list = withoutTakenBack(cid, kept);

        auto knownSlot = [cid](const AgentChatMessage &m) -> std::optional<qint64> {
            // An id that names its slot comes before the slot map, which covers messages that
            // still carry the id they were created with.
            if (auto p = TD::indexOfMessageId(m.id)) return p;
            const auto &slotIds = TD::registries().slotMap[cid];
            if (slotIds.contains(m.id)) return slotIds.value(m.id);
            return std::nullopt;
        };
        SlotKnown slotKnown = [knownSlot](const AgentChatMessage &m) { return knownSlot(m).has_value(); };

        // A rewind writes from its point on when a message has no slot below it.
        const std::optional<qint64> rewindPoint =
            TD::registries().rewindTo.contains(cid) ? std::optional<qint64>(TD::registries().rewindTo.value(cid)) : std::nullopt;
        bool rewinding = false;
        // A rewind mark at or past the stored end has nothing to cut. With a mark of 4 and 10
        // stored messages, a list holding just slots 0 to 3 is saved normally, while a message at
        // slot 6 or one without a slot starts the rewind.
        if (rewindPoint && *rewindPoint < n) {
            for (const AgentChatMessage &m : list) {
                const auto k = knownSlot(m);
                if (!k || *k >= *rewindPoint) {
                    rewinding = true;
                    break;
                }
            }
        }
        const qint64 base = rewinding ? *rewindPoint : n;

        // Messages another writer stored already: by client id, and replies stored by others.
        QHash<QString, qint64> matches;
        QSet<QString> replies;
        // A rewind does not search for stored copies: its messages without a slot are numbered
        // afresh from the rewind point.
        if (!rewinding) {
            auto matching = matchStoredByClientId(thread, list, slotKnown, n);
            matches = co_await std::move(matching);
            SlotKnown matchedTest = [slotKnown, matches](const AgentChatMessage &m) { return slotKnown(m) || matches.contains(m.id); };
            auto replying = repliesStoredByOthers(thread, list, matchedTest);
            replies = co_await std::move(replying);
        }
        {
            QList<AgentChatMessage> rest;
            for (const AgentChatMessage &m : list)
                if (!replies.contains(m.id)) rest << m;
            // The taken-back set is applied a second time because other code may have added to it
            // while the lookups were awaited.
            list = withoutTakenBack(cid, rest);
        }

        QList<std::optional<qint64>> known;
        for (const AgentChatMessage &m : list) {
            std::optional<qint64> k = knownSlot(m);
            if (!k && matches.contains(m.id)) k = matches.value(m.id);
            // Slots from the rewind point on are given up, so these messages count as new and are
            // numbered again without gaps from the old tail. With a point of 4, a first message
            // formerly at 6 is planned for slot 4.
            if (rewinding && k && *k >= *rewindPoint) k.reset();
            known << k;
        }
        const QList<qint64> plan = planSlots(known, base);

        auto planning = slotWrites(SlotWritesInput{cid, thread, list, known, plan, base, matches, stored.surface}, given);
        const PlannedWrites planned = co_await std::move(planning);
        const QList<SlotWrite> &writes = planned.writes;

        auto rememberReplies = [&] {
            for (const QString &id : replies) {
                setOf(TD::registries().storedElsewhere, cid).insert(id);
                setOf(TD::registries().copiesOfStored, cid).insert(id);
            }
        };
        // A rewind goes on even without writes, because the slots past its point still have to be
        // removed and the count lowered.
        if (writes.isEmpty() && !rewinding) {
            // Replies found stored are remembered even when nothing else is written.
            rememberReplies();
            co_return true;
        }

        const SlotTransaction::RowFor rowFor = threadRowWriter(ThreadRowInput{
            cid, stored, savedTitle(stored, title, list), planned.postDrafts, AppCloud::agreedNow(), createdAt, source, chatKind});

        // The transaction first; a rewind, or a failed transaction, writes by batch.
        std::optional<SlotPlacement> placement;
        if (!rewinding) {
            try {
                auto placing = SlotTransaction::run(thread, base, known, writes, rowFor, kTransactionLimit);
                placement = co_await std::move(placing);
            } catch (const std::exception &e) {
                qDebug().noquote() << "[ConversationBlocksAdapter] slot transaction failed, writing by batch:" << e.what();
            }
        }

        if (!placement && rewinding) {
            auto rewriting = writeRewound(thread, base, n, writes, rowFor);
            co_await std::move(rewriting);
        } else if (!placement) {
            auto writing = writeFallback(thread, base, writes, rowFor);
            const Fallback done = co_await std::move(writing);
            auto &slotIds = TD::registries().slotMap[cid];
            // Replaces the planned slots with the ones where the documents really ended up.
            for (auto it = done.placedNew.begin(); it != done.placedNew.end(); ++it) slotIds.insert(it.key(), it.value());
        } else {
            auto &slotIds = TD::registries().slotMap[cid];
            // The transaction reports its own slots, and these overwrite the planned ones entered
            // by slotWrites.
            for (const SlotWrite &w : placement->writes)
                if (w.isNew) slotIds.insert(w.message.id, w.slot);
            if (!placement->alreadyStored.isEmpty()) {
                for (const QString &id : placement->alreadyStored) {
                    // The transaction found these messages stored already, so the slot given to
                    // them here must not remain in the map as if it were theirs.
                    slotIds.remove(id);
                    setOf(TD::registries().storedElsewhere, cid).insert(id);
                    setOf(TD::registries().copiesOfStored, cid).insert(id);
                }
            }
        }
        // Reached only after the writes succeeded, so a failed save marks none of these replies.
        rememberReplies();
        // The mark is removed only if it still has the value this save worked with. A rewind
        // requested during the awaits has set another value and stays for the next save.
        if (rewinding && TD::registries().rewindTo.value(cid, -1) == *rewindPoint) TD::registries().rewindTo.remove(cid);
        co_return true;
    } catch (...) {
        // Without this, the next save would find slots for messages that were never stored and
        // treat them as rewrites instead of new messages.
        forget();
        throw;
    }
}

} // namespace qh
