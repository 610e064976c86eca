/*
 * Turns the chakra maps, history and usual values handed in by a view into wave points and paints
 * them as a chart that answers the pointer. A setter that sees a real change stores it and
 * rebuilds what depends on it before it emits, so bindings read finished values. The usual values
 * follow the order of the points and have to be recomputed whenever those are rebuilt. For a
 * frame, painter() copies data, hover and theme into a WavePainter, which paint() runs; pointer
 * events go through the row geometry to setHover, whose result feeds the explanation card.
 */
#include "shared/journal/chakra_wave_chart.h"

#include <QHoverEvent>
#include <QJSValue>
#include <QMouseEvent>
#include <QPainter>

#include "shared/journal/chakra_palette.h"

namespace qh {

ChakraWaveChart::ChakraWaveChart(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setAcceptHoverEvents(true);
    // No button is accepted until setTappable(true), so clicks go to the items beneath.
    setAcceptedMouseButtons(Qt::NoButton);
}

// A map from QML may come wrapped as a JavaScript object and is unwrapped first. A missing or null
// field leaves the Chakra's own field as constructed, so an absent score stays distinct from 0.
Chakra ChakraWaveChart::chakraOf(const QVariant &value) {
    const QVariantMap map = value.typeId() == qMetaTypeId<QJSValue>() ? value.value<QJSValue>().toVariant().toMap() : value.toMap();
    Chakra c;
    const QVariant name = map.value(QStringLiteral("name"));
    if (name.isValid() && !name.isNull()) c.name = name.toString();
    // The views may pass the number under "value" beside a formatted "score".
    const QVariant raw = map.contains(QStringLiteral("value")) ? map.value(QStringLiteral("value")) : map.value(QStringLiteral("score"));
    // Strings are skipped although QVariant could convert them, so formatted text is not taken for
    // a number. "value" wins just by being present: {"value": null, "score": 0.4} leaves the score
    // unset.
    if (raw.isValid() && !raw.isNull() && raw.typeId() != QMetaType::QString && raw.canConvert<double>()) c.score = raw.toDouble();
    const QVariant engaged = map.value(QStringLiteral("engaged"));
    if (engaged.isValid() && !engaged.isNull()) c.engaged = engaged.toBool();
    const QVariant explanation = map.value(QStringLiteral("explanation"));
    if (explanation.isValid() && !explanation.isNull()) c.explanation = explanation.toString();
    return c;
}

QVariantList ChakraWaveChart::listOf(const QVariant &value) {
    if (value.typeId() != qMetaTypeId<QJSValue>()) return value.toList();
    // A list the view read from C++ arrives as a sequence object: walk it by index.
    const QJSValue js = value.value<QJSValue>();
    QVariantList out;
    // An object without a length gives undefined, which converts to 0 and so to an empty list.
    const int n = js.property(QStringLiteral("length")).toInt();
    for (int i = 0; i < n; ++i) out << js.property(quint32(i)).toVariant();
    return out;
}

void ChakraWaveChart::setChakras(const QVariant &value) {
    const QVariantList chakras = listOf(value);
    // Compares the maps as given, so a binding that delivers equal contents again does not restart
    // the wave.
    if (chakras == _chakraMaps) return;
    _chakraMaps = chakras;
    _chakras.clear();
    for (const QVariant &v : chakras) _chakras << chakraOf(v);
    _points = wavePoints(_chakras, metrics().dense);
    _reading = ChakraReading::_fromPoints(_points);
    // Goes to the painter as pointsRevision, so it has to change with every rebuild of the points.
    ++_revision;
    recomputeUsual();
    // The count depends on the number of rows, so new chakras need it taken again even with the
    // same history.
    _comparable = comparableHistoryCount([&] {
        QList<QList<Chakra>> lists;
        for (const QVariant &h : _historyMaps) {
            QList<Chakra> list;
            for (const QVariant &c : listOf(h)) list << chakraOf(c);
            lists << list;
        }
        return lists;
    }(), int(_points.size()));
    // The old index could now name another dimension, so the hover is dropped before any signal
    // goes out.
    _hover.reset();
    emit chakrasChanged();
    emit historyChanged();
    emit hoveredChanged();
    refreshLayout();
    // Sent after the layout is settled, so a handler that restarts the progress works on the new
    // rows.
    emit drawRestarted();
    update();
}

// Counts against the present rows; setChakras counts again, so history and chakras may arrive in
// either order.
void ChakraWaveChart::setHistory(const QVariant &value) {
    const QVariantList history = listOf(value);
    if (history == _historyMaps) return;
    _historyMaps = history;
    QList<QList<Chakra>> lists;
    for (const QVariant &h : history) {
        QList<Chakra> list;
        for (const QVariant &c : listOf(h)) list << chakraOf(c);
        lists << list;
    }
    _comparable = comparableHistoryCount(lists, int(_points.size()));
    emit historyChanged();
    update();
}

// Means and counts may also come in either order: each setter rebuilds from both stored maps.
void ChakraWaveChart::setUsualMeans(const QVariantMap &means) {
    if (means == _usualMeansMap) return;
    _usualMeansMap = means;
    recomputeUsual();
    emit usualChanged();
    update();
}

void ChakraWaveChart::setUsualCounts(const QVariantMap &counts) {
    if (counts == _usualCountsMap) return;
    _usualCountsMap = counts;
    recomputeUsual();
    emit usualChanged();
    update();
}

// Leaves one optional value per point, so _usual[i] belongs to _points[i].
void ChakraWaveChart::recomputeUsual() {
    QHash<QString, double> means;
    for (auto it = _usualMeansMap.cbegin(); it != _usualMeansMap.cend(); ++it) means.insert(it.key(), it.value().toDouble());
    QHash<QString, qint64> counts;
    for (auto it = _usualCountsMap.cbegin(); it != _usualCountsMap.cend(); ++it) counts.insert(it.key(), it.value().toLongLong());
    _usual.clear();
    for (const WavePoint &p : _points) _usual << waveUsualValue(p, means, counts);
}

void ChakraWaveChart::setCompact(bool compact) {
    if (compact == _compact) return;
    _compact = compact;
    // Density is an input of wavePoints, so a change of layout needs new points and not just a
    // repaint.
    _points = wavePoints(_chakras, metrics().dense);
    ++_revision;
    recomputeUsual();
    emit metricsChanged();
    refreshLayout();
    update();
}

void ChakraWaveChart::setUnit(double unit) {
    // A unit of zero or below is refused and the previous one stays in force.
    if (unit == _unit || unit <= 0) return;
    _unit = unit;
    emit metricsChanged();
    refreshLayout();
    update();
}

void ChakraWaveChart::setProgress(double progress) {
    // Clamped before the comparison: at progress 1, an overshoot to 1.05 becomes 1 and emits
    // nothing.
    progress = std::clamp(progress, 0.0, 1.0);
    if (progress == _progress) return;
    _progress = progress;
    emit progressChanged();
    update();
}

void ChakraWaveChart::setTappable(bool tappable) {
    if (tappable == _tappable) return;
    _tappable = tappable;
    setAcceptedMouseButtons(tappable ? Qt::LeftButton : Qt::NoButton);
    emit tappableChanged();
}

void ChakraWaveChart::setThemeColor(QColor &slot, const QColor &c) {
    if (slot == c) return;
    slot = c;
    emit themeChanged();
    update();
}

void ChakraWaveChart::setAdditiveGlow(bool additive) {
    if (additive == _additiveGlow) return;
    _additiveGlow = additive;
    emit themeChanged();
    update();
}

void ChakraWaveChart::setFontFamily(const QString &family) {
    if (family == _fontFamily) return;
    _fontFamily = family;
    emit themeChanged();
    update();
}

// Built anew on each call from _compact and _unit, so no cached copy can go stale. The full layout
// ignores the unit.
ChakraWaveMetrics ChakraWaveChart::metrics() const { return _compact ? ChakraWaveMetrics::compact(_unit) : ChakraWaveMetrics(); }

QVariantMap ChakraWaveChart::metricsMap() const {
    const ChakraWaveMetrics m = metrics();
    return {{QStringLiteral("headerHeight"), m.headerHeight}, {QStringLiteral("headerPadX"), m.headerPadX},
            {QStringLiteral("headerPadTop"), m.headerPadTop}, {QStringLiteral("cornerRadius"), m.cornerRadius},
            {QStringLiteral("dense"), m.dense},           {QStringLiteral("fills"), m.fills()},
            {QStringLiteral("showExplanation"), m.showExplanation}};
}

WaveGeometry ChakraWaveChart::geometry() const { return WaveGeometry::make(QSizeF(width(), height()), int(_points.size()), metrics()); }

// rowHeight is optional and is read only once fills() has returned false. With padTop 10, rows of
// 30, seven points and padBottom 10 the height is 10 + 210 + 10 = 230.
double ChakraWaveChart::chartHeight() const {
    const ChakraWaveMetrics m = metrics();
    if (m.fills()) return height();
    return m.padTop + *m.rowHeight * _points.size() + m.padBottom;
}

void ChakraWaveChart::refreshLayout() {
    const bool hoverable = metrics().hoverable;
    setAcceptHoverEvents(hoverable);
    // A filling chart takes its height from outside; using it as the implicit height would feed
    // the item's own size back into itself.
    if (!metrics().fills()) setImplicitHeight(chartHeight());
    emit layoutChanged();
}

void ChakraWaveChart::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Painting uses item coordinates, so a mere move needs no repaint.
    if (newGeometry.size() != oldGeometry.size()) {
        emit layoutChanged();
        emit hoveredChanged();  // the card's anchor moved
        update();
    }
}

