#pragma once
#include <QColor>
#include <QString>
#include <QVariantMap>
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
    // For QML: text, weight (0 when unset), italic, decoration ("none", "underline",
    // "lineThrough"), code, color and decorationColor ("" when unset), href.
    QVariantMap toMap() const;
};

} // namespace qh
