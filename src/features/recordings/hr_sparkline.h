#pragma once
#include <QColor>
#include <QList>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <utility>
#include <vector>

namespace qh {

// The heart-rate curve of one recording: the timeline's points in list order, scaled to the
// box (2 px clear of top and bottom), a baseline along the bottom, and a faint fill under it.
class HrSparkline : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // [[time, bpm], …] or [time, bpm, time, bpm, …].
    Q_PROPERTY(QVariant points READ points WRITE setPoints NOTIFY pointsChanged)
    Q_PROPERTY(QColor lineColor MEMBER _lineColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor baselineColor MEMBER _baselineColor NOTIFY colorsChanged)
public:
    explicit HrSparkline(QQuickItem *parent = nullptr);

    QVariant points() const { return _source; }
    void setPoints(const QVariant &points);
    void paint(QPainter *painter) override;

    // Where each point lies in a w × h box; empty with fewer than two points.
    static QList<QPointF> layout(const std::vector<std::pair<qint64, qint64>> &points, double w, double h);
    static std::vector<std::pair<qint64, qint64>> pointsOf(const QVariant &value);

signals:
    void pointsChanged();
    void colorsChanged();

private:
    QVariant _source;
    std::vector<std::pair<qint64, qint64>> _points;
    QColor _lineColor = QColor(0xEF, 0x44, 0x76);
    QColor _baselineColor = QColor(0, 0, 0, 30);
};

// The figures of the heart-rate card.
class HrGraphRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static constexpr const char *HeartRed = "#EF4476";
    Q_INVOKABLE static QColor heartRed() { return QColor(QLatin1String(HeartRed)); }
    // Whether a summary (a map from the recordings list, or nothing) makes a card at all.
    Q_INVOKABLE static bool shows(const QVariant &summary);
    // A heart rate rounded to whole beats, "—" when missing or not above 0.
    Q_INVOKABLE static QString stat(const QVariant &value);
    // "120 kcal active", empty when there is no energy above 0.
    Q_INVOKABLE static QString energyText(const QVariant &value);
    Q_INVOKABLE static bool hasTimeline(const QVariant &summary);
};

} // namespace qh
