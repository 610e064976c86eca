#pragma once
#include <QColor>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "shared/journal/chakra_energy_wave.h"

namespace qh {

// The painted area of the energy wave: rows, grid, usual values and the wave line. Repaints on
// its own while the wave draws in, apart from the header and card around it. Chakras come as
// maps with "name", "score", "engaged" and "explanation" (each may be missing).
class ChakraWaveChart : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant chakras READ chakras WRITE setChakras NOTIFY chakrasChanged)
    Q_PROPERTY(QVariant history READ history WRITE setHistory NOTIFY historyChanged)
    Q_PROPERTY(QVariantMap usualMeans READ usualMeans WRITE setUsualMeans NOTIFY usualChanged)
    Q_PROPERTY(QVariantMap usualCounts READ usualCounts WRITE setUsualCounts NOTIFY usualChanged)
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY metricsChanged)
    Q_PROPERTY(double unit READ unit WRITE setUnit NOTIFY metricsChanged)
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(bool tappable READ tappable WRITE setTappable NOTIFY tappableChanged)
    Q_PROPERTY(QColor panelBg MEMBER _panelBg WRITE setPanelBg NOTIFY themeChanged)
    Q_PROPERTY(QColor border MEMBER _border WRITE setBorder NOTIFY themeChanged)
    Q_PROPERTY(QColor borderStrong MEMBER _borderStrong WRITE setBorderStrong NOTIFY themeChanged)
    Q_PROPERTY(QColor textSecondary MEMBER _textSecondary WRITE setTextSecondary NOTIFY themeChanged)
    Q_PROPERTY(QColor textMuted MEMBER _textMuted WRITE setTextMuted NOTIFY themeChanged)
    Q_PROPERTY(bool additiveGlow MEMBER _additiveGlow WRITE setAdditiveGlow NOTIFY themeChanged)
    Q_PROPERTY(QString fontFamily MEMBER _fontFamily WRITE setFontFamily NOTIFY themeChanged)
    // What the header and card read.
    Q_PROPERTY(int rowCount READ rowCount NOTIFY chakrasChanged)
    Q_PROPERTY(double chartHeight READ chartHeight NOTIFY layoutChanged)
    Q_PROPERTY(double headerHeight READ headerHeight NOTIFY metricsChanged)
    Q_PROPERTY(QVariantMap metrics READ metricsMap NOTIFY metricsChanged)
    Q_PROPERTY(QString chargeText READ chargeText NOTIFY chakrasChanged)
    Q_PROPERTY(QString stateWord READ stateWord NOTIFY chakrasChanged)
    Q_PROPERTY(QString splitWord READ splitWord NOTIFY chakrasChanged)
    Q_PROPERTY(int engagedCount READ engagedCount NOTIFY chakrasChanged)
    Q_PROPERTY(int comparable READ comparable NOTIFY historyChanged)
    Q_PROPERTY(int hovered READ hovered NOTIFY hoveredChanged)
    Q_PROPERTY(QVariantMap hoveredCard READ hoveredCard NOTIFY hoveredChanged)
public:
    explicit ChakraWaveChart(QQuickItem *parent = nullptr);

    QVariant chakras() const { return _chakraMaps; }
    // A list from QML (a JavaScript array) or from C++.
    void setChakras(const QVariant &chakras);
    QVariant history() const { return _historyMaps; }
    void setHistory(const QVariant &history);
    // Any list value as a variant list (JavaScript arrays included).
    static QVariantList listOf(const QVariant &value);
    QVariantMap usualMeans() const { return _usualMeansMap; }
    void setUsualMeans(const QVariantMap &means);
    QVariantMap usualCounts() const { return _usualCountsMap; }
    void setUsualCounts(const QVariantMap &counts);
    bool compact() const { return _compact; }
    void setCompact(bool compact);
    double unit() const { return _unit; }
    void setUnit(double unit);
    double progress() const { return _progress; }
    void setProgress(double progress);
    bool tappable() const { return _tappable; }
    void setTappable(bool tappable);
    void setPanelBg(const QColor &c) { setThemeColor(_panelBg, c); }
    void setBorder(const QColor &c) { setThemeColor(_border, c); }
    void setBorderStrong(const QColor &c) { setThemeColor(_borderStrong, c); }
    void setTextSecondary(const QColor &c) { setThemeColor(_textSecondary, c); }
    void setTextMuted(const QColor &c) { setThemeColor(_textMuted, c); }
    void setAdditiveGlow(bool additive);
    void setFontFamily(const QString &family);

    int rowCount() const { return int(_points.size()); }
    double chartHeight() const;
    double headerHeight() const { return metrics().headerHeight; }
    QVariantMap metricsMap() const;
    QString chargeText() const { return QString::number(_reading.charge, 'f', 2); }
    QString stateWord() const { return _reading.stateWord(); }
    QString splitWord() const { return _reading.splitWord().value_or(QString()); }
    int engagedCount() const { return _reading.engagedCount; }
    int comparable() const { return _comparable; }
    int hovered() const { return _hover.value_or(-1); }
    QVariantMap hoveredCard() const;
    const QList<WavePoint> &points() const { return _points; }

    ChakraWaveMetrics metrics() const;
    // The frame as it would be painted now.
    WavePainter painter() const;
    // Hover of a row (-1: none), as the pointer or a test sets it.
    Q_INVOKABLE void setHover(int row);
    // Where the explanation card goes in a window of that size: {left, width, maxHeight}.
    Q_INVOKABLE QVariantMap cardPlacement(QPointF anchor, QSizeF window) const;
    // Parses one chakra map of the views.
    static Chakra chakraOf(const QVariant &value);

    void paint(QPainter *painter) override;

signals:
    void chakrasChanged();
    void historyChanged();
    void usualChanged();
    void metricsChanged();
    void progressChanged();
    void tappableChanged();
    void themeChanged();
    void layoutChanged();
    void hoveredChanged();
    // The rows changed: the wave draws in again from the usual values.
    void drawRestarted();
    // index: the position of the tapped dimension in the chakras given.
    void dimensionTapped(int index);

protected:
    void hoverMoveEvent(QHoverEvent *event) override;
    void hoverLeaveEvent(QHoverEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void setThemeColor(QColor &slot, const QColor &c);
    void recomputeUsual();
    void refreshLayout();
    WaveGeometry geometry() const;

    QVariantList _chakraMaps;
    QVariantList _historyMaps;
    QVariantMap _usualMeansMap;
    QVariantMap _usualCountsMap;
    QList<Chakra> _chakras;
    QList<WavePoint> _points;
    QList<std::optional<double>> _usual;
    ChakraReading _reading;
    int _comparable = 0;
    quint64 _revision = 0;
    bool _compact = false;
    double _unit = 1;
    double _progress = 1;
    bool _tappable = false;
    std::optional<int> _hover;
    QColor _panelBg{Qt::white};
    QColor _border{Qt::lightGray};
    QColor _borderStrong{Qt::gray};
    QColor _textSecondary{Qt::darkGray};
    QColor _textMuted{Qt::gray};
    bool _additiveGlow = true;
    QString _fontFamily;
};

} // namespace qh
