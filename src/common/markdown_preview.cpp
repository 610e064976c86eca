#include "common/markdown_preview.h"

#include <QStringList>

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
// The rules in the order they apply, compiled once: a thread list makes a preview per row.
struct PreviewRules {
    struct Rule {
        EcmaRegex regex;
        QString with;
    };
    EcmaRegex escapes;
    QList<Rule> rules;
    EcmaRegex spaces;
};

const PreviewRules &previewRules() {
    static const PreviewRules compiled = [] {
        const auto G = EcmaRegex::Global;
        const auto GM = EcmaRegex::Global | EcmaRegex::Multiline;
        PreviewRules r;
        r.escapes = EcmaRegex(QStringLiteral(R"(\\([\\`*_{}\[\]()#+\-.!>~|]))"), G);
        const auto rule = [&](const QString &pattern, EcmaRegex::Flags flags, const QString &with) {
            r.rules.append({EcmaRegex(pattern, flags), with});
        };
        rule(QStringLiteral("```[^\\n]*\\n?"), G, QStringLiteral(" "));
        rule(QStringLiteral(R"re(!\[([^\]\n]*)\]\([^)\s]*(?:\s+"[^"]*")?\)?)re"), G, QStringLiteral("$1"));
        rule(QStringLiteral(R"re(\[([^\]\n]+)\]\([^)\s]*(?:\s+"[^"]*")?\)?)re"), G, QStringLiteral("$1"));
        rule(QStringLiteral(R"(\[([^\]\n]+)\]\[[^\]\n]*\])"), G, QStringLiteral("$1"));
        rule(QStringLiteral(R"(<(https?://[^>\s]+)>)"), G, QStringLiteral("$1"));
        rule(QStringLiteral(R"(^[ \t]{0,3}#{1,6}[ \t]+)"), GM, QString());
        rule(QStringLiteral(R"(^[ \t]*>+[ \t]?)"), GM, QString());
        rule(QStringLiteral(R"(^[ \t]*[-*+][ \t]+)"), GM, QString());
        rule(QStringLiteral(R"(^[ \t]*([-*_])([ \t]*\1){2,}[ \t]*$)"), GM, QStringLiteral(" "));
        rule(QStringLiteral(R"((\*\*|__)(?=\S)(.+?)(?<=\S)\1)"), G, QStringLiteral("$2"));
        rule(QStringLiteral(R"(~~(?=\S)(.+?)(?<=\S)~~)"), G, QStringLiteral("$1"));
        rule(QStringLiteral(R"((?<![\w*])\*(?=[^\s*])(.+?)(?<=[^\s*])\*(?![\w*]))"), G, QStringLiteral("$1"));
        rule(QStringLiteral(R"((?<![\w_])_(?=[^\s_])(.+?)(?<=[^\s_])_(?![\w_]))"), G, QStringLiteral("$1"));
        rule(QStringLiteral(R"(`+([^`]+?)`+)"), G, QStringLiteral("$1"));
        rule(QStringLiteral(R"(\*\*+|__+|~~+|`+)"), G, QString());
        rule(QStringLiteral(R"((?<=^|\s)[*_](?=\S))"), G, QString());
        rule(QStringLiteral(R"((?<=\S)[*_](?=\s|$))"), G, QString());
        r.spaces = EcmaRegex(QStringLiteral(R"(\s+)"), G);
        return r;
    }();
    return compiled;
}
} // namespace

QString markdownToPreview(const QString &input) {
    if (input.isEmpty()) return QString();
    const PreviewRules &r = previewRules();

    QString text = input;
    QStringList escaped;
    text = r.escapes.replace(text, [&](const EcmaRegex::Match &m) {
        const QChar marker(char16_t(kEscapeBase + escaped.size()));
        escaped.append(m.captured(1));
        return QString(marker);
    });
    for (const PreviewRules::Rule &rule : r.rules) text = rule.regex.replace(text, rule.with);

    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u < 0xE000 || u > 0xF8FF) continue;
        const qsizetype k = u - kEscapeBase;
        if (k < escaped.size()) c = escaped.at(k).at(0);
    }
    text = r.spaces.replace(text, QStringLiteral(" "));
    return trimWhitespace(text);
}

} // namespace qh
