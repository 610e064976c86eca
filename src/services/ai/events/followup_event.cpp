/*
 * Reads follow-up questions from a single string or a list and cleans each one for display.
 * Cleaning runs in a fixed order: wrongly decoded punctuation, leftover escapes, invisible
 * characters and spacing, then the label or bullet at the front. The later patterns are anchored
 * to the start and rely on the earlier steps having cleared it.
 */
#include "services/ai/events/followup_event.h"
#include "platform/text/ecma_regex.h"
#include "services/ai/events/event_json.h"

namespace qh {

using platform::text::EcmaRegex;

std::shared_ptr<const FollowupEvent> FollowupEvent::fromJson(const Json &json) {
    auto e = std::make_shared<FollowupEvent>();
    const Json *q = EventJson::at(json, "questions");
    if (q && q->is_string()) {
        e->questions << _sanitizeText(EventJson::text(q));
    } else if (q && q->is_array()) {
        for (const Json &x : *q) {
            // A null entry turns into the empty text, which the next line drops.
            const QString t = _sanitizeText(EventJson::text(x.is_null() ? nullptr : &x));
            if (!t.isEmpty()) e->questions << t;
        }
    }
    return e;
}

QString FollowupEvent::_sanitizeText(const QString &input) {
    QString t = input;
    // UTF-8 punctuation that was read as Windows-1252.
    t.replace(QStringLiteral("â€™"), QStringLiteral("'"));
    t.replace(QStringLiteral("â€˜"), QStringLiteral("'"));
    t.replace(QStringLiteral("â€œ"), QStringLiteral("\""));
    t.replace(QStringLiteral("â€\""), QStringLiteral("—"));
    t.replace(QStringLiteral("â€¦"), QStringLiteral("..."));
    // This is the beginning of the longer sequences above and must come after them; run first, it
    // would turn "â€¦" into a quote followed by "¦".
    t.replace(QStringLiteral("â€"), QStringLiteral("\""));
    // The same read as Latin-1.
    t.remove(QChar(0x00C2));
    const QString a(QChar(0x00E2));
    t.replace(a + QChar(0x80) + QChar(0x99), QStringLiteral("'"));
    t.replace(a + QChar(0x80) + QChar(0x9C), QStringLiteral("\""));
    t.replace(a + QChar(0x80) + QChar(0x9D), QStringLiteral("\""));
    t.replace(a + QChar(0x80) + QChar(0x93), QStringLiteral("—"));
    // Takes what the exact sequences above left over. With â, 0x80, 0x94 and a space between "a"
    // and "b", the replacement leaves two spaces after the dash, which the collapse below reduces
    // to one.
    static const EcmaRegex dashBytes(QStringLiteral("â[\\x80-\\xBF]{0,2}(?=[a-zA-Z\\s])"), EcmaRegex::Global);
    static const EcmaRegex dashSpace(QStringLiteral("â\\s*(?=[a-zA-Z])"), EcmaRegex::Global);
    t = dashBytes.replace(t, QStringLiteral("— "));
    t = dashSpace.replace(t, QStringLiteral("— "));
    // Escapes left as text.
    t.replace(QStringLiteral("\\n"), QStringLiteral(" "));
    t.replace(QStringLiteral("\\t"), QStringLiteral(" "));
    // Dropped, not turned into a space, so a written-out \r\n gives one space.
    t.replace(QStringLiteral("\\r"), QString());
    t.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    t.replace(QStringLiteral("\\'"), QStringLiteral("'"));
    // A zero-width space is not matched by \s, so left at the front it would keep the ^ patterns
    // below from matching.
    for (char16_t c : {u'\uFFFD', u'\u200B', u'\u200C', u'\u200D', u'\uFEFF'}) t.remove(QChar(c));
    static const EcmaRegex spaces(QStringLiteral("\\s+"), EcmaRegex::Global);
    t = spaces.replace(t, QStringLiteral(" ")).trimmed();
    // Must precede the label pattern: "**Quick actions:** Plan trip" becomes "Quick actions: Plan
    // trip" and then "Plan trip".
    t.remove(QStringLiteral("**"));
    static const EcmaRegex label(QStringLiteral("^quick\\s*actions?\\s*:?\\s*"), EcmaRegex::IgnoreCase);
    t = label.replace(t, QString());
    // Runs after the label is gone, so the bullet in "Quick action: - Plan" is at the start by
    // now. One mark is removed.
    static const EcmaRegex mark(QStringLiteral("^[-•*]\\s*"));
    t = mark.replace(t, QString());
    // Removing "**" can bare a space at the end, as in "Go **", so the text is trimmed again.
    return t.trimmed();
}

} // namespace qh
