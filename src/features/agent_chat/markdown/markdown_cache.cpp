/*
 * Looks a rendering up by a key of size, colour and text, and parses and renders only on a miss.
 * Entries are shared pointers, so one that is evicted lives on with its holders. _entries, _order
 * and _chars describe the same set of keys and change together.
 */
#include "features/agent_chat/markdown/markdown_cache.h"
#include "features/agent_chat/markdown/agent_chat_ui_elements.h"
#include "features/agent_chat/thread/chat_trim.h"
#include "platform/text/text_forms.h"

namespace qh {

MarkdownCache &MarkdownCache::instance() {
    static MarkdownCache cache;
    return cache;
}

QString MarkdownCache::keyFor(const QString &text, std::optional<double> fontSize, std::optional<QColor> color) {
    const QString size = fontSize ? platform::text::numberText(*fontSize) : QStringLiteral("null");
    const QString argb = color ? QString::number(color->rgba()) : QStringLiteral("null");
    // The text comes last, so a bar inside it cannot be confused with the separators.
    return size + u'|' + argb + u'|' + text;
}

std::shared_ptr<const MarkdownRendering> MarkdownCache::build(const QString &text, std::optional<double> fontSize,
                                                              std::optional<QColor> color) {
    if (ChatTrim::trim(text).isEmpty()) return nullptr;
    const QString key = keyFor(text, fontSize, color);
    if (const auto it = _entries.constFind(key); it != _entries.cend()) return *it;
    const QList<MdBlock> blocks = AgentChatUIElements::parseMarkdownBlocks(text);
    if (blocks.isEmpty()) return nullptr;
    auto rendering = std::make_shared<const MarkdownRendering>(AgentChatUIElements::render(blocks));
    // A key larger than the whole budget is handed out unstored; making room for it would empty
    // the cache in vain.
    if (key.size() > CharBudget) return rendering;
    while (!_order.isEmpty() && (_order.size() >= Capacity || _chars + key.size() > CharBudget)) {
        const QString oldest = _order.takeFirst();
        _chars -= oldest.size();
        _entries.remove(oldest);
    }
    _entries.insert(key, rendering);
    _order.append(key);
    _chars += key.size();
    return rendering;
}

} // namespace qh
