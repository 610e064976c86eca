#pragma once
#include <QList>
#include <QString>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh::platform::cloud {
class DocumentReference;
class CollectionReference;
class Transaction;
class WriteBatch;
} // namespace qh::platform::cloud

namespace qh {

// A message too big for one document (the store takes at most 1 MiB each). Its text is cut
// into part documents beside it, messages/{id}/parts/p000000…, and its text blocks name their
// span of that text instead of carrying a copy, so the words are stored once. The message
// document keeps the text's head under "text" (what an older reader shows) and the number of
// parts under "textParts"; every other field stays as it was. Small messages are untouched.
class MessageParts {
public:
    // UTF-16 code units: a part is at most 768 KiB in UTF-8, the head a fraction of that.
    static constexpr qsizetype kPartChars = 256 * 1024;
    static constexpr qsizetype kHeadChars = 16 * 1024;
    // A message document whose JSON is larger than this is parted.
    static constexpr qsizetype kWholeBytes = 896 * 1024;

    struct Split {
        Json data;          // the message document
        QList<Json> parts;  // {"text": …} each, in order
    };
    // data: a message document as the save writes it (with "text" and "blocks"). A text
    // block whose words are not in the text has them added after it ("textChars" then
    // says where the message's own text ends).
    static Split split(Json data);
    // The row with its text whole again and its text blocks filled from their spans; parts
    // that are missing leave the text short, never fail.
    static Json joined(Json row, const QList<QString> &parts);
    static qint64 partCount(const Json &row);

    static platform::cloud::DocumentReference partRef(const platform::cloud::DocumentReference &message, qsizetype index);
    // Puts a message document (created when create, else set whole) and its parts.
    static void write(platform::cloud::WriteBatch &batch, const platform::cloud::DocumentReference &message, const Json &data,
                      const QList<Json> &parts, bool create = false);
    static void write(platform::cloud::Transaction &transaction, const platform::cloud::DocumentReference &message,
                      const Json &data, const QList<Json> &parts);

    // Reads the parts of a parted row (default source); other rows come back as they were.
    static QCoro::Task<Json> complete(platform::cloud::DocumentReference message, Json row);
    // The same for rows of one messages collection, each row's "id" naming its document.
    static QCoro::Task<QList<Json>> completeAll(platform::cloud::CollectionReference messages, QList<Json> rows);
};

} // namespace qh
