/*
 * Draws a small heart-rate curve from timed points and answers what the text around it should say.
 * setPoints() parses the incoming value once into _points, and each paint() maps those to pixels
 * through layout(), so a new size needs no new parse. HrGraphRules reads summaries through the
 * same helpers, which also unwrap values coming from JavaScript.
 */
#include "features/recordings/hr_sparkline.h"

#include <QJSValue>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace qh {

namespace {

QVariantList listOf(const QVariant &value) {
    if (value.canConvert<QJSValue>()) return value.value<QJSValue>().toVariant().toList();
    return value.toList();
}

std::optional<double> number(const QVariant &value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
}

QVariantMap mapOf(const QVariant &value) {
    if (value.canConvert<QJSValue>()) return value.value<QJSValue>().toVariant().toMap();
    return value.toMap();
}

} // namespace

HrSparkline::HrSparkline(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &HrSparkline::colorsChanged, this, [this] { update(); });
}

std::vector<std::pair<qint64, qint64>> HrSparkline::pointsOf(const QVariant &value) {
    std::vector<std::pair<qint64, qint64>> out;
    const QVariantList list = listOf(value);
    if (list.isEmpty()) return out;
    const QVariant first = list.front();
    // The first element decides for the whole list. A flat 0, 60, 10, 72 is read as (0, 60) and
    // (10, 72), and an odd last number is dropped; in a list of pairs, entries with fewer than two
    // values are skipped.
    if (first.typeId() != QMetaType::QVariantList && !first.canConvert<QJSValue>()) {
        for (qsizetype i = 0; i + 1 < list.size(); i += 2)
            out.emplace_back(list[i].toLongLong(), list[i + 1].toLongLong());
        return out;
    }
    for (const QVariant &p : list) {
        const QVariantList pair = listOf(p);
        if (pair.size() >= 2) out.emplace_back(pair[0].toLongLong(), pair[1].toLongLong());
    }
    return out;
}

void HrSparkline::setPoints(const QVariant &points) {
    _source = points;
    _points = pointsOf(points);
    emit pointsChanged();
    update();
}

QList<QPointF> HrSparkline::layout(const std::vector<std::pair<qint64, qint64>> &points, double w, double h) {
    QList<QPointF> out;
    if (points.size() < 2) return out;
    const auto [tMin, tMax] = std::minmax_element(points.begin(), points.end(),
                                                  [](const auto &a, const auto &b) { return a.first < b.first; });
    const auto [bMin, bMax] = std::minmax_element(points.begin(), points.end(),
                                                  [](const auto &a, const auto &b) { return a.second < b.second; });
    const double t0 = double(tMin->first), b0 = double(bMin->second);
    // A span of 1 when all times or all values are equal avoids dividing by zero; equal values
    // then give a level line at h - 2.
    const double tSpan = tMax->first == tMin->first ? 1.0 : double(tMax->first - tMin->first);
    const double bSpan = bMax->second == bMin->second ? 1.0 : double(bMax->second - bMin->second);
    // Pixel y grows downwards, so values are subtracted from h, and 2 pixels stay free at top and
    // bottom so the 1.8 wide stroke is not clipped there. With h = 54, values 60, 80 and 100 land
    // at y 52, 27 and 2.
    for (const auto &[t, b] : points)
        out.append(QPointF((double(t) - t0) / tSpan * w, h - (double(b) - b0) / bSpan * (h - 4) - 2));
    return out;
}

void HrSparkline::paint(QPainter *painter) {
    const double w = width(), h = height();
    const QList<QPointF> at = layout(_points, w, h);
    if (at.isEmpty()) return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(_baselineColor, 1));
    painter->drawLine(QPointF(0, h), QPointF(w, h));

    QPainterPath curve(at.front());
    for (qsizetype i = 1; i < at.size(); ++i) curve.lineTo(at[i]);
    QPainterPath area = curve;
    area.lineTo(at.back().x(), h);
    area.lineTo(at.front().x(), h);
    area.closeSubpath();
    QColor fill = _lineColor;
    fill.setAlphaF(0.10);
    painter->fillPath(area, fill);
    QPen pen(_lineColor, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->strokePath(curve, pen);
}

bool HrGraphRules::shows(const QVariant &summary) {
    const QVariantMap m = mapOf(summary);
    if (m.isEmpty()) return false;
    // The average counts by being present, not by its size: 0 also gives true, and stat() then
    // shows a dash for it.
    return m.value(QStringLiteral("sampleCount")).toLongLong() >= 1 || number(m.value(QStringLiteral("avgHeartRate")));
}

QString HrGraphRules::stat(const QVariant &value) {
    const std::optional<double> d = number(value);
    if (!d || *d <= 0) return QStringLiteral("—");
    return QString::number(qint64(std::round(*d))); // halves away from zero
}

QString HrGraphRules::energyText(const QVariant &value) {
    const std::optional<double> d = number(value);
    if (!d || *d <= 0) return {};
    return QString::number(qint64(std::round(*d))) + QStringLiteral(" kcal active");
}

bool HrGraphRules::hasTimeline(const QVariant &summary) {
    // Two is also the minimum in layout(). The limits have to change together, or a timeline could
    // be reported that paint() leaves blank.
    return HrSparkline::pointsOf(mapOf(summary).value(QStringLiteral("hrTimeline"))).size() >= 2;
}

} // namespace qh
