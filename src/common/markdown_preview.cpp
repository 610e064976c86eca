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

QString markdownToPreview(const QString &input) {
    if (input.isEmpty()) return QString();
    const auto G = EcmaRegex::Global;
    const auto GM = EcmaRegex::Global | EcmaRegex::Multiline;
    auto replace = [](QString &text, const QString &pattern, EcmaRegex::Flags flags, const QString &with) {
        text = EcmaRegex(pattern, flags).replace(text, with);
    };

    QString text = input;
    QStringList escaped;
    text = EcmaRegex(QStringLiteral(R"(\\([\\`*_{}\[\]()#+\-.!>~|]))"), G).replace(text, [&](const EcmaRegex::Match &m) {
        const QChar marker(char16_t(kEscapeBase + escaped.size()));
        escaped.append(m.captured(1));
        return QString(marker);
    });
    replace(text, QStringLiteral("```[^\\n]*\\n?"), G, QStringLiteral(" "));
    replace(text, QStringLiteral(R"re(!\[([^\]\n]*)\]\([^)\s]*(?:\s+"[^"]*")?\)?)re"), G, QStringLiteral("$1"));
    replace(text, QStringLiteral(R"re(\[([^\]\n]+)\]\([^)\s]*(?:\s+"[^"]*")?\)?)re"), G, QStringLiteral("$1"));
    replace(text, QStringLiteral(R"(\[([^\]\n]+)\]\[[^\]\n]*\])"), G, QStringLiteral("$1"));
    replace(text, QStringLiteral(R"(<(https?://[^>\s]+)>)"), G, QStringLiteral("$1"));
    replace(text, QStringLiteral(R"(^[ \t]{0,3}#{1,6}[ \t]+)"), GM, QString());
    replace(text, QStringLiteral(R"(^[ \t]*>+[ \t]?)"), GM, QString());
    replace(text, QStringLiteral(R"(^[ \t]*[-*+][ \t]+)"), GM, QString());
    replace(text, QStringLiteral(R"(^[ \t]*([-*_])([ \t]*\1){2,}[ \t]*$)"), GM, QStringLiteral(" "));
    replace(text, QStringLiteral(R"((\*\*|__)(?=\S)(.+?)(?<=\S)\1)"), G, QStringLiteral("$2"));
    replace(text, QStringLiteral(R"(~~(?=\S)(.+?)(?<=\S)~~)"), G, QStringLiteral("$1"));
    replace(text, QStringLiteral(R"((?<![\w*])\*(?=[^\s*])(.+?)(?<=[^\s*])\*(?![\w*]))"), G, QStringLiteral("$1"));
    replace(text, QStringLiteral(R"((?<![\w_])_(?=[^\s_])(.+?)(?<=[^\s_])_(?![\w_]))"), G, QStringLiteral("$1"));
    replace(text, QStringLiteral(R"(`+([^`]+?)`+)"), G, QStringLiteral("$1"));
    replace(text, QStringLiteral(R"(\*\*+|__+|~~+|`+)"), G, QString());
    replace(text, QStringLiteral(R"((?<=^|\s)[*_](?=\S))"), G, QString());
    replace(text, QStringLiteral(R"((?<=\S)[*_](?=\s|$))"), G, QString());

    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u < 0xE000 || u > 0xF8FF) continue;
        const qsizetype k = u - kEscapeBase;
        if (k < escaped.size()) c = escaped.at(k).at(0);
    }
    replace(text, QStringLiteral(R"(\s+)"), G, QStringLiteral(" "));
    return trimWhitespace(text);
}

} // namespace qh
