#pragma once
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

class AppThemeService;

// The colours of a turn's logs and diffs: the theme's when a theme service is registered,
// fixed ones otherwise (previews, tests, a screen shown before the theme loads).
class TurnInks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool themed READ themed NOTIFY changed)
    Q_PROPERTY(bool light READ light NOTIFY changed)
    Q_PROPERTY(QColor mutedInk READ mutedInk NOTIFY changed)
    Q_PROPERTY(QColor strongInk READ strongInk NOTIFY changed)
    Q_PROPERTY(QColor border READ border NOTIFY changed)
    Q_PROPERTY(QColor divider READ divider NOTIFY changed)
    Q_PROPERTY(QColor failedInk READ failedInk NOTIFY changed)
    Q_PROPERTY(QColor linkInk READ linkInk NOTIFY changed)
    Q_PROPERTY(QColor dotBase READ dotBase NOTIFY changed)
    Q_PROPERTY(QVariantList shimmerStops READ shimmerStops NOTIFY changed)
    Q_PROPERTY(QColor added READ added CONSTANT)
    Q_PROPERTY(QColor removed READ removed CONSTANT)
public:
    explicit TurnInks(QObject *parent = nullptr);
    static TurnInks *create(QQmlEngine *, QJSEngine *) { return new TurnInks; }

    bool themed() const;
    bool light() const;
    QColor mutedInk() const;
    QColor strongInk() const;
    QColor border() const;
    QColor divider() const;
    QColor failedInk() const;
    QColor linkInk() const;
    QColor dotBase() const;
    QVariantList shimmerStops() const;
    QColor added() const { return QColor(0x3F, 0xB9, 0x50); }
    QColor removed() const { return QColor(0xF8, 0x51, 0x49); }
    // The log's secondary ink at an opacity; in light mode never fainter than lightFloor.
    Q_INVOKABLE QColor traceInk(double opacity, double lightFloor = 0.75) const;
    // The colour with its alpha scaled by a.
    Q_INVOKABLE static QColor faded(const QColor &color, double a);

signals:
    void changed();

private:
    AppThemeService *theme() const;
    mutable QPointer<AppThemeService> _watched;
    void watch() const;
};

} // namespace qh
