#include "features/cloud_screen/screen_source_layout.h"

#include <algorithm>

namespace qh {

bool ScreenSourceLayout::isPlaced(const ScreenSource &s) {
    return s.type == QLatin1String("screen") && s.width.value_or(0) > 0 && s.height.value_or(0) > 0;
}

ScreenSourceLayout::Map ScreenSourceLayout::monitorMap(const QList<ScreenSource> &monitors, double available) {
    Map out;
    if (monitors.isEmpty()) return out;
    double left = monitors.first().left.value_or(0), top = monitors.first().top.value_or(0);
    double right = left, bottom = top;
    for (const ScreenSource &m : monitors) {
        const double l = m.left.value_or(0), t = m.top.value_or(0);
        left = std::min(left, l);
        top = std::min(top, t);
        right = std::max(right, l + m.width.value_or(0));
        bottom = std::max(bottom, t + m.height.value_or(0));
    }
    const double w = right - left, h = bottom - top;
    if (w <= 0 || h <= 0) return out;
    const double scale = std::clamp(available / w, 0.0, MapHeight / h);
    out.size = QSizeF(w * scale, h * scale);
    for (const ScreenSource &m : monitors)
        out.tiles << QRectF((m.left.value_or(0) - left) * scale, (m.top.value_or(0) - top) * scale, m.width.value_or(0) * scale,
                            m.height.value_or(0) * scale);
    return out;
}

QString ScreenSourceLayout::subtitle(int placedMonitors) {
    return placedMonitors >= 2 ? QStringLiteral("Monitors are shown the way they are arranged.")
                               : QStringLiteral("Pick a screen or a single window.");
}

QString ScreenSourceLayout::tileTitle(const QString &label) {
    const qsizetype cut = label.indexOf(QStringLiteral(" · "));
    return cut < 0 ? label : label.left(cut);
}

QString ScreenSourceLayout::tileDetail(const ScreenSource &s) {
    QString text = QStringLiteral("%1×%2").arg(s.width.value_or(0)).arg(s.height.value_or(0));
    if (s.primary) text += QStringLiteral("  ·  Primary");
    return text;
}

ScreenSource ScreenSourceLayout::fromMap(const QVariantMap &m) {
    ScreenSource s;
    s.id = m.value(QStringLiteral("id")).toString();
    s.label = m.value(QStringLiteral("label")).toString();
    s.type = m.value(QStringLiteral("type"), QStringLiteral("screen")).toString();
    const auto num = [&](const char *key) -> std::optional<qint64> {
        const QVariant v = m.value(QLatin1String(key));
        if (!v.isValid()) return std::nullopt;
        return qint64(v.toDouble());
    };
    s.left = num("left");
    s.top = num("top");
    s.width = num("width");
    s.height = num("height");
    s.primary = m.value(QStringLiteral("primary")).toBool();
    return s;
}

QVariantList ScreenSourceLayout::placed(const QVariantList &sources) const {
    QVariantList out;
    for (const QVariant &v : sources)
        if (isPlaced(fromMap(v.toMap()))) {
            QVariantMap m = v.toMap();
            const ScreenSource s = fromMap(m);
            m.insert(QStringLiteral("tileTitle"), tileTitle(s.label));
            m.insert(QStringLiteral("tileDetail"), tileDetail(s));
            out << m;
        }
    return out;
}

QVariantList ScreenSourceLayout::rows(const QVariantList &sources) const {
    QVariantList out;
    for (const QVariant &v : sources)
        if (!isPlaced(fromMap(v.toMap()))) out << v;
    return out;
}

QVariantMap ScreenSourceLayout::map(const QVariantList &sources, double availableWidth) const {
    QList<ScreenSource> monitors;
    for (const QVariant &v : placed(sources)) monitors << fromMap(v.toMap());
    const Map m = monitorMap(monitors, availableWidth);
    QVariantList tiles;
    for (const QRectF &r : m.tiles) tiles << QVariant(r);
    return {{QStringLiteral("width"), m.size.width()}, {QStringLiteral("height"), m.size.height()}, {QStringLiteral("tiles"), tiles}};
}

QString ScreenSourceLayout::subtitleFor(const QVariantList &sources) const { return subtitle(int(placed(sources).size())); }

} // namespace qh
