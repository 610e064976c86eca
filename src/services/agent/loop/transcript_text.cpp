/*
 * Reads the text out of a message's content and normalises its white space for the code that
 * quotes or compares it. messageText goes through textOf, and squash builds on collapse, while the
 * blank tests share isSpace so that they agree on what counts as white space.
 */
#include "services/agent/loop/transcript_text.h"
#include "platform/json_fields.h"

#include "platform/text/text_forms.h"

namespace qh {

QString TranscriptText::textOf(const Json &content) {
    if (content.is_string()) return fromStd(content.get_ref<const std::string &>());
    if (!content.is_array()) return {};
    QString out;
    bool first = true;
    for (const Json &part : content) {
        if (!part.is_object()) continue;
        auto type = part.find("type");
        if (type == part.end() || !type->is_string() || type->get_ref<const std::string &>() != "text") continue;
        auto text = part.find("text");
        if (text == part.end() || !text->is_string() || text->get_ref<const std::string &>().empty()) continue;
        // Separates parts that really gave text, so skipped or empty parts leave no double blank.
        if (!first) out += QLatin1Char(' ');
        out += fromStd(text->get_ref<const std::string &>());
        first = false;
    }
    return out;
}

QString TranscriptText::messageText(const Json &message) {
    const Json *content = json::member(message, "content");
    return content ? textOf(*content) : QString();
}

bool TranscriptText::isSpace(QChar c) {
    const char16_t u = c.unicode();
    if (u == 0x20 || (u >= 0x09 && u <= 0x0D)) return true;
    // Ends the test early for the remaining ASCII characters, by far the commonest case.
    if (u < 0x80) return false;
    return u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 ||
           u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

QString TranscriptText::collapse(const QString &text) {
    QString out;
    out.reserve(text.size());
    bool pendingBlank = false;
    for (QChar c : text) {
        if (isSpace(c)) {
            // A blank is only noted here and written before the next visible character, so none
            // appears at either end: "  a \n b " becomes "a b".
            pendingBlank = !out.isEmpty();
            continue;
        }
        if (pendingBlank) out += QLatin1Char(' ');
        pendingBlank = false;
        out += c;
    }
    return out;
}

QString TranscriptText::squash(const QString &text, qsizetype n) {
    const QString s = collapse(text);
    if (s.size() <= n) return s;
    // The ellipsis comes on top of the cut text, so the result can be longer than n.
    return platform::text::cutUtf16(s, n) + QChar(0x2026);
}

QString TranscriptText::trim(const QString &text) {
    qsizetype from = 0, to = text.size();
    while (from < to && isSpace(text[from])) ++from;
    while (to > from && isSpace(text[to - 1])) --to;
    return (from == 0 && to == text.size()) ? text : text.mid(from, to - from);
}

bool TranscriptText::isBlank(const QString &text) {
    for (QChar c : text)
        if (!isSpace(c)) return false;
    return true;
}

} // namespace qh
