/*
 * Cleans text for display in a fixed order: normalizeDisplayText decodes entities, undoes UTF-8
 * that was read one byte per character, replaces known broken punctuation and then strips what is
 * left over. Entities are decoded by libgumbo, which is loaded at run time; without it a short
 * list of replacements does the work. The decoding and repair steps hand their input back when
 * their pattern finds nothing, so ordinary text skips the costly parts.
 */
#include "common/html_utils.h"

#include <QDebug>
#include <QStringDecoder>
#include <gumbo.h>

#include "platform/os/shared_library.h"
#include "platform/text/ecma_regex.h"

namespace qh {

namespace {

using platform::text::EcmaRegex;

const EcmaRegex &entityPattern() {
    static const EcmaRegex re(QStringLiteral(R"(&[#\w]+;)"));
    return re;
}

// The shape of a multi-byte UTF-8 character read byte by byte: "é" is C3 A9 and shows as "Ã©". A
// match is only a hint; the strict decoding in _repairUtf8Mojibake decides.
const EcmaRegex &mojibakeLeadPattern() {
    static const EcmaRegex re(QStringLiteral(R"([\u00c0-\u00f4][\u0080-\u00bf])"));
    return re;
}

// The HTML parser is opened at the first text with entities, not with the app.
struct Gumbo {
    decltype(&::gumbo_parse_with_options) parse = nullptr;
    decltype(&::gumbo_destroy_output) destroy = nullptr;
    const GumboOptions *defaults = nullptr;
    bool ok = false;
};

const Gumbo &gumbo() {
    static const Gumbo api = [] {
        // Static, so the library stays loaded as long as the function pointers taken from it are
        // in use.
        static platform::SharedLibrary lib({"libgumbo.so.1", "libgumbo.so.2", "libgumbo.so"});
        Gumbo g;
        // All three symbols are needed; with one missing, callers must go by ok and not touch the
        // pointers.
        g.ok = lib.resolve(g.parse, "gumbo_parse_with_options") && lib.resolve(g.destroy, "gumbo_destroy_output") &&
               lib.resolve(g.defaults, "kGumboDefaultOptions");
        if (!g.ok) qWarning().noquote() << QStringLiteral("[html] entities decoded without the parser: %1").arg(lib.error());
        return g;
    }();
    return api;
}

// The text content of a node: its text, whitespace and CDATA descendants in order.
void appendText(const GumboNode *node, std::string &out) {
    switch (node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
        out += node->v.text.text;
        return;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
        const GumboVector &children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) appendText(static_cast<const GumboNode *>(children.data[i]), out);
        return;
    }
    // Other nodes, such as comments, add no text.
    default:
        return;
    }
}

const GumboNode *findBody(const GumboNode *root) {
    if (!root || root->type != GUMBO_NODE_ELEMENT) return nullptr;
    const GumboVector &children = root->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto *child = static_cast<const GumboNode *>(children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY) return child;
    }
    return nullptr;
}

// Knows just these entities; tags and other entities stay in the text, unlike with the parser.
QString replaceFallback(QString text) {
    text.replace(QStringLiteral("&#x27;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    return text;
}

// Mis-decoded forms (Windows-1252 then Latin-1 reading of the UTF-8 bytes) and their repair.
struct Fix {
    // Three UTF-16 units with no terminator, so the length has to be given wherever it is read.
    char16_t from[3];
    char16_t to;
};
// The bullet U+2022 is E2 80 A2 in UTF-8: Windows-1252 shows byte 80 as U+20AC, Latin-1 as U+0080,
// hence two forms for most characters. Curly quotes come back as straight ones.
constexpr Fix kFixes[] = {
    {{0x00E2, 0x20AC, 0x00A2}, 0x2022}, {{0x00E2, 0x0080, 0x00A2}, 0x2022},
    {{0x00E2, 0x20AC, 0x201C}, 0x2013}, {{0x00E2, 0x0080, 0x0093}, 0x2013},
    {{0x00E2, 0x20AC, 0x201D}, 0x2014}, {{0x00E2, 0x0080, 0x0094}, 0x2014},
    {{0x00E2, 0x20AC, 0x00A6}, 0x2026}, {{0x00E2, 0x0080, 0x00A6}, 0x2026},
    {{0x00E2, 0x20AC, 0x2122}, 0x0027}, {{0x00E2, 0x0080, 0x0099}, 0x0027},
    {{0x00E2, 0x20AC, 0x02DC}, 0x0027}, {{0x00E2, 0x0080, 0x0098}, 0x0027},
    {{0x00E2, 0x20AC, 0x0153}, 0x0022}, {{0x00E2, 0x0080, 0x009C}, 0x0022},
    {{0x00E2, 0x20AC, 0x009D}, 0x0022}, {{0x00E2, 0x0080, 0x009D}, 0x0022},
    {{0x00E2, 0x0153, 0x00A8}, 0x2728},
};

} // namespace

QString HtmlUtils::decodeHtmlEntities(const QString &text) {
    if (text.isEmpty() || !entityPattern().hasMatch(text)) return text;
    // Held in a variable because the parse tree points into this buffer until it is destroyed.
    const QByteArray utf8 = text.toUtf8();
    const Gumbo &parser = gumbo();
    if (!parser.ok) return replaceFallback(text);
    GumboOutput *output = parser.parse(parser.defaults, utf8.constData(), size_t(utf8.size()));
    if (!output) return replaceFallback(text);
    // Stays the answer when the tree has no body.
    QString result = text;
    if (const GumboNode *body = findBody(output->root)) {
        std::string content;
        appendText(body, content);
        result = QString::fromStdString(content);
    }
    parser.destroy(parser.defaults, output);
    return result;
}

QString HtmlUtils::_repairUtf8Mojibake(const QString &text) {
    if (text.isEmpty() || !mojibakeLeadPattern().hasMatch(text)) return text;
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        // Such a character cannot stand for a single byte, so the text is not purely misread bytes
        // and is left alone. Forms with U+20AC end here and are left to kFixes.
        if (c.unicode() > 0xFF) return text;
        bytes.append(char(c.unicode()));
    }
    // Keep a leading byte-order mark as a character, as the text had it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString decoded = decoder.decode(bytes);
    // All or nothing: one sequence that is not valid UTF-8, such as a genuine "é" before a space,
    // returns the whole text unchanged.
    if (decoder.hasError() || decoded.contains(QChar(0xFFFD))) return text;
    return decoded;
}

QString HtmlUtils::normalizeDisplayText(const QString &text) {
    if (text.isEmpty()) return text;
    // Entities go first because they can spell misread bytes: "&Atilde;&copy;" becomes "Ã©" and
    // then "é".
    QString out = _repairUtf8Mojibake(decodeHtmlEntities(text));
    // Every mis-decoded form starts with U+00E2: most texts have none and skip the search.
    if (out.contains(QChar(0x00E2)))
        for (const Fix &fix : kFixes)
            out.replace(QString(reinterpret_cast<const QChar *>(fix.from), 3), QString(QChar(fix.to)));
    // The removals must follow the table: its Latin-1 forms contain C1 controls, and without
    // U+0080 and U+0093 a broken en dash would no longer match.
    out.remove(QChar(0xFFFD));
    out.remove(QChar(0x00C2));
    out.removeIf([](QChar c) { return c.unicode() >= 0x80 && c.unicode() <= 0x9F; });
    return out;
}

} // namespace qh
