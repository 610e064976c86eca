#pragma once
#include <QColor>
#include <QList>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace qh {

// The ring field behind the logo while a recording runs: six still rings fading outwards and
// three rings that grow from the middle, a third of a period apart, fading as they grow.
class RecordingRings : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double phase READ phase WRITE setPhase NOTIFY phaseChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    struct Ring {
        double radius = 0;
        double width = 0;
        int alpha = 0;
        bool operator==(const Ring &) const = default;
    };

    explicit RecordingRings(QQuickItem *parent = nullptr);
    double phase() const { return _phase; }
    void setPhase(double phase);
    QColor color() const { return _color; }
    void setColor(const QColor &color);
    void paint(QPainter *painter) override;

    // The rings of one frame around a full radius (half the box's shorter side): still ones first.
    static QList<Ring> rings(double phase, double fullRadius);

signals:
    void phaseChanged();
    void colorChanged();

private:
    double _phase = 0;
    QColor _color = QColor(QStringLiteral("#6C63FF"));
};

} // namespace qh