WavePainter ChakraWaveChart::painter() const {
    WavePainter p;
    p.points = _points;
    p.usual = _usual;
    p.geometry = geometry();
    p.hovered = _hover;
    // Eased here, so the progress property keeps the plain value it was given.
    p.t = easeOutCubic(_progress);
    p.theme.panelBg = _panelBg;
    p.theme.border = _border;
    p.theme.borderStrong = _borderStrong;
    p.theme.textSecondary = _textSecondary;
    p.theme.textMuted = _textMuted;
    p.theme.fontFamily = _fontFamily;
    p.theme.glowBlend = _additiveGlow ? QPainter::CompositionMode_Plus : QPainter::CompositionMode_SourceOver;
    p.comparable = _comparable;
    p.pointsRevision = _revision;
    return p;
}

void ChakraWaveChart::paint(QPainter *painter) {
    // A wave needs two points to run between; with fewer, nothing is drawn, grid included.
    if (_points.size() < 2) return;
    // The parameter hides the method of the same name, hence this->.
    this->painter().paint(*painter);
}

// A row outside the points means no hover, which is how callers clear it with -1. Movement within
// one row ends at the comparison, without a signal or repaint.
void ChakraWaveChart::setHover(int row) {
    std::optional<int> next;
    if (row >= 0 && row < _points.size()) next = row;
    if (next == _hover) return;
    _hover = next;
    emit hoveredChanged();
    update();
}

