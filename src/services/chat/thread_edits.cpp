/*
 * Changes single fields of a stored thread, or the blocks of one message, without going through a
 * save. Rename, hide and progress are plain field updates on the thread document. A media context
 * first needs the right message row, found by id, slot or client id, and is then written in a
 * transaction that reads the blocks afresh. The rewind functions write nothing to the database:
 * they leave marks in the ThreadDocuments registries, using slotOf to turn a message into its
 * slot.
 */
#include "services/chat/thread_edits.h"
#include "platform/json_fields.h"
#include <memory>
#include "base/cloud/app_cloud.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/text/text_forms.h"
#include "services/chat/blocks_to_events.h"
#include "services/chat/thread_documents.h"
#include "services/chat/thread_load.h"
#include "services/chat/tool_media_blocks.h"

namespace qh {

using platform::cloud::CloudException;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::Direction;
using platform::cloud::DocumentReference;
using platform::cloud::DocumentSnapshot;
using platform::cloud::FieldPath;
using platform::cloud::Query;
using platform::cloud::QuerySnapshot;
using platform::cloud::Transaction;
using TD = ThreadDocuments;

namespace {
// One attempt of the transaction in updateStoredMediaContext. The flag is cleared first because a
// transaction body can run again after a conflict, and an earlier attempt's true must not survive
// into one that writes nothing.
QCoro::Task<> applyContext(Transaction &tx, DocumentReference ref, QString url, Json context, std::shared_ptr<bool> written) {
    *written = false;
    // Read through the transaction, so the blocks being changed are the current ones and not the
    // copy the caller used to pick this row.
    const DocumentSnapshot snap = co_await tx.get(ref);
    const Json data = TD::toJson(snap.data());
    const Json blocks = ThreadEdits::withMediaContext(data.contains("blocks") ? data["blocks"] : Json(), url, context);
    if (blocks.is_null()) co_return;
    CloudMap fields;
    // The whole array is replaced, with the other blocks carried over from the read above.
    fields.insert(QStringLiteral("blocks"), TD::toCloud(blocks));
    tx.update(ref, fields);
    *written = true;
}
} // namespace

DocumentReference ThreadEdits::conversationRef(const QString &threadId, const QString &userId) {
    return TD::threadRef(threadId, userId);
}

QCoro::Task<> ThreadEdits::renameConversation(QString threadId, QString title, QString userId) {
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty()) co_return;
    const DocumentReference ref = conversationRef(threadId, userId);
    CloudMap fields;
    fields.insert(QStringLiteral("title"), platform::text::cutUtf16(trimmed, 200));
    // loadConversationPage sorts by updatedAt, newest first, so a rename also moves the thread to
    // the top of the list.
    fields.insert(QStringLiteral("updatedAt"), CloudValue::serverTimestamp());
    co_await ref.update(fields);
}

QCoro::Task<> ThreadEdits::hideConversation(QString threadId, QString userId) {
    const DocumentReference ref = conversationRef(threadId, userId);
    CloudMap fields;
    fields.insert(QStringLiteral("visible"), false);
    fields.insert(QStringLiteral("updatedAt"), CloudValue::serverTimestamp());
    try {
        // A delete kept as a flag: made offline, it gives way to a later change elsewhere.
        co_await ref.updateAsRemoval(fields);
    } catch (const CloudException &e) {
        // Nothing is left to hide when the document is missing; other errors still reach the
        // caller.
        if (e.code() != platform::cloud::codes::NotFound) throw;
    }
}

// updatedAt is left alone, so live progress neither reorders the thread list nor changes the mark
// that threadUnchanged compares.
QCoro::Task<> ThreadEdits::setStreamingProgress(QString threadId, Json progress, QString userId) {
    const DocumentReference ref = conversationRef(threadId, userId);
    CloudMap fields;
    fields.insert(QStringLiteral("streamingProgress"), TD::toCloud(progress));
    co_await ref.update(fields);
}

QCoro::Task<> ThreadEdits::clearStreamingProgress(QString threadId, QString userId) {
    const DocumentReference ref = conversationRef(threadId, userId);
    CloudMap fields;
    // Removes the field itself instead of storing a null under it.
    fields.insert(QStringLiteral("streamingProgress"), CloudValue::deleteField());
    try {
        co_await ref.update(fields);
    } catch (const CloudException &e) {
        if (e.code() != platform::cloud::codes::NotFound) throw;
    }
}

// Looks for a media block with the url first, and only when there is none for a tool block whose
// media has it. Finishing the first search before the second means an existing media block is
// updated rather than a new one added beside its tool. A null result tells callers that nothing
// matched.
Json ThreadEdits::withMediaContext(const Json &blocks, const QString &url, const Json &context) {
    if (!blocks.is_array() || url.isEmpty()) return nullptr;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Json &b = blocks[i];
        if (!b.is_object() || TD::text(b, "type") != QLatin1String("media") || TD::text(b, "url") != url) continue;
        Json out = blocks;
        out[i]["context"] = context;
        return out;
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Json &b = blocks[i];
        if (!b.is_object() || TD::text(b, "type") != QLatin1String("tool")) continue;
        const auto nested = b.find("tool");
        // A tool block may hold its call in a nested "tool" object or directly in its own fields.
        const Json &tool = nested != b.end() && nested->is_object() ? *nested : b;
        auto media = ToolMediaBlocks::toolCallMediaBlock(tool);
        if (!media || TD::text(*media, "url") != url) continue;
        (*media)["context"] = context;
        Json out = Json::array();
        // The new media block goes right behind its tool: [text, tool, text] with the match at
        // index 1 becomes [text, tool, media, text].
        for (size_t j = 0; j < blocks.size(); ++j) {
            out.push_back(blocks[j]);
            if (j == i) out.push_back(*media);
        }
        return out;
    }
    return nullptr;
}

