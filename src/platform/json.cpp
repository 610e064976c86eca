#include "platform/json.h"
#include "platform/json_in_text.h"
#include "platform/json_scan.h"

#include <QRegularExpression>

namespace qh {

namespace {

// False when a map or list in text opens deeper than kMaxJsonDepth. Brackets inside strings do
// not count. On malformed text the count may be off, but the parser refuses that text anyway.
bool jsonNestingWithinLimit(std::string_view text) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > kMaxJsonDepth) return false;
            break;
        case ']':
        case '}': --depth; break;
        default: break;
        }
    }
    return true;
}

} // namespace

Json parseJson(std::string_view text) {
    // Most texts are plain enough for the fast reader; it gives up on the rest.
    if (std::optional<Json> plain = scanJson(text)) return std::move(*plain);
    if (!jsonNestingWithinLimit(text)) return Json(Json::value_t::discarded);
    return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

Json parseJsonOrThrow(std::string_view text) {
    if (!jsonNestingWithinLimit(text))
        throw Json::parse_error::create(101, 0, "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels", nullptr);
    return Json::parse(text.begin(), text.end());
}

Json jsonObjectIn(const QString &modelText) {
    QString text = modelText.trimmed();
    static const QRegularExpression fence(QStringLiteral("```(?:json)?\\s*([\\s\\S]*?)```"));
    if (const QRegularExpressionMatch m = fence.match(text); m.hasMatch()) text = m.captured(1).trimmed();
    Json parsed = parseJson(text.toUtf8());
    if (parsed.is_object()) return parsed;
    const qsizetype open = text.indexOf(u'{');
    const qsizetype close = text.lastIndexOf(u'}');
    if (open >= 0 && close > open) parsed = parseJson(text.mid(open, close - open + 1).toUtf8());
    return parsed.is_object() ? parsed : Json();
}

} // namespace qh
