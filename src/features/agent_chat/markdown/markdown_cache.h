#pragma once
#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include "features/agent_chat/markdown/markdown_rendering.h"

namespace qh {

// Finished renderings of answer texts, one process-wide store: an unchanged answer is not
// parsed again when its thread rebuilds. At most 48 entries, evicted strictly in insertion
// order (a hit does not refresh an entry). Colours of the theme are not in the key: they are
// applied when drawing, so a theme change needs no eviction. The texts kept hold at most
// CharBudget characters together: a long answer streaming in (each piece a new text) would
// otherwise keep 48 renderings of nearly the same long text.
class MarkdownCache {
public:
    static constexpr qsizetype Capacity = 48;
    static constexpr qsizetype CharBudget = 256 * 1024;

    static MarkdownCache &instance();

    // The rendering of text in a base style of this size and colour; null for a blank text or
    // one without blocks (neither is cached).
    std::shared_ptr<const MarkdownRendering> build(const QString &text, std::optional<double> fontSize,
                                                   std::optional<QColor> color);

    static QString keyFor(const QString &text, std::optional<double> fontSize, std::optional<QColor> color);
    qsizetype size() const { return _order.size(); }
    bool contains(const QString &key) const { return _entries.contains(key); }

private:
    QHash<QString, std::shared_ptr<const MarkdownRendering>> _entries;
    QList<QString> _order;
    qsizetype _chars = 0;
};

} // namespace qh
