#pragma once
#include <QColor>
#include <QString>
#include <optional>

namespace qh {

// One run of an answer's inline text with its style. Properties left unset take the block's
// base style. A non-empty href makes the run a link that opens on a tap.
struct InlineSpan {
    enum class Decoration { none, underline, lineThrough };

    QString text;
    std::optional<int> weight;
    bool italic = false;
    Decoration decoration = Decoration::none;
    bool code = false;  // monospace on a grey wash
    std::optional<QColor> color;
    std::optional<QColor> decorationColor;
    QString href;

    bool operator==(const InlineSpan &) const = default;
};

} // namespace qh
