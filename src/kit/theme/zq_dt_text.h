#pragma once
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include "services/theme/theme_text_style.h"

class QQmlEngine;
class QJSEngine;

namespace qh {

class AppThemeService;

// The eight desktop text styles in the system interface font, coloured for the effective
// brightness on every read.
class ZqDtText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(qh::ThemeTextStyle display READ display NOTIFY changed)
    Q_PROPERTY(qh::ThemeTextStyle title READ title NOTIFY changed)
    Q_PROPERTY(qh::ThemeTextStyle body READ body NOTIFY changed)
    Q_PROPERTY(qh::ThemeTextStyle bodyStrong READ bodyStrong NOTIFY changed)
    Q_PROPERTY(qh::ThemeTextStyle label READ label NOTIFY changed)
    Q_PROPERTY(qh::ThemeTextStyle caption READ caption NOTIFY changed)
    Q_PROPERTY(qh::ThemeTextStyle overline READ overline NOTIFY changed)
    Q_PROPERTY(qh::ThemeTextStyle mono READ mono NOTIFY changed)
    Q_PROPERTY(QString face READ face CONSTANT)

public:
    explicit ZqDtText(AppThemeService *service = nullptr, QObject *parent = nullptr);
    static ZqDtText *create(QQmlEngine *, QJSEngine *);

    // The system interface font and its fallbacks, in order.
    static QString family();
    static QStringList familyFallback();
    // The first of those installed here, for a control that takes one family (its size is
    // then set on its own, so a screen's own size is kept).
    static QString face();
    // Lets a text that names only the system interface font (not installed here) be drawn in
    // the first fallback that is, as it would be where that font exists. Call once fonts are loaded.
    static void substituteFallbacks();

    ThemeTextStyle display() const;
    ThemeTextStyle title() const;
    ThemeTextStyle body() const;
    ThemeTextStyle bodyStrong() const;
    ThemeTextStyle label() const;
    ThemeTextStyle caption() const;
    ThemeTextStyle overline() const;
    ThemeTextStyle mono() const;

signals:
    void changed();

private:
    QColor _primary() const;
    QColor _secondary() const;
    QColor _tertiary() const;
    QPointer<AppThemeService> _service;
};

} // namespace qh
