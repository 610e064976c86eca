#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace qh {

enum class MdType { paragraph, heading, horizontalRule, blockquote, unorderedList, orderedList, codeBlock, table };

// One block of an agent answer. A table keeps its rows in items: entry 0 the header cells,
// then one entry per body row, cells joined by U+001F.
struct MdBlock {
    MdType kind = MdType::paragraph;
    QString content;
    int level = 1;
    QStringList items;
    std::optional<QString> meta;  // code blocks only: the fence's language ("" when none)

    static constexpr QChar CellSeparator = QChar(0x1F);
    static MdBlock of(MdType kind, QString content = {}, int level = 1) {
        MdBlock b;
        b.kind = kind;
        b.content = std::move(content);
        b.level = level;
        return b;
    }
    bool operator==(const MdBlock &) const = default;
};

} // namespace qh
