#pragma once
#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include "features/agent_chat/markdown/inline_span.h"
#include "features/agent_chat/markdown/markdown_rendering.h"
#include "features/agent_chat/markdown/md_block.h"

namespace qh {

// The chat's own markdown: a small line-based block grammar (not CommonMark) and an inline
// pass that rewrites the text into a tiny tag set, decodes entities and walks the tags into
// styled spans. Nothing here hands text to a rich-text engine.
class AgentChatUIElements {
public:
    using Attributes = QHash<QString, QString>;

    // --- blocks ---
    static QList<MdBlock> parseMarkdownBlocks(const QString &text);
    // A paragraph or heading that only announces a post draft (never drawn).
    static bool isDraftMarkerBlock(const MdBlock &block);
    // A code block that holds a diff: by its language, or, without one, by its content.
    static bool isDiffFence(const MdBlock &block);
    // Blocks with their spans; draft markers dropped, table rows fitted to the header.
    static MarkdownRendering render(const QList<MdBlock> &blocks);

    // --- inline text ---
    // The nine rewriting passes (links, bare addresses, handles, hashtags, bold, italics,
    // code, strike-through) into tagged text.
    static QString convertMarkdownToHtml(const QString &text);
    static QString decodeEntities(const QString &text);
    // Markdown → tagged text → entities → spans. One base-style span when no "<" is left.
    static QList<InlineSpan> parseHtmlToSpans(const QString &text);
    // The style of a run under the open tags (in opening order); href and attributes only
    // for a link run.
    static InlineSpan styleForTags(const QStringList &openTags, const std::optional<QString> &href = std::nullopt,
                                   const Attributes *attributes = nullptr);

    // Platform identifier of an address by its parsed host ("twitter", "instagram", …).
    static std::optional<QString> detectPlatform(const QString &address);
    static QColor platformColor(const std::optional<QString> &platform);
    // The short label shown for a bare address.
    static QString formatUrlDisplay(const QString &address);
    // Only web addresses get link behaviour: model text can write any scheme.
    static bool isSafeLinkTarget(const QString &href);
};

} // namespace qh
