#pragma once
#include <QList>
#include <QMetaType>
#include "features/agent_chat/markdown/inline_span.h"
#include "features/agent_chat/markdown/md_block.h"

namespace qh {

using SpanLine = QList<InlineSpan>;

// One text's runs as QML carries them, whole and opaque: a list of maps would become script
// objects and strings at every read, and maps again for the view's document.
struct SpanLineValue {
    SpanLine spans;
    bool operator==(const SpanLineValue &) const = default;
};

// A block ready to draw: its parsed form plus the spans of its inline text.
struct RenderedBlock {
    MdBlock block;
    // paragraph, heading, block quote: one entry; lists: one per item; otherwise empty.
    QList<SpanLine> texts;
    // Tables: the header row then the body rows, every row cut or padded to the header's width.
    QList<QList<SpanLine>> rows;
    bool diff = false;  // code blocks: drawn as a diff

    bool operator==(const RenderedBlock &) const = default;
};

// A whole answer as drawn; kept by MarkdownCache, never changed once built.
struct MarkdownRendering {
    QList<RenderedBlock> blocks;
};

} // namespace qh

Q_DECLARE_METATYPE(qh::SpanLineValue)
