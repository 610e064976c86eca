/*
 * Puts AgentDiffView within reach of QML. The reader's own types are turned into variants and
 * string-keyed maps on the way out and back on the way in, so a view can hand the lines from parse
 * straight to layout.
 */
#include "features/agent_chat/turn/steps/diff_block_format.h"

#include "features/agent_chat/turn/steps/agent_diff_view.h"

namespace qh {

bool DiffBlockFormat::looksLikeDiff(const QString &text) {
    return AgentDiffView::looksLikeDiff(text);
}

QVariantList DiffBlockFormat::parse(const QString &text) {
    return AgentDiffView::toVariant(AgentDiffView::parse(text));
}

QVariant DiffBlockFormat::pathFrom(const QString &text) {
    const auto p = AgentDiffView::pathFrom(text);
    return p ? QVariant(*p) : QVariant();
}

QVariantMap DiffBlockFormat::layout(const QVariantList &lines, const QVariant &path, int maxLines) {
    // An undefined or null path becomes no path at all, which the diff view receives as something
    // other than an empty string. The map returned below shows it as an empty string.
    const std::optional<QString> p = path.isValid() && !path.isNull() ? std::optional<QString>(path.toString()) : std::nullopt;
    const DiffLayout l = AgentDiffView::layout(AgentDiffView::fromVariant(lines), p, maxLines);
    QVariantList rows;
    for (const DiffRow &r : l.rows) {
        const char *kind = r.kind == DiffKind::hunk ? "hunk" : r.kind == DiffKind::added ? "added" : r.kind == DiffKind::removed ? "removed" : "context";
        rows << QVariantMap{{"kind", QString::fromLatin1(kind)}, {"number", r.number}, {"sign", r.sign}, {"text", r.text}};
    }
    return {{"showHeader", l.showHeader}, {"path", p.value_or(QString())}, {"added", l.added}, {"removed", l.removed},
            {"gutterDigits", l.gutterDigits}, {"rows", rows}, {"footer", l.footer}};
}

} // namespace qh
