#pragma once
#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>

namespace qh::platform::cloud { class CloudValue; }

namespace qh {

// The framing of an avatar's banner: an anchor in percent (x from the left, y from the top)
// and a zoom from 1 to 3.
class CoverPosition {
public:
    double x = 50, y = 0, zoom = 1;

    // The framing screens use when none is stored.
    static CoverPosition fallback() { return {}; }
    // A map of finite numbers or numeric texts; "zoom" defaults to 1; values are clamped.
    // Anything malformed gives none.
    static std::optional<CoverPosition> parse(const platform::cloud::CloudValue *value);

    // The anchor from (-1, -1) (top left) to (1, 1) (bottom right).
    QPointF alignment() const { return {x / 50 - 1, y / 50 - 1}; }
    // Where a picture of that size is drawn to cover the box at this framing, zoomed about
    // the anchor; the box clips it.
    QRectF frame(const QSizeF &picture, const QSizeF &box) const;

    QString toString() const;
    bool operator==(const CoverPosition &) const = default;
};

size_t qHash(const CoverPosition &position, size_t seed = 0);

} // namespace qh
