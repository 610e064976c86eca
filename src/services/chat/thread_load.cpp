/*
 * Reads stored threads back into conversations and messages. A page is usually gathered by two
 * queries, one by date and one by numbered id, merged by pageOf, completed by MessageParts, put in
 * display order and turned into messages by messageFromDoc. On the way the ids and a mark of the
 * thread document go into the ThreadDocuments registries, which later answer whether a message is
 * stored and whether the thread has changed. Failures of the database reads do not reach the
 * caller as exceptions: they come back as an empty list, nullopt or "changed".
 */
#include "services/chat/thread_load.h"
#include "platform/json_fields.h"
#include <QHash>
#include <QSet>
#include <algorithm>
#include "platform/text/text_forms.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "services/chat/blocks_to_events.h"
#include "services/chat/message_parts.h"
#include "services/chat/thread_documents.h"
#include "services/chat/tool_media_blocks.h"

namespace qh {

using platform::Timestamp;
using platform::cloud::CloudArray;
using platform::cloud::CloudValue;
using platform::cloud::CollectionReference;
using platform::cloud::Direction;
using platform::cloud::DocumentReference;
using platform::cloud::DocumentSnapshot;
using platform::cloud::FieldPath;
using platform::cloud::Query;
using platform::cloud::QuerySnapshot;
using TD = ThreadDocuments;

namespace {
Json rowOf(const DocumentSnapshot &doc) {
    Json row = TD::toJson(doc.data());
    // The document's name replaces any "id" among its fields, so later steps can trust row ids to
    // name documents.
    row["id"] = toStd(doc.id());
    return row;
}

QList<Json> rowsOf(const QuerySnapshot &snap, bool reversed) {
    QList<Json> rows;
    for (const DocumentSnapshot &d : snap.docs()) rows << rowOf(d);
    // Queries for the newest rows run in descending order; reversing them gives the oldest first,
    // as the later steps expect.
    if (reversed) std::reverse(rows.begin(), rows.end());
    return rows;
}

CollectionReference messagesOfThread(const QString &threadId, const QString &userId) {
    return TD::threadRef(threadId, userId).collection(QStringLiteral("messages"));
}

// The rows the server numbered: their ids ("m" and six digits) sort as the numbered do.
Query slotRows(const CollectionReference &messages, const QString &below = QString()) {
    const FieldPath id = FieldPath::documentId();
    // Without below the range is m000000 to m999999 inclusive; with it the end is exclusive, so
    // the row named by below is not returned again.
    return messages.where(id, QStringLiteral(">="), CloudValue(TD::msgId(0)))
        .where(id, below.isEmpty() ? QStringLiteral("<=") : QStringLiteral("<"), CloudValue(below.isEmpty() ? TD::msgId(999'999) : below));
}

// One page in the server's order: the numbered rows the slot read found, with the rows
// without a slot (another kind of client's) that the date read found, all by date, for
// inSlotOrder to put the numbered ones in their numbered' order. A date says nothing of where a
// numbered row stands: a computer whose clock was set back dates its newest message early.
QList<Json> pageOf(QList<Json> bySlot, const QList<Json> &byDate) {
    // Ids are compared as text in the query, so m5x also falls between m000000 and m999999 without
    // being a numbered id. Both reads can return such a row, and held keeps it from appearing
    // twice.
    QSet<QString> held;
    for (const Json &row : bySlot) held.insert(TD::text(row, "id"));
    // Numbered rows seen only by the date read are dropped: the slot read decides which of them
    // belong to the page, and adding others could leave gaps in the numbering.
    for (const Json &row : byDate)
        if (const QString id = TD::text(row, "id"); !TD::isPositional(id) && !held.contains(id)) bySlot << row;
    // Rows with equal dates keep their order; a row without a readable date counts as 0 and goes
    // first.
    std::stable_sort(bySlot.begin(), bySlot.end(), [](const Json &x, const Json &y) {
        return TD::millis(json::member(x, "createdAt")) < TD::millis(json::member(y, "createdAt"));
    });
    return bySlot;
}

std::optional<QString> surfaceOf(const Json &data) {
    const Json *resume = json::member(data, "resume");
    if (!resume || !resume->is_object()) return std::nullopt;
    return TD::optionalText(json::member(*resume, "surface"));
}
} // namespace

AgentChatConversation ThreadLoad::summaryOf(const QString &id, const Json &data, const QString &userId) {
    AgentChatConversation c;
    c.id = id;
    c.title = TD::text(data, "title");
    if (c.title.isEmpty()) c.title = QStringLiteral("Untitled");
    // A missing date reads as the present moment, so such a thread looks new rather than decades
    // old.
    c.createdAt = TD::time(json::member(data, "createdAt"));
    c.updatedAt = TD::time(json::member(data, "updatedAt"));
    c.userId = userId;
    c.source = TD::optionalText(json::member(data, "source"));
    c.chatKind = TD::optionalText(json::member(data, "chatKind"));
    c.agentId = TD::optionalText(json::member(data, "agentId"));
    c.surface = surfaceOf(data);
    c.messageCount = TD::count(json::member(data, "messageCount"));
    c.lastMessagePreview = TD::text(data, "lastMessagePreview");
    return c;
}

// Recognises thread documents with nothing to show, which the list skips: no title and no count;
// reserved with no messages, preview or last role; or a count of 0 with neither preview nor
// creation date. A title alone does not save a row from the last two cases.
bool ThreadLoad::isStubRow(const Json &data) {
    const QString title = TD::text(data, "title").trimmed();
    const QString preview = TD::text(data, "lastMessagePreview").trimmed();
    const std::optional<qint64> count = TD::count(json::member(data, "messageCount"));
    if (title.isEmpty() && !count) return true;
    const Json *reserved = json::member(data, "reserved");
    if (reserved && reserved->is_boolean() && reserved->get<bool>() && (!count || *count <= 0) && preview.isEmpty() &&
        TD::text(data, "lastMessageRole").isEmpty())
        return true;
    const Json *created = json::member(data, "createdAt");
    if (count && *count == 0 && preview.isEmpty() && (!created || created->is_null())) return true;
    return false;
}

QCoro::Task<QList<AgentChatConversation>> ThreadLoad::loadConversationPage(int pageSize, QString userId,
                                                                           std::optional<Timestamp> startAfterUpdatedAt) {
    QList<AgentChatConversation> out;
    try {
        const CollectionReference threads = TD::threadsOf(userId);
        std::optional<DocumentSnapshot> cursor;
        // The limit applies before hidden and stub threads are filtered out, so one query may
        // yield too few. With a page size of 20 and 6 rows skipped, 14 remain and another query
        // follows. Five rounds at most bound the reads, so a short result does not prove that the
        // list has ended.
        for (int q = 0; q < 5 && out.size() < pageSize; ++q) {
            Query query = threads.orderBy(FieldPath(QStringLiteral("updatedAt")), Direction::Descending).limit(pageSize);
            // The caller's time is the starting point only until a document has been read; from
            // then on the last document is, which also separates threads with equal times.
            if (cursor) query = query.startAfter(*cursor);
            else if (startAfterUpdatedAt) query = query.startAfter(CloudArray{CloudValue(*startAfterUpdatedAt)});
            const QuerySnapshot snap = co_await query.get();
            for (const DocumentSnapshot &doc : snap.docs()) {
                const Json data = TD::toJson(doc.data());
                const Json *visible = json::member(data, "visible");
                // Only an explicit false hides a thread; a missing or non-boolean field leaves it
                // listed.
                if (visible && visible->is_boolean() && !visible->get<bool>()) continue;
                if (isStubRow(data)) continue;
                out << summaryOf(doc.id(), data, userId);
            }
            // Fewer documents than asked for means the collection is exhausted.
            if (snap.size() < pageSize) break;
            // Taken from the raw documents, so skipped threads at the end are not read again.
            cursor = snap.docs().back();
        }
    } catch (const std::exception &) {
        // Threads gathered by earlier rounds are discarded too, so a failure looks the same as an
        // empty list.
        co_return QList<AgentChatConversation>{};
    }
    // The last round can overshoot: 14 threads plus 17 more make 31, cut to 20.
    if (out.size() > pageSize) out = out.mid(0, pageSize);
    co_return out;
}

// Uses the id as given, while isStoredElsewhere looks it up under conversationIdFor, so callers
// must pass the mapped id. Ids are only added here, never removed.
void ThreadLoad::rememberStoredElsewhere(const QString &conversationId, const QList<Json> &rows) {
    auto &set = TD::registries().storedElsewhere[conversationId];
    for (const Json &row : rows) {
        const QString id = TD::text(row, "id");
        if (!id.isEmpty() && !TD::isPositional(id)) set.insert(id);
    }
}

// True for a row that is nothing but tool calls and their media, which foldToolOnlyTurns may join
// with its neighbours. Numbered rows never qualify, nor does a row with text, a handoff or a
// moment. At least one tool block is needed: [tool, media] passes, [media] alone does not.
bool ThreadLoad::isToolOnlyTurn(const Json &row) {
    if (TD::text(row, "role") == QLatin1String("user")) return false;
    if (TD::isPositional(TD::text(row, "id"))) return false;
    if (!TD::text(row, "text").trimmed().isEmpty()) return false;
    if (const Json *h = json::member(row, "handoff"); h && !h->is_null()) return false;
    if (!TD::text(row, "moment").isEmpty()) return false;
    const Json *blocks = json::member(row, "blocks");
    if (!blocks || !blocks->is_array() || blocks->empty()) return false;
    bool tool = false;
    for (const Json &b : *blocks) {
        if (!b.is_object()) return false;
        const QString type = TD::text(b, "type");
        if (type == QLatin1String("tool")) tool = true;
        else if (type != QLatin1String("media")) return false;
    }
    return tool;
}

// Joins neighbouring tool-only rows of the same author and prompt into one. Any other row, or a
// change of author or prompt, closes the group, so the order of rows stays as it was. A group of
// one also passes through withToolMedia.
QList<Json> ThreadLoad::foldToolOnlyTurns(const QList<Json> &rows) {
    QList<Json> out;
    std::optional<Json> pending;
    auto flush = [&] {
        if (pending) out << ToolMediaBlocks::withToolMedia(*pending);
        pending.reset();
    };
    for (const Json &row : rows) {
        if (!isToolOnlyTurn(row)) {
            flush();
            out << row;
            continue;
        }
        if (pending && TD::text(*pending, "author") == TD::text(row, "author") &&
            TD::text(*pending, "replyToClientId") == TD::text(row, "replyToClientId")) {
            // The first row's id and fields survive, with the later blocks appended; of the stop
            // reasons the last non-empty one counts.
            Json merged = *pending;
            Json blocks = merged["blocks"];
            for (const Json &b : row["blocks"]) blocks.push_back(b);
            merged["blocks"] = blocks;
            if (!TD::text(row, "stopReason").isEmpty()) merged["stopReason"] = row["stopReason"];
            pending = merged;
            continue;
        }
        flush();
        pending = row;
    }
    // A group still open at the end of the list would be lost without this.
    flush();
    return out;
}

// Sorts the numbered rows among the positions they already occupy and leaves the others in place:
// [m000005, x, m000003] becomes [m000003, x, m000005].
QList<Json> ThreadLoad::inSlotOrder(QList<Json> rows) {
    QList<qsizetype> places;
    QList<std::pair<qint64, Json>> slotted;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (const auto slot = TD::indexOfMessageId(TD::text(rows[i], "id"))) {
            places << i;
            // The row is moved out after its id has been read; the loop below refills each emptied
            // place, since both lists have the same length.
            slotted.emplaceBack(*slot, std::move(rows[i]));
        }
    std::stable_sort(slotted.begin(), slotted.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    for (qsizetype k = 0; k < places.size(); ++k) rows[places[k]] = std::move(slotted[k].second);
    return rows;
}

// Tells whether numbered messages are missing between the lowest and highest held, or after the
// highest. Gaps below the lowest do not count, as older pages may simply not be loaded yet.
bool ThreadLoad::missesASlot(const QList<AgentChatMessage> &messages, std::optional<qint64> messageCount) {
    QSet<qint64> held;
    for (const AgentChatMessage &m : messages)
        if (const auto slot = TD::indexOfMessageId(m.id)) held.insert(*slot);
    if (held.isEmpty()) return false;
    const auto [lowest, highest] = std::minmax_element(held.begin(), held.end());
    // Slots 3, 4 and 6 span 4 places but are 3, so one is missing. Slots 3, 4 and 5 have no gap,
    // but with a messageCount of 7 slot 6 is still absent, as 5 + 1 < 7.
    return *highest - *lowest + 1 != held.size() || (messageCount && *highest + 1 < *messageCount);
}

// Moves a reply up to the prompt it answers when another person's message got in between: [U1, U2,
// reply to U1] becomes [U1, reply, U2]. Several replies to one prompt keep their order. A reply
// whose prompt is not among the earlier rows stays where it was.
QList<Json> ThreadLoad::keepRepliesWithTheirPrompts(const QList<Json> &rows) {
    const auto isPerson = [](const Json &row) { return TD::text(row, "role") == QLatin1String("user"); };
    QList<Json> out;
    out.reserve(rows.size());
    for (const Json &row : rows) {
        const QString prompt = isPerson(row) ? QString() : TD::text(row, "replyToClientId");
        qsizetype at = out.size();
        if (!prompt.isEmpty()) {
            // After its prompt and what already follows it, before the next person's message.
            qsizetype promptAt = -1;
            // Searched from the end, so the latest message with that clientId is taken.
            for (qsizetype i = out.size() - 1; i >= 0 && promptAt < 0; --i)
                if (isPerson(out[i]) && TD::text(out[i], "clientId") == prompt) promptAt = i;
            if (promptAt >= 0)
                for (qsizetype i = promptAt + 1; i < out.size(); ++i)
                    if (isPerson(out[i])) {
                        at = i;
                        break;
                    }
        }
        out.insert(at, row);
    }
    return out;
}

bool ThreadLoad::isSystemAuthor(const Json &value) {
    const QString text = value.is_null() ? QString() : value.is_string() ? QString::fromStdString(value.get<std::string>())
                                                                          : platform::text::defaultText(value);
    return text.trimmed().startsWith(QLatin1String("system:"));
}

bool ThreadLoad::isSystemTurnStart(const AgentChatMessage &message) {
    // messageFromDoc keeps an author on a person's message only when isSystemAuthor accepts it, so
    // an ordinary message fails this test.
    if (message.role != QLatin1String("user") || !message.metadata || !message.metadata->is_object()) return false;
    const auto it = message.metadata->find("author");
    return it != message.metadata->end() && isSystemAuthor(*it);
}

// Builds the shown message from a stored row. Media blocks become attachments for both roles,
// while the events made from the blocks are kept for the assistant only. Any role other than
// "user" is read as the assistant, and metadata, events and attachments stay unset when there is
// nothing to put in them.
AgentChatMessage ThreadLoad::messageFromDoc(const Json &row) {
    const Json *blocksValue = json::member(row, "blocks");
    const Json blocks = blocksValue && blocksValue->is_array() ? *blocksValue : Json::array();
    const Json events = BlocksToEvents::blocksToEvents(blocks);
    QList<ChatMediaAttachment> attachments;
    for (const Json &b : blocks) {
        if (!b.is_object() || TD::text(b, "type") != QLatin1String("media")) continue;
        const QString url = TD::text(b, "url");
        // Without a url there is nothing to show or to match a context against.
        if (url.isEmpty()) continue;
        ChatMediaAttachment a;
        a.type = TD::text(b, "mediaType");
        if (a.type.isEmpty()) a.type = QStringLiteral("image");
        a.url = url;
        a.title = TD::optionalText(json::member(b, "title"));
        a.thumbnailUrl = TD::optionalText(json::member(b, "thumbnailUrl"));
        a.localPath = TD::optionalText(json::member(b, "localPath"));
        a.expiredReason = TD::optionalText(json::member(b, "expiredReason"));
        // Fractions are cut off: 12.7 seconds becomes 12.
        a.duration = TD::count(json::member(b, "durationSec"));
        if (const Json *m = json::member(b, "metadata"); m && m->is_object()) a.metadata = *m;
        if (const Json *c = json::member(b, "context"); c && c->is_object()) a.context = *c;
        const Json *lo = json::member(b, "localOnly");
        a.localOnly = lo && lo->is_boolean() && lo->get<bool>();
        const Json *ex = json::member(b, "expired");
        a.expired = ex && ex->is_boolean() && ex->get<bool>();
        attachments << a;
    }
    const bool user = TD::text(row, "role") == QLatin1String("user");
    AgentChatMessage m;
    m.id = TD::text(row, "id");
    m.role = user ? QStringLiteral("user") : QStringLiteral("assistant");
    m.content = TD::text(row, "text");
    m.timestamp = TD::time(json::member(row, "createdAt"));
    m.senderId = TD::optionalText(json::member(row, "senderId"));

    Json meta = Json::object();
    if (!user) {
        const QString moment = TD::text(row, "moment");
        if (!moment.isEmpty()) {
            meta["moment"] = toStd(moment);
            meta["ref"] = toStd(TD::text(row, "ref"));
            Json actions = Json::array();
            if (const Json *a = json::member(row, "actions"); a && a->is_array())
                for (const Json &item : *a)
                    if (item.is_object()) actions.push_back(item);
            meta["actions"] = actions;
        }
    }
    if (user) {
        // Only system authors are passed on, which is what isSystemTurnStart later looks for.
        if (const Json *author = json::member(row, "author"); author && isSystemAuthor(*author)) meta["author"] = toStd(TD::text(row, "author").trimmed());
    } else {
        const QString reason = TD::text(row, "stopReason").trimmed();
        if (!reason.isEmpty()) meta["stopReason"] = toStd(reason);
        if (const QString prompt = TD::text(row, "replyToClientId"); !prompt.isEmpty()) meta["replyToClientId"] = toStd(prompt);
    }
    if (user) {
        // An undelivered flag and a steerState of not_read both end up as the same state.
        const Json *und = json::member(row, "undelivered");
        if (TD::text(row, "steerState") == QLatin1String("not_read") || (und && und->is_boolean() && und->get<bool>()))
            meta["steerState"] = "not_read";
    }
    if (!meta.empty()) m.metadata = meta;
    if (!user && !events.empty()) m.streamingEvents = QList<Json>(events.begin(), events.end());
    if (!attachments.isEmpty()) m.mediaAttachments = attachments;
    return m;
}

QList<AgentChatMessage> ThreadLoad::messagesOf(const QString &conversationId, const QList<Json> &rows) {
    // Must come before asShown: folding drops the ids of joined rows, yet those rows are stored
    // and must be known as such.
    rememberStoredElsewhere(conversationId, rows);
    QList<AgentChatMessage> out;
    for (const Json &row : asShown(rows)) out << messageFromDoc(row);
    return out;
}

// Loads the thread document with its newest messages. nullopt covers both a missing thread and a
// failed read; conversationIsGone tells the two apart.
QCoro::Task<std::optional<AgentChatConversation>> ThreadLoad::loadConversation(QString conversationId, QString userId) {
    try {
        const DocumentReference ref = TD::threadRef(conversationId, userId);
        const CollectionReference messages = ref.collection(QStringLiteral("messages"));
        const Query newest = messages.orderBy(FieldPath(QStringLiteral("createdAt")), Direction::Descending).limit(24);
        const Query newestSlots = slotRows(messages).orderBy(FieldPath::documentId(), Direction::Descending).limit(24);
        // Both page reads are requested before the thread document is awaited, so the three can
        // overlap instead of queueing.
        auto pendingRows = newest.get();
        auto pendingSlots = newestSlots.get();
        std::optional<DocumentSnapshot> doc;
        try {
            // A failure here is held back so that the page reads already begun are handed to
            // fireAndForget below rather than dropped.
            doc = co_await ref.get();
        } catch (...) {
        }
        if (!doc || !doc->exists()) {
            platform::fireAndForget(std::move(pendingRows), QStringLiteral("[ConversationBlocksAdapter] unused page"));
            platform::fireAndForget(std::move(pendingSlots), QStringLiteral("[ConversationBlocksAdapter] unused page"));
            co_return std::nullopt;
        }
        const QuerySnapshot snap = co_await std::move(pendingRows);
        const QuerySnapshot numbered = co_await std::move(pendingSlots);
        const Json data = TD::toJson(doc->data());
        // The mark comes from the same document the page belongs to, so threadUnchanged later
        // compares against what was really loaded.
        rememberThreadMark(conversationId, data);
        const QString cid = TD::conversationIdFor(conversationId);
        auto completing = MessageParts::completeAll(messages, pageOf(rowsOf(numbered, true), rowsOf(snap, true)));
        const QList<Json> rows = co_await std::move(completing);
        rememberStoredElsewhere(cid, rows);
        const QList<Json> folded = asShown(rows);
        AgentChatConversation c = summaryOf(conversationId, data, userId);
        c.source.reset();
        c.chatKind.reset();
        c.agentId.reset();
        c.lastMessagePreview.reset();
        for (const Json &row : folded) c.messages << messageFromDoc(row);
        // The stored count includes every row, while folded rows show as one message: a count of
        // 40 with 24 rows folded to 20 gives 36.
        if (const auto count = TD::count(json::member(data, "messageCount"))) c.messageCount = *count + folded.size() - rows.size();
        else c.messageCount.reset();
        co_return c;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<QList<AgentChatMessage>> ThreadLoad::loadOpeningMessages(QString threadId, QString userId) {
    try {
        const CollectionReference messages = messagesOfThread(threadId, userId);
        // Read oldest first, so rowsOf need not reverse; with 12 rows from each query the merged
        // page can hold up to 24 before folding.
        const QuerySnapshot snap = co_await messages.orderBy(FieldPath(QStringLiteral("createdAt"))).limit(12).get();
        const QuerySnapshot numbered = co_await slotRows(messages).orderBy(FieldPath::documentId()).limit(12).get();
        auto completing = MessageParts::completeAll(messages, pageOf(rowsOf(numbered, false), rowsOf(snap, false)));
        const QList<Json> rows = co_await std::move(completing);
        co_return messagesOf(TD::conversationIdFor(threadId), rows);
    } catch (const std::exception &) {
        co_return QList<AgentChatMessage>{};
    }
}

QCoro::Task<QList<AgentChatMessage>> ThreadLoad::loadOlderMessages(QString oldestMessageId, QString conversationId, int pageSize,
                                                                   QString userId) {
    if (oldestMessageId.isEmpty()) co_return QList<AgentChatMessage>{};
    try {
        const CollectionReference messages = messagesOfThread(conversationId, userId);
        const DocumentReference anchorRef = messages.doc(oldestMessageId);
        // The anchor's snapshot is needed as the query's starting point, so a message that is not
        // stored has no older page.
        const DocumentSnapshot anchor = co_await anchorRef.get();
        if (!anchor.exists()) co_return QList<AgentChatMessage>{};
        const Query q = messages.orderBy(FieldPath(QStringLiteral("createdAt")), Direction::Descending).startAfter(anchor).limit(pageSize);
        const QuerySnapshot snap = co_await q.get();
        QList<Json> found = rowsOf(snap, true);
        // Below a numbered row, the rows before it in the server's order.
        if (TD::isPositional(oldestMessageId)) {
            // For m000030 and a page size of 10 this finds m000020 to m000029 when all exist. The
            // date read alone could miss some of them if their dates are out of step with their
            // numbers.
            const Query before = slotRows(messages, oldestMessageId).orderBy(FieldPath::documentId(), Direction::Descending).limit(pageSize);
            const QuerySnapshot numbered = co_await before.get();
            found = pageOf(rowsOf(numbered, true), found);
        }
        auto completing = MessageParts::completeAll(messages, found);
        const QList<Json> rows = co_await std::move(completing);
        co_return messagesOf(TD::conversationIdFor(conversationId), rows);
    } catch (const std::exception &) {
        co_return QList<AgentChatMessage>{};
    }
}

// Whole milliseconds and >= make the range start at or slightly before since, so a message stored
// within that millisecond is not lost. The caller can therefore receive messages it already has.
QCoro::Task<std::optional<ThreadLoad::SincePage>> ThreadLoad::loadMessagesSince(QString threadId, Timestamp since, QString userId) {
    try {
        const Query q = messagesOfThread(threadId, userId)
                            .where(FieldPath(QStringLiteral("createdAt")), QStringLiteral(">="), CloudValue(Timestamp::fromMillis(since.millis())))
                            .orderBy(FieldPath(QStringLiteral("createdAt")))
                            .limit(24);
        const QuerySnapshot snap = co_await q.get();
        SincePage page;
        // Measured on the raw rows, because folding can make a full page look short; true means
        // more may follow.
        page.full = snap.size() == 24;
        auto completing = MessageParts::completeAll(messagesOfThread(threadId, userId), rowsOf(snap, false));
        const QList<Json> rows = co_await std::move(completing);
        page.messages = messagesOf(TD::conversationIdFor(threadId), rows);
        co_return page;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// A short fingerprint of the thread document: update time, count, last message id and role, then
// preview length and hash, such as 1700000000000|4|m000003|assistant|12: followed by the hash.
// Equal marks are taken to mean an unchanged thread. Data that is not an object gives an empty
// mark.
QString ThreadLoad::threadMarkOf(const Json &data) {
    if (!data.is_object()) return {};
    const QString preview = TD::text(data, "lastMessagePreview");
    const Json *count = json::member(data, "messageCount");
    return QString::number(TD::millis(json::member(data, "updatedAt"))) + QLatin1Char('|') + TD::text(count) + QLatin1Char('|') +
           TD::text(data, "lastMessageId") + QLatin1Char('|') + TD::text(data, "lastMessageRole") + QLatin1Char('|') +
           QString::number(preview.size()) + QLatin1Char(':') + QString::number(qHash(preview));
}

void ThreadLoad::rememberThreadMark(const QString &threadId, const Json &data) {
    const QString mark = threadMarkOf(data);
    // An empty mark is not stored, so a document that could not be read does not wipe out an
    // earlier one.
    if (!mark.isEmpty()) TD::registries().marks.insert(TD::conversationIdFor(threadId), mark);
}

bool ThreadLoad::threadUnchanged(const QString &threadId, const Json &data) {
    const QString remembered = TD::registries().marks.value(TD::conversationIdFor(threadId));
    // With nothing remembered the thread counts as changed, which leads to a reload rather than
    // stale messages.
    return !remembered.isEmpty() && remembered == threadMarkOf(data);
}

QCoro::Task<bool> ThreadLoad::threadChangedSinceRead(QString threadId, QString userId) {
    try {
        const DocumentReference ref = TD::threadRef(threadId, userId);
        const DocumentSnapshot doc = co_await ref.get();
        // A missing document and a failed read both count as changed.
        if (!doc.exists()) co_return true;
        co_return !threadUnchanged(threadId, TD::toJson(doc.data()));
    } catch (const std::exception &) {
        co_return true;
    }
}

QCoro::Task<std::optional<bool>> ThreadLoad::conversationIsGone(QString threadId, QString userId) {
    try {
        const DocumentReference ref = TD::threadRef(threadId, userId);
        const DocumentSnapshot doc = co_await ref.get();
        co_return !doc.exists();
    } catch (const std::exception &) {
        // nullopt means the read failed, so a lost connection is not mistaken for a deleted
        // thread.
        co_return std::nullopt;
    }
}

bool ThreadLoad::isStoredMessageId(const QString &threadId, const QString &messageId) {
    return TD::isPositional(messageId) || TD::isStoredElsewhere(threadId, messageId);
}

// Narrower than isStoredMessageId: ids listed in copiesOfStored for the conversation are left out,
// even when they are numbered or ULIDs.
bool ThreadLoad::isStoredRecord(const QString &threadId, const QString &messageId) {
    return isStoredMessageId(threadId, messageId) &&
           !TD::registries().copiesOfStored.value(TD::conversationIdFor(threadId)).contains(messageId);
}

} // namespace qh
