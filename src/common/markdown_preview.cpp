/*
 * Reduces Markdown to one line of plain text. Characters escaped with a backslash are first
 * swapped for private-use markers, so that the rules, applied one after another, do not take them
 * for syntax; then the markers are turned back and whitespace is collapsed and trimmed. The
 * compiled patterns are kept per thread, so threads share no state here.
 */
#include "common/markdown_preview.h"

#include <QStringList>
#include <vector>

#include "platform/text/ecma_regex.h"

namespace qh {

namespace {
using platform::text::EcmaRegex;
constexpr char16_t kEscapeBase = 0xE000;

QString trimWhitespace(const QString &text) {
    // After collapsing only spaces remain, and U+0085, which trim takes but \s does not.
    auto isSpace = [](QChar c) { return c == u' ' || c.unicode() == 0x85; };
    qsizetype start = 0, end = text.size();
    while (start < end && isSpace(text.at(start))) ++start;
    while (end > start && isSpace(text.at(end - 1))) --end;
    return text.mid(start, end - start);
}
} // namespace

namespace {

struct Rule {
    EcmaRegex regex;
    QString with;
};

// Compiled once per thread: a list screen makes a preview for every row it builds.
const std::vector<Rule> &rules() {
    const auto G = EcmaRegex::Global;
    const auto GM = EcmaRegex::Global | EcmaRegex::Multiline;
    // The order matters: images go before links, or "![a](b)" would leave "!a". The closing
    // bracket of a target is optional, so a link cut short, "[site](pag", still gives "site". The
    // last three rules pick up markers without a partner, as in "**bold".
    static thread_local const std::vector<Rule> compiled{
        {EcmaRegex(QStringLiteral("```[^\\n]*\\n?"), G), QStringLiteral(" ")},
        {EcmaRegex(QStringLiteral(R"re(!\[([^\]\n]*)\]\([^)\s]*(?:\s+"[^"]*")?\)?)re"), G), QStringLiteral("$1")},
        {EcmaRegex(QStringLiteral(R"re(\[([^\]\n]+)\]\([^)\s]*(?:\s+"[^"]*")?\)?)re"), G), QStringLiteral("$1")},
        {EcmaRegex(QStringLiteral(R"(\[([^\]\n]+)\]\[[^\]\n]*\])"), G), QStringLiteral("$1")},
        {EcmaRegex(QStringLiteral(R"(<(https?://[^>\s]+)>)"), G), QStringLiteral("$1")},
        {EcmaRegex(QStringLiteral(R"(^[ \t]{0,3}#{1,6}[ \t]+)"), GM), QString()},
        {EcmaRegex(QStringLiteral(R"(^[ \t]*>+[ \t]?)"), GM), QString()},
        {EcmaRegex(QStringLiteral(R"(^[ \t]*[-*+][ \t]+)"), GM), QString()},
        {EcmaRegex(QStringLiteral(R"(^[ \t]*([-*_])([ \t]*\1){2,}[ \t]*$)"), GM), QStringLiteral(" ")},
        {EcmaRegex(QStringLiteral(R"((\*\*|__)(?=\S)(.+?)(?<=\S)\1)"), G), QStringLiteral("$2")},
        {EcmaRegex(QStringLiteral(R"(~~(?=\S)(.+?)(?<=\S)~~)"), G), QStringLiteral("$1")},
        {EcmaRegex(QStringLiteral(R"((?<![\w*])\*(?=[^\s*])(.+?)(?<=[^\s*])\*(?![\w*]))"), G), QStringLiteral("$1")},
        {EcmaRegex(QStringLiteral(R"((?<![\w_])_(?=[^\s_])(.+?)(?<=[^\s_])_(?![\w_]))"), G), QStringLiteral("$1")},
        {EcmaRegex(QStringLiteral(R"(`+([^`]+?)`+)"), G), QStringLiteral("$1")},
        {EcmaRegex(QStringLiteral(R"(\*\*+|__+|~~+|`+)"), G), QString()},
        {EcmaRegex(QStringLiteral(R"((?<=^|\s)[*_](?=\S))"), G), QString()},
        {EcmaRegex(QStringLiteral(R"((?<=\S)[*_](?=\s|$))"), G), QString()},
    };
    return compiled;
}

} // namespace

QString markdownToPreview(const QString &input) {
    if (input.isEmpty()) return QString();
    static thread_local const EcmaRegex escapes(QStringLiteral(R"(\\([\\`*_{}\[\]()#+\-.!>~|]))"), EcmaRegex::Global);
    static thread_local const EcmaRegex spaces(QStringLiteral(R"(\s+)"), EcmaRegex::Global);

    QString text = input;
    QStringList escaped;
    // The n-th escaped character, from 0, becomes U+E000 + n: "\*a\*" turns into U+E000, "a",
    // U+E001, which the emphasis rules ignore, and ends as "*a*".
    text = escapes.replace(text, [&](const EcmaRegex::Match &m) {
        const QChar marker(char16_t(kEscapeBase + escaped.size()));
        escaped.append(m.captured(1));
        return QString(marker);
    });
    for (const Rule &rule : rules()) text = rule.regex.replace(text, rule.with);

    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u < 0xE000 || u > 0xF8FF) continue;
        const qsizetype k = u - kEscapeBase;
        // An index past the list is no marker of ours but a private-use character of the text, and
        // stays.
        if (k < escaped.size()) c = escaped.at(k).at(0);
    }
    // Collapsed only now, because the heading, quote and list rules need the line breaks to find
    // line starts.
    return trimWhitespace(spaces.replace(text, QStringLiteral(" ")));
}

} // namespace qh
