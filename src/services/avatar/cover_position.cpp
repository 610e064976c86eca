/*
 * Reads a banner's framing from a stored value and works out the rectangle its picture is drawn
 * in. parse turns malformed input away and clamps the rest; frame scales the picture to cover the
 * box, shifts it by the anchor and then applies the zoom.
 */
#include "services/avatar/cover_position.h"

#include <QHashFunctions>
#include <algorithm>
#include <cmath>
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"

namespace qh {

using platform::cloud::CloudValue;

namespace {

std::optional<double> numberOf(const CloudValue *v) {
    if (!v) return std::nullopt;
    if (v->isNumber()) {
        const double d = v->toDouble();
        // NaN compares false with both bounds, so the clamping in parse could not catch it;
        // non-finite numbers have to stop here.
        return std::isfinite(d) ? std::optional(d) : std::nullopt;
    }
    if (v->type() == CloudValue::Type::String) {
        const QString text = v->toString().trimmed();
        bool ok = false;
        const double d = text.toDouble(&ok);
        if (!text.isEmpty() && ok && std::isfinite(d)) return d;
    }
    return std::nullopt;
}

} // namespace

std::optional<CoverPosition> CoverPosition::parse(const CloudValue *value) {
    if (!value || !value->isMap()) return std::nullopt;
    const auto &map = value->toMap();
    const std::optional<double> x = numberOf(map.find(QStringLiteral("x")));
    const std::optional<double> y = numberOf(map.find(QStringLiteral("y")));
    const CloudValue *z = map.find(QStringLiteral("zoom"));
    // Only an absent or null zoom means 1; one that is present but malformed fails the whole
    // parse, as a bad x or y does.
    const std::optional<double> zoom = !z || z->isNull() ? std::optional(1.0) : numberOf(z);
    if (!x || !y || !zoom) return std::nullopt;
    return CoverPosition{std::clamp(*x, 0.0, 100.0), std::clamp(*y, 0.0, 100.0), std::clamp(*zoom, 1.0, 3.0)};
}

QRectF CoverPosition::frame(const QSizeF &picture, const QSizeF &box) const {
    // Also keeps the divisions below from meeting a zero width or height.
    if (picture.isEmpty() || box.isEmpty()) return {};
    // Cover fit: the larger scale fills the box; the overflow is split by the anchor.
    const double fit = std::max(box.width() / picture.width(), box.height() / picture.height());
    const QSizeF drawn = picture * fit;
    const QPointF a = alignment();
    // A 200x100 picture in a 100x100 box has fit 1 and a width overflow of -100; x = 50 aligns to
    // 0, so left is -100 * 1 / 2 = -50 and both sides lose 50.
    QRectF rect(QPointF((box.width() - drawn.width()) * (a.x() + 1) / 2, (box.height() - drawn.height()) * (a.y() + 1) / 2), drawn);
    if (zoom <= 1.0005) return rect;
    // Zoomed about the anchor's point in the box.
    const QPointF about(box.width() * (a.x() + 1) / 2, box.height() * (a.y() + 1) / 2);
    // The anchor's point stays where it is: with that picture at x = 50, y = 0 and zoom 2, about
    // is (50, 0), the corner moves from (-50, 0) to (-150, 0) and the size becomes 400x200.
    return QRectF(about + (rect.topLeft() - about) * zoom, drawn * zoom);
}

QString CoverPosition::toString() const {
    return QStringLiteral("CoverPosition(%1, %2, %3)").arg(x).arg(y).arg(zoom);
}

size_t qHash(const CoverPosition &position, size_t seed) { return qHashMulti(seed, position.x, position.y, position.zoom); }

} // namespace qh
