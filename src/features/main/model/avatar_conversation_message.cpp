/*
 * Reads attachments out of a cloud value, keeping the order of the list. An item that isn't a map,
 * or whose url is missing, empty or not a string, is skipped, so the result can be shorter than
 * the input.
 */
#include "features/main/model/avatar_conversation_message.h"

#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"

namespace qh {

namespace cloud = platform::cloud;

QList<AvatarConversationMessage::Attachment> AvatarConversationMessage::Attachment::listFrom(const cloud::CloudValue *value) {
    QList<Attachment> out;
    if (!value || !value->isArray()) return out;
    auto text = [](const cloud::CloudMap &m, const char *a, const char *b) {
        const cloud::CloudValue *v = m.find(QString::fromLatin1(a));
        // The second key is tried only when the first is absent or null. A "kind" holding a number
        // therefore gives empty text even if "type" holds a string.
        if ((!v || v->isNull()) && b) v = m.find(QString::fromLatin1(b));
        return v && v->type() == cloud::CloudValue::Type::String ? v->toString() : QString();
    };
    for (const cloud::CloudValue &item : value->toArray()) {
        if (!item.isMap()) continue;
        const cloud::CloudMap &m = item.toMap();
        Attachment a;
        a.url = text(m, "url", nullptr);
        if (a.url.isEmpty()) continue;
        a.name = text(m, "name", nullptr);
        a.kind = text(m, "kind", "type");
        const cloud::CloudValue *bytes = m.find(QStringLiteral("bytes"));
        // "size" stands in whenever "bytes" is not a number; with neither numeric, the count stays
        // 0.
        if (!bytes || !bytes->isNumber()) bytes = m.find(QStringLiteral("size"));
        if (bytes && bytes->isNumber()) a.bytes = bytes->toInt();
        out << a;
    }
    return out;
}

} // namespace qh
