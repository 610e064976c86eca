#pragma once
#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include "services/theme/app_theme_enums.h"

namespace qh {

class AppThemeService;

// The colours of the review sheets, worked out from the theme on every read so an open sheet
// follows a change of colour theme or brightness at its next draw.
class SheetKit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor card READ card NOTIFY changed)
    Q_PROPERTY(QColor divider READ divider NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor accentDeep READ accentDeep NOTIFY changed)
    Q_PROPERTY(QColor fieldFill READ fieldFill NOTIFY changed)
    Q_PROPERTY(QColor success READ success NOTIFY changed)
    Q_PROPERTY(QColor text READ text NOTIFY changed)
    Q_PROPERTY(QColor muted READ muted NOTIFY changed)
    Q_PROPERTY(QColor mutedSubtle READ mutedSubtle NOTIFY changed)
public:
    explicit SheetKit(QObject *parent = nullptr);

    // The pure rules, for a given colour theme and brightness.
    static QColor accentFor(AppColorTheme theme);
    static QColor deepen(const QColor &accent);
    static QColor fieldFillFor(bool light, const QColor &card);
    static QColor successFor(bool light);
    static QColor textFor(bool light);
    static QColor mutedFor(bool light);
    static QColor mutedSubtleFor(bool light);
    // A colour at a given opacity, for the QML tints.
    Q_INVOKABLE static QColor alpha(const QColor &color, double opacity);

    QColor surface() const;
    QColor card() const;
    QColor divider() const;
    QColor accent() const;
    QColor accentDeep() const { return deepen(accent()); }
    QColor fieldFill() const;
    QColor success() const { return successFor(light()); }
    QColor text() const { return textFor(light()); }
    QColor muted() const { return mutedFor(light()); }
    QColor mutedSubtle() const { return mutedSubtleFor(light()); }

signals:
    void changed();

private:
    bool light() const;
    AppThemeService &theme() const;
};

} // namespace qh
