#pragma once
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

class AppThemeService;

// The colours of the request and activity surfaces: the theme's when a theme service is
// registered, the light theme's fixed ones otherwise (tests, a card shown before the theme).
struct RequestPalette {
    bool light = true;
    QColor accent;
    QColor accentInk;
    QColor danger;
    QColor elevated;
    QColor cardBorder;
    QColor card;

    static RequestPalette current();
    // The strong and muted text of the request surfaces.
    QColor strongInk() const { return light ? QColor(0x1A, 0x1A, 0x2E) : QColor(Qt::white); }
    QColor mutedInk() const;
};

class RequestInks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool light READ light NOTIFY changed)
    Q_PROPERTY(QColor strongInk READ strongInk NOTIFY changed)
    Q_PROPERTY(QColor mutedInk READ mutedInk NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor danger READ danger NOTIFY changed)
    Q_PROPERTY(QColor cardBorder READ cardBorder NOTIFY changed)
    Q_PROPERTY(QColor fieldFill READ fieldFill NOTIFY changed)
    Q_PROPERTY(QColor fieldBorder READ fieldBorder NOTIFY changed)
    Q_PROPERTY(QColor surfaceTop READ surfaceTop NOTIFY changed)
    Q_PROPERTY(QColor surfaceBottom READ surfaceBottom NOTIFY changed)
    Q_PROPERTY(QColor clipBackdrop READ clipBackdrop CONSTANT)
    // Moves on with every theme change; views pass it to the style calls they bind to.
    Q_PROPERTY(int revision READ revision NOTIFY changed)
public:
    explicit RequestInks(QObject *parent = nullptr);
    static RequestInks *create(QQmlEngine *, QJSEngine *) { return new RequestInks; }

    bool light() const { return palette().light; }
    QColor strongInk() const { return palette().strongInk(); }
    QColor mutedInk() const { return palette().mutedInk(); }
    QColor accent() const { return palette().accent; }
    QColor danger() const { return palette().danger; }
    QColor cardBorder() const { return palette().cardBorder; }
    // The boxed field look: dark ink at 3 % (light) or white at 3 % (dark), and its border.
    QColor fieldFill() const;
    QColor fieldBorder() const;
    QColor surfaceTop() const;
    QColor surfaceBottom() const;
    QColor clipBackdrop() const { return QColor(0x0B, 0x0B, 0x10); }
    int revision() const {
        watch();
        return _revision;
    }
    // The colour with its alpha scaled by a.
    Q_INVOKABLE static QColor faded(const QColor &color, double a);

signals:
    void changed();

private:
    RequestPalette palette() const;
    void watch() const;
    mutable QPointer<AppThemeService> _watched;
    int _revision = 0;
};

} // namespace qh