QVariantMap ChakraWaveChart::hoveredCard() const {
    // The hover outlives the rebuild of the points in setCompact, so its range is checked again.
    if (!_hover || *_hover >= _points.size()) return {};
    const WavePoint &p = _points[*_hover];
    const ChakraWaveMetrics m = metrics();
    // Only an engaged row with something to say gets a card.
    if (!m.showExplanation || !p.engaged || p.explanation.isEmpty()) return {};
    const WaveGeometry g = geometry();
    return {{QStringLiteral("name"), p.name.isEmpty() ? p.label : p.name},
            {QStringLiteral("score"), signedScore(p.score)},
            {QStringLiteral("color"), p.color},
            {QStringLiteral("explanation"), p.explanation},
            {QStringLiteral("anchorX"), g.x(p.score)},
            {QStringLiteral("anchorY"), g.y(*_hover)}};
}

QVariantMap ChakraWaveChart::cardPlacement(QPointF anchor, QSizeF window) const {
    // No system bars on the desktop: no safe-area insets.
    const WaveCardPlacement c = waveCardPlacement(anchor, window, 0, 0);
    return {{QStringLiteral("left"), c.left}, {QStringLiteral("width"), c.width}, {QStringLiteral("maxHeight"), c.maxHeight}};
}

void ChakraWaveChart::hoverMoveEvent(QHoverEvent *event) {
    if (!metrics().hoverable) return;
    const std::optional<int> row = geometry().rowAt(event->position().y());
    setHover(row.value_or(-1));
}

void ChakraWaveChart::hoverLeaveEvent(QHoverEvent *) {
    if (metrics().hoverable) setHover(-1);
}

// Shows the pressed row as hovered. Accepting the press makes this item the grabber, so the
// release or the loss of the grab arrives here and clears the hover.
void ChakraWaveChart::mousePressEvent(QMouseEvent *event) {
    if (!_tappable) {
        event->ignore();
        return;
    }
    setHover(geometry().rowAt(event->position().y()).value_or(-1));
    event->accept();
}

void ChakraWaveChart::mouseReleaseEvent(QMouseEvent *event) {
    if (!_tappable) {
        event->ignore();
        return;
    }
    // Cleared before the tap is reported, so its handler finds no row hovered.
    setHover(-1);
    const std::optional<int> row = geometry().rowAt(event->position().y());
    // rowAt judges the height alone, so contains() rejects a release that slid off sideways. The
    // row under the release counts, not the pressed one, and is reported by its position in the
    // given chakras.
    if (row && contains(event->position())) emit dimensionTapped(_points[*row].sourceIndex);
}

// When another item takes the grab, such as a list starting to scroll, no release follows and the
// hover would stay.
void ChakraWaveChart::mouseUngrabEvent() { if (_tappable) setHover(-1); }

} // namespace qh
