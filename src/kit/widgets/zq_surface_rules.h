#pragma once
#include <QColor>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

// The surface kit's rules in words: which tint a hover surface shows, when a button is
// enabled, its colours, the segmented control's selection and the page header's gaps. Token
// colours come in as arguments so that QML bindings follow the theme.
class ZqSurfaceRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor danger READ danger CONSTANT)
    Q_PROPERTY(int transitionMs READ transitionMs CONSTANT)
public:
    using QObject::QObject;
    static ZqSurfaceRules *create(QQmlEngine *, QJSEngine *) { return new ZqSurfaceRules; }

    static QColor danger() { return QColor::fromRgba(0xFFE5484D); }
    static int transitionMs() { return 110; }

    // selected → selected token; enabled and pressed → pressed token; disabled or not
    // hovered → transparent; else hoverColor (an invalid or null one: the hover token).
    Q_INVOKABLE static QColor hoverTint(bool selected, bool enabled, bool pressed, bool hovered,
                                        const QVariant &hoverColor, const QColor &selectedToken,
                                        const QColor &pressedToken, const QColor &hoverToken);

    Q_INVOKABLE static bool buttonEnabled(bool hasOnTap, bool busy) { return hasOnTap && !busy; }
    Q_INVOKABLE static QColor buttonFill(bool enabled, const QColor &accent);
    Q_INVOKABLE static QColor ghostForeground(bool active, const QColor &accent, const QColor &textSecondary) {
        return active ? accent : textSecondary;
    }
    Q_INVOKABLE static QColor ghostBorder(bool active, const QColor &accent, const QColor &borderStrong) {
        return active ? accent : borderStrong;
    }
    // danger → red; active → accent; a given colour; enabled → secondary; else tertiary.
    Q_INVOKABLE static QColor iconButtonGlyph(bool danger, bool active, const QVariant &color, bool enabled,
                                              const QColor &accent, const QColor &textSecondary,
                                              const QColor &textTertiary);
    Q_INVOKABLE static QColor iconButtonHover(bool danger, const QColor &hoverToken);

    // Value equality of a segment's option and the current value.
    Q_INVOKABLE static bool sameValue(const QVariant &a, const QVariant &b);

    // The gap after a page header's accessory, and after the action at index i.
    Q_INVOKABLE static double accessoryGap(int actionCount) { return actionCount > 0 ? 10 : 0; }
    Q_INVOKABLE static double actionGap(int index, int actionCount) { return index < actionCount - 1 ? 8 : 0; }
};

} // namespace qh
