/*
 * Keeps the items and the open tile of a media grid, and computes column count, tile size and
 * spoken labels from them. Changes to the open tile go through setOpenIndex(), which keeps the
 * index at -1 or inside the list and signals only real changes.
 */
#include "features/requests/review_media_grid_state.h"
#include <QVariantMap>
#include <algorithm>
#include <cmath>

namespace qh {

ReviewMediaGridState::ReviewMediaGridState(QObject *parent) : QObject(parent) {}

void ReviewMediaGridState::setItems(const QVariantList &items) {
    if (items == _items) return;
    // Compared before _items is replaced, since the old item is needed to tell whether the open
    // one stayed the same.
    const bool keep = _open >= 0 && items.size() == _items.size() && _open < items.size() && items[_open] == _items[_open];
    _items = items;
    emit itemsChanged();
    if (!keep) setOpenIndex(-1);
}

void ReviewMediaGridState::setOpenIndex(int index) {
    // An index outside the list closes the open tile instead of being ignored.
    if (index < -1 || index >= _items.size()) index = -1;
    if (index == _open) return;
    _open = index;
    emit openIndexChanged();
}

double ReviewMediaGridState::effectiveWidth(double width) {
    return std::isfinite(width) && width > 0 ? width : UnboundedWidth;
}

int ReviewMediaGridState::columns(double width) {
    const double w = effectiveWidth(width);
    // A width of 320 gives floor(3.28) = 3 columns, and tileSide() then gives floor((320 - 16) /
    // 3) = 101. A width of 50 gives 0, raised to 1 so that tileSide() doesn't divide by zero.
    return std::clamp(int(std::floor((w + Gap) / 100.0)), 1, 8);
}

double ReviewMediaGridState::tileSide(double width) {
    const double w = effectiveWidth(width);
    const int c = columns(w);
    return std::floor((w - (c - 1) * Gap) / c);
}

QVariantMap ReviewMediaGridState::itemAt(int index) const {
    // Out of range yields an empty map, which nameAt() then reads as "picture".
    return index >= 0 && index < _items.size() ? _items[index].toMap() : QVariantMap();
}

QString ReviewMediaGridState::nameAt(int index) const {
    const QVariantMap item = itemAt(index);
    const QString label = item.value(QStringLiteral("label")).toString();
    if (!label.isEmpty()) return label;
    return item.value(QStringLiteral("type")).toString() == QLatin1String("video") ? QStringLiteral("clip")
                                                                                   : QStringLiteral("picture");
}

QString ReviewMediaGridState::openLabelAt(int index) const {
    const bool clip = itemAt(index).value(QStringLiteral("type")).toString() == QLatin1String("video");
    return (clip ? QStringLiteral("Play ") : QStringLiteral("Show larger: ")) + nameAt(index);
}

QString ReviewMediaGridState::closeLabelAt(int index) const { return QStringLiteral("Show smaller: ") + nameAt(index); }

QString ReviewMediaGridState::moreLabel(int count) {
    return count > StripSquares ? QStringLiteral("+") + QString::number(count - StripSquares) : QString();
}

} // namespace qh
