/*
 * Turns a post draft's JSON, status and platform ids into the words shown for them. The functions
 * are independent of each other and keep no state between calls beyond their constant tables. A
 * document without text or an unknown status gives an empty string.
 */
#include "core/post_draft_rules.h"
#include <QHash>
#include <QList>
#include <utility>
#include "platform/json_fields.h"

namespace qh {

QString PostDraftRules::textOf(const Json &doc) {
    for (const char *key : {"content", "body", "caption", "description"}) {
        const Json *v = json::member(doc, key);
        // Trimming only decides whether a field is blank: a "content" of spaces falls through to
        // "body", but the text returned keeps its own outer spaces.
        if (v && v->is_string() && !fromStd(v->get<std::string>()).trimmed().isEmpty()) return fromStd(v->get<std::string>());
    }
    return {};
}

QString PostDraftRules::recordState(const QString &status) {
    const QString s = status.trimmed().toLower();
    // The status is lowercased before the lookup, so words added here must be lowercase. The first
    // row holding the word wins.
    static const QList<std::pair<QStringList, const char *>> words{
        {{"published", "posted", "completed", "success"}, "posted"},
        {{"publishing", "posting", "posting_on_device", "processing"}, "posting"},
        {{"partial", "partially_posted"}, "partial"},
        {{"error", "failed"}, "failed"},
        {{"scheduled", "approved_scheduled", "approved"}, "scheduled"},
        {{"pending_approval", "awaiting_approval"}, "approval"},
        // Taken off the calendar: nothing waits on the person any more.
        {{"cancelled", "canceled"}, "cancelled"}};
    for (const auto &[statuses, word] : words)
        if (statuses.contains(s)) return QString::fromLatin1(word);
    return {};
}

QString PostDraftRules::platformLabel(const QStringList &platforms) {
    static const QHash<QString, QString> labels{{"linkedin", "LinkedIn"},   {"x", "X"},           {"twitter", "X"},
                                                {"instagram", "Instagram"}, {"facebook", "Facebook"}, {"threads", "Threads"},
                                                {"reddit", "Reddit"},       {"youtube", "YouTube"}, {"tiktok", "TikTok"},
                                                {"quarnhold", "Quarnhold"}, {"whatsapp", "WhatsApp"}};
    QStringList taken;
    for (const QString &entry : platforms) {
        const QString trimmed = entry.trimmed();
        // An unknown id is shown as typed. Repeats are compared by label rather than id, so "x",
        // "Twitter" and "myblog" give "X + myblog".
        const QString label = labels.value(trimmed.toLower(), trimmed);
        if (!label.isEmpty() && !taken.contains(label)) taken << label;
    }
    return taken.join(QStringLiteral(" + "));
}

} // namespace qh