QCoro::Task<bool> ThreadEdits::updateStoredMediaContext(QString threadId, Json context, QString mediaUrl, QString messageId,
                                                        QString userId) {
    if (TD::isEditorThread(threadId) || messageId.isEmpty()) co_return false;
    const QString cid = TD::conversationIdFor(threadId);
    const DocumentReference thread = conversationRef(threadId, userId);
    const auto messages = thread.collection(QStringLiteral("messages"));
    QString rowId;
    // Ids of these two kinds are themselves document names, so no lookup is needed.
    if (TD::isPositional(messageId) || TD::isStoredElsewhere(threadId, messageId)) {
        rowId = messageId;
    } else if (const auto &slotIds = TD::registries().slotMap[cid]; slotIds.contains(messageId)) {
        // A message saved under a client id is found through the slot noted for it: slot 7 means
        // document m000007.
        rowId = TD::msgId(slotIds.value(messageId));
    } else {
        // With no slot known here, the stored clientId field is the last way to find the row.
        const Query q = messages.where(FieldPath(QStringLiteral("clientId")), QStringLiteral("=="), CloudValue(messageId)).limit(1);
        const QuerySnapshot found = co_await q.get();
        if (!found.empty()) rowId = found.docs().front().id();
    }
    if (rowId.isEmpty()) co_return false;
    const DocumentReference rowRef = messages.doc(rowId);
    const DocumentSnapshot row = co_await rowRef.get();
    if (!row.exists()) co_return false;

    QList<DocumentReference> candidates{rowRef};
    const Json rowData = TD::toJson(row.data());
    const auto created = row.data().find(QStringLiteral("createdAt"));
    // Later rows matter only when this one does not show the url. foldToolOnlyTurns shows a run of
    // tool-only rows as one message under the first row's id, so the media may be stored in a row
    // further on.
    if (created && withMediaContext(rowData.contains("blocks") ? rowData["blocks"] : Json(), mediaUrl, context).is_null()) {
        const Query after = messages.where(FieldPath(QStringLiteral("createdAt")), QStringLiteral(">"), *created)
                                .orderBy(FieldPath(QStringLiteral("createdAt")))
                                .limit(24);
        const QuerySnapshot later = co_await after.get();
        for (const DocumentSnapshot &d : later.docs()) {
            Json data = TD::toJson(d.data());
            // isToolOnlyTurn reads the id from the row, and the document's fields need not contain
            // it.
            data["id"] = d.id().toStdString();
            // The first row of another kind ends the run, so media of an unrelated later message
            // is not touched.
            if (!ThreadLoad::isToolOnlyTurn(data)) break;
            candidates << d.reference();
        }
    }

    auto *db = AppCloud::db();
    // Candidates are tried in order, each in its own transaction, until one writes.
    for (const DocumentReference &candidate : candidates) {
        auto written = std::make_shared<bool>(false);
        // Not a coroutine itself: what the attempt needs travels as its parameters.
        auto handler = [written, candidate, mediaUrl, context](Transaction &tx) -> QCoro::Task<> {
            return applyContext(tx, candidate, mediaUrl, context, written);
        };
        auto running = db->runTransaction(handler);
        co_await std::move(running);
        if (*written) co_return true;
    }
    co_return false;
}

// dropped must be in thread order, because the first message with a known slot sets the rewind
// mark, not the lowest slot: m000004 followed by m000005 gives 4.
void ThreadEdits::takeBack(const QString &threadId, const QList<AgentChatMessage> &dropped) {
    if (dropped.isEmpty()) return;
    const QString cid = TD::conversationIdFor(threadId);
    for (const AgentChatMessage &m : dropped) {
        if (const auto slot = slotOf(threadId, m)) {
            TD::registries().rewindTo.insert(cid, *slot);
            break;
        }
    }
    QStringList ids;
    // Ids without a number in them are remembered by name as well; for numbered ones the id itself
    // tells the slot.
    for (const AgentChatMessage &m : dropped)
        if (!TD::isPositional(m.id)) ids << m.id;
    if (!ids.isEmpty()) {
        auto &set = TD::registries().takenBack[cid];
        for (const QString &id : ids) set.insert(id);
    }
}

void ThreadEdits::rewindBefore(const QString &threadId, const AgentChatMessage &message) {
    // A message without a known slot leaves any earlier mark as it was.
    if (const auto slot = slotOf(threadId, message)) TD::registries().rewindTo.insert(TD::conversationIdFor(threadId), *slot);
}

std::optional<qint64> ThreadEdits::slotOf(const QString &threadId, const AgentChatMessage &message) {
    if (const auto p = TD::indexOfMessageId(message.id)) return p;
    const auto &all = TD::registries().slotMap;
    // constFind avoids the empty entry that operator[] would add for an unknown conversation.
    const auto it = all.constFind(TD::conversationIdFor(threadId));
    if (it != all.constEnd() && it->contains(message.id)) return it->value(message.id);
    return std::nullopt;
}

bool ThreadEdits::echoesReviewGate(const Json &text, const Json &storedEvents) {
    const QString squashed = BlocksToEvents::squash(TD::text(&text));
    // Blank text never counts as an echo.
    if (squashed.isEmpty()) return false;
    return BlocksToEvents::reviewGateBriefs(storedEvents).contains(squashed);
}

} // namespace qh
