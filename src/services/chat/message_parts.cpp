/*
 * Stores a message too large for one document as a head document plus numbered part documents, and
 * puts it together again on reading. split cuts the text and swaps the words of text blocks for
 * positions in it; write stores the result. complete fetches the parts in order and joined
 * restores text and blocks. The "textParts" key marks a split row, and rows without it pass
 * through unchanged.
 */
#include "services/chat/message_parts.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/transaction.h"
#include "platform/cloud/db/write_batch.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "services/chat/thread_documents.h"

namespace qh {

using platform::cloud::CollectionReference;
using platform::cloud::DocumentReference;
using platform::cloud::DocumentSnapshot;
using TD = ThreadDocuments;

namespace {
bool isTextBlock(const Json &b) { return b.is_object() && TD::text(b, "type") == QLatin1String("text"); }
} // namespace

MessageParts::Split MessageParts::split(Json data) {
    Split out;
    // The limit applies to the bytes of the serialised row, so large blocks can cause a split even
    // when the text is short.
    if (!data.is_object() || qsizetype(data.dump().size()) <= kWholeBytes) {
        out.data = std::move(data);
        return out;
    }
    const QString content = TD::text(data, "text");
    QString whole = content;
    // Each text block names its words in the whole text: found in order in the message's
    // own text, else added after it.
    if (Json *blocks = data.contains("blocks") ? &data["blocks"] : nullptr; blocks && blocks->is_array()) {
        // The cursor keeps repeated words apart: in "ok then ok", two blocks "ok" get positions 0
        // and 8. A block out of order is searched for again from the start.
        qsizetype cursor = 0;
        for (Json &b : *blocks) {
            if (!isTextBlock(b)) continue;
            const QString words = TD::text(b, "text");
            if (words.isEmpty()) continue;
            qsizetype at = content.indexOf(words, cursor);
            if (at < 0) at = content.indexOf(words);
            if (at < 0) {
                at = whole.size();
                whole += words;
            } else {
                cursor = at + words.size();
            }
            // Replaces the whole block, so any other keys on it are dropped. Positions and lengths
            // count UTF-16 units of the whole text: with text "Hello" and an unfound block "Bye",
            // textAt is 5 and textLength 3.
            b = Json{{"type", "text"}, {"textAt", at}, {"textLength", words.size()}};
        }
    }
    const QString head = platform::text::cutUtf16(whole, kHeadChars);
    data["text"] = toStd(head);
    for (qsizetype from = head.size(); from < whole.size();) {
        const QString part = platform::text::cutUtf16(whole.mid(from, kPartChars + 1), kPartChars);
        out.parts << Json{{"text", toStd(part)}};
        // Advances by the length really cut, so the parts join without gap or overlap even when a
        // cut is shorter than the limit.
        from += part.size();
    }
    // Written even when it is 0, because joined needs the key to know that block words must be
    // restored.
    data["textParts"] = out.parts.size();
    // Set only when block words were added after the message's own text; joined uses it to cut
    // them off again.
    if (whole.size() != content.size()) data["textChars"] = content.size();
    out.data = std::move(data);
    return out;
}

qint64 MessageParts::partCount(const Json &row) {
    const std::optional<qint64> n = TD::count(json::member(row, "textParts"));
    return n && *n > 0 ? *n : 0;
}

Json MessageParts::joined(Json row, const QList<QString> &parts) {
    if (!row.is_object() || !row.contains("textParts")) return row;
    QString whole = TD::text(row, "text");
    // Order matters: block positions are valid only in the head followed by the parts as split
    // made them.
    for (const QString &p : parts) whole += p;
    const std::optional<qint64> chars = TD::count(json::member(row, "textChars"));
    row["text"] = toStd(chars && *chars >= 0 ? whole.left(*chars) : whole);
    if (Json *blocks = row.contains("blocks") ? &row["blocks"] : nullptr; blocks && blocks->is_array()) {
        for (Json &b : *blocks) {
            if (!isTextBlock(b) || b.contains("text")) continue;
            const std::optional<qint64> at = TD::count(json::member(b, "textAt"));
            const std::optional<qint64> length = TD::count(json::member(b, "textLength"));
            // A block with missing or impossible positions is left as stored.
            if (!at || !length || *at < 0 || *length <= 0) continue;
            b = Json{{"type", "text"}, {"text", toStd(whole.mid(*at, *length))}};
        }
    }
    row.erase("textParts");
    row.erase("textChars");
    return row;
}

DocumentReference MessageParts::partRef(const DocumentReference &message, qsizetype index) {
    // Index 12 gives "p000012"; the padding keeps names in numeric order when sorted as text.
    return message.collection(QStringLiteral("parts")).doc(QStringLiteral("p%1").arg(index, 6, 10, QLatin1Char('0')));
}

void MessageParts::write(platform::cloud::WriteBatch &batch, const DocumentReference &message, const Json &data,
                         const QList<Json> &parts, bool create) {
    if (create) batch.create(message, TD::toCloudMap(data));
    else batch.set(message, TD::toCloudMap(data));
    // Nothing is deleted here. Parts numbered past the new count stay stored, and complete does
    // not read them because it stops at textParts.
    for (qsizetype i = 0; i < parts.size(); ++i) batch.set(partRef(message, i), TD::toCloudMap(parts[i]));
}

void MessageParts::write(platform::cloud::Transaction &transaction, const DocumentReference &message, const Json &data,
                         const QList<Json> &parts) {
    transaction.set(message, TD::toCloudMap(data));
    for (qsizetype i = 0; i < parts.size(); ++i) transaction.set(partRef(message, i), TD::toCloudMap(parts[i]));
}

QCoro::Task<Json> MessageParts::complete(DocumentReference message, Json row) {
    if (!row.is_object() || !row.contains("textParts")) co_return row;
    const qint64 n = partCount(row);
    QList<QString> parts;
    try {
        for (qint64 i = 0; i < n; ++i) {
            const DocumentSnapshot snap = co_await partRef(message, i).get();
            // A gap ends the reading, since later parts would land at the wrong positions. After a
            // gap or a failed read the row is joined from the parts already fetched.
            if (!snap.exists()) break;
            parts << TD::text(TD::toJson(snap.data()), "text");
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[ConversationBlocksAdapter] a message's text parts could not be read:" << e.what();
    }
    co_return joined(std::move(row), parts);
}

QCoro::Task<QList<Json>> MessageParts::completeAll(CollectionReference messages, QList<Json> rows) {
    for (Json &row : rows) {
        if (!row.is_object() || !row.contains("textParts")) continue;
        // The row is copied into the coroutine, so it can be overwritten with the result. Its "id"
        // must name its document in this collection.
        auto reading = complete(messages.doc(TD::text(row, "id")), row);
        row = co_await std::move(reading);
    }
    co_return rows;
}

} // namespace qh
