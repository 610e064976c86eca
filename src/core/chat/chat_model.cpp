/*
 * Reads chat messages with their quick replies and attached files from JSON, and writes the form
 * kept in the local cache. Message::fromMap drives the reading: it hands options and attachments
 * to their own readers and accepts several spellings of the sender keys. A message must have text
 * under "content" and "role"; most other fields fall back to a default or to none. The stored map
 * uses keys that fromMap reads back, but leaves out the options and the message type.
 */
#include "core/chat/chat_model.h"

#include <QDebug>
#include <QStringList>
#include "core/entry_date.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"

namespace qh::chat_model {

namespace {

// Absent, null and "not an object" all come back as nullptr, so callers need one test. The pointer
// leads into the given map and holds only as long as that map lives unchanged.
const Json *chatField(const Json &map, const char *key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it == map.end() || it->is_null() ? nullptr : &*it;
}

QString chatText(const Json &value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : platform::text::defaultText(value);
}

// The value's text form, or none when absent or null.
std::optional<QString> chatOptionalText(const Json &map, const char *key) {
    const Json *v = chatField(map, key);
    if (!v) return std::nullopt;
    return chatText(*v);
}

// Nothing is converted here, unlike in the optional reader: the number 5 under "content" throws.
// Empty text is accepted.
QString chatRequiredText(const Json &map, const char *key) {
    const Json *v = chatField(map, key);
    if (!v || !v->is_string()) throw ChatModelFormatError(std::string("\"") + key + "\" is not a text");
    return QString::fromStdString(v->get<std::string>());
}

QString localIso(platform::Timestamp t) { return EntryDate::local(t).toIso(); }

QString messageTime(const Json *value) {
    if (value && value->is_string()) return QString::fromStdString(value->get<std::string>());
    // The tag must be the only key and its value an integer; a map with anything beside it falls
    // through to the current time.
    if (value && value->is_object() && value->size() == 1 && value->contains("__timestamp") && value->at("__timestamp").is_number_integer())
        return localIso(platform::Timestamp::fromMicros(value->at("__timestamp").get<std::int64_t>()));
    // The fallback is the moment of reading, so reading the same map without a time twice can give
    // two different times.
    return localIso(platform::now());
}

} // namespace

MessageAttachment MessageAttachment::fromMap(const Json &map) {
    MessageAttachment a;
    const Json *kind = chatField(map, "kind");
    // Lowercasing comes before the lookup, so "IMAGE" becomes "image". A missing kind or an
    // unlisted one such as "sticker" ends as "document".
    a.kind = kind ? chatText(*kind).toLower() : QString();
    static const QStringList kinds{QStringLiteral("image"), QStringLiteral("video"), QStringLiteral("audio"), QStringLiteral("document")};
    if (!kinds.contains(a.kind)) a.kind = QStringLiteral("document");
    a.url = chatOptionalText(map, "url").value_or(QString());
    a.name = chatOptionalText(map, "name").value_or(QString());
    if (const Json *bytes = chatField(map, "bytes")) {
        if (bytes->is_number_integer()) {
            a.bytes = bytes->get<std::int64_t>();
        } else {
            bool ok = false;
            const qlonglong parsed = chatText(*bytes).trimmed().toLongLong(&ok);
            // The size stays unset when the text is no whole number: " 2048 " gives 2048, "2 KB"
            // gives none.
            if (ok) a.bytes = parsed;
        }
    }
    return a;
}

QList<MessageAttachment> MessageAttachment::listFrom(const Json &value) {
    QList<MessageAttachment> out;
    if (!value.is_array()) return out;
    for (const Json &element : value) {
        if (!element.is_object()) continue;
        MessageAttachment a = fromMap(element);
        if (!a.url.isEmpty()) out << a;
    }
    return out;
}

Json MessageAttachment::toMap() const {
    Json map{{"url", url.toStdString()}, {"name", name.toStdString()}, {"kind", kind.toStdString()}};
    // An unknown size leaves the key out, and fromMap reads that as unset again.
    if (bytes) map["bytes"] = *bytes;
    return map;
}

ChatOption ChatOption::fromMap(const Json &map) {
    // These two values are only checked, not kept; one of the wrong type rejects the whole option.
    for (const char *key : {"chakra", "energy"}) {
        const Json *v = chatField(map, key);
        if (v && !v->is_string()) throw ChatModelFormatError(std::string("\"") + key + "\" is not a text");
    }
    const Json *text = chatField(map, "text");
    // Only a missing or null text becomes "Option"; an empty one stays empty.
    return ChatOption{text ? chatText(*text) : QStringLiteral("Option")};
}

ChatOption ChatOption::fromString(const QString &text) {
    // Both braces are needed before parsing is tried. Text such as "see {this}" gets past this
    // test, fails to parse and ends as a plain option.
    if (text.contains(u'{') && text.contains(u'}')) {
        try {
            QString json = text;
            // The outer quotes go first, then the escapes, then the doubled braces. The text
            // "{{\"text\":\"Hi\"}}", with its quotes and backslashes, becomes {{\"text\":\"Hi\"}},
            // then {{"text":"Hi"}}, then {"text":"Hi"}, and gives the option Hi.
            if (json.size() >= 2 && json.startsWith(u'"') && json.endsWith(u'"')) json = json.mid(1, json.size() - 2);
            json.replace(QStringLiteral("\\\""), QStringLiteral("\""));
            json.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
            json.replace(QStringLiteral("{{"), QStringLiteral("{"));
            json.replace(QStringLiteral("}}"), QStringLiteral("}"));
            const Json decoded = Json::parse(json.toStdString());
            if (decoded.is_object()) return fromMap(decoded);
        } catch (const std::exception &e) {
            qDebug().noquote() << QStringLiteral("Error parsing option as JSON: ") + QString::fromUtf8(e.what());
        }
    }
    // The untouched input is used, not the copy with its quotes and escapes removed.
    return ChatOption{text};
}

Message Message::fromMap(const Json &map) {
    Message m;
    // Anything but a list leaves the options unset, while an empty list gives an empty one that is
    // set.
    if (const Json *options = chatField(map, "options"); options && options->is_array()) {
        QList<ChatOption> list;
        for (const Json &element : *options)
            list << (element.is_object() ? ChatOption::fromMap(element) : ChatOption::fromString(chatText(element)));
        m.options = list;
    }
    m.time = messageTime(chatField(map, "time"));
    m.content = chatRequiredText(map, "content");
    m.role = chatRequiredText(map, "role");
    m.senderId = chatOptionalText(map, "senderId");
    if (!m.senderId) m.senderId = chatOptionalText(map, "sender_id");
    // A miss leaves the name unset and lets the next spelling try; the first one with a value ends
    // the loop.
    for (const char *key : {"senderDisplayName", "senderAvatarName", "sender_display_name"}) {
        m.senderDisplayName = chatOptionalText(map, key);
        if (m.senderDisplayName) break;
    }
    m.id = chatOptionalText(map, "id");
    m.messageType = chatOptionalText(map, "message_type");
    m.replyToMessageId = chatOptionalText(map, "replyToMessageId");
    m.replyPreview = chatOptionalText(map, "replyPreview");
    m.replySenderName = chatOptionalText(map, "replySenderName");
    m.attachments = MessageAttachment::listFrom(map.is_object() && map.contains("attachments") ? map.at("attachments") : Json());
    return m;
}

Json Message::toStoredMap() const {
    auto orNull = [](const std::optional<QString> &v) { return v ? Json(v->toStdString()) : Json(); };
    // These six keys are present even when their value is null; attachments and the reply fields
    // below are added only when they exist. The display name goes out as "senderAvatarName", one
    // of the spellings fromMap accepts.
    Json map{{"content", content.toStdString()}, {"role", role.toStdString()},  {"time", orNull(time)},
             {"senderId", orNull(senderId)},     {"senderAvatarName", orNull(senderDisplayName)}, {"id", orNull(id)}};
    if (!attachments.isEmpty()) {
        Json list = Json::array();
        for (const MessageAttachment &a : attachments) list.push_back(a.toMap());
        map["attachments"] = list;
    }
    if (replyToMessageId) map["replyToMessageId"] = replyToMessageId->toStdString();
    if (replyPreview) map["replyPreview"] = replyPreview->toStdString();
    if (replySenderName) map["replySenderName"] = replySenderName->toStdString();
    return map;
}

QString Message::previewText() const {
    // Content of blanks alone counts as no text, and the attachments then supply the line.
    const QString text = content.trimmed();
    if (!text.isEmpty()) return text;
    if (attachments.isEmpty()) return {};
    const qsizetype n = attachments.size();
    const QString kind = attachments.front().kind;
    // All kinds are compared with the first one, which exists because an empty list has already
    // returned.
    const bool same = std::all_of(attachments.begin(), attachments.end(), [&kind](const MessageAttachment &a) { return a.kind == kind; });
    if (same) {
        if (kind == QLatin1String("image")) return n == 1 ? QStringLiteral("Photo") : QStringLiteral("%1 photos").arg(n);
        if (kind == QLatin1String("video")) return n == 1 ? QStringLiteral("Video") : QStringLiteral("%1 videos").arg(n);
        if (kind == QLatin1String("audio")) return n == 1 ? QStringLiteral("Audio") : QStringLiteral("%1 audio files").arg(n);
    }
    // Mixed kinds and documents end here: an image with a video gives "2 attachments", a single
    // document "Attachment".
    return n == 1 ? QStringLiteral("Attachment") : QStringLiteral("%1 attachments").arg(n);
}

} // namespace qh::chat_model
