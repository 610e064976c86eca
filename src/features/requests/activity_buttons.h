#pragma once
#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include "features/requests/request_inks.h"

class QQmlEngine;
class QJSEngine;

namespace qh {

// Declaration order matters: QML passes the index.
enum class ActivityButtonKind { primary, secondary, text, destructive };
// "ActivityButtonKind.secondary"
QString toString(ActivityButtonKind kind);

// The look of one activity button; every answer and action button of the activity surfaces
// is drawn from this table.
struct ActivityButtonStyle {
    QColor background;  // transparent for the text kinds
    QColor ink;         // text and icon
    QColor border;      // invalid: none
    double borderWidth = 0;
    double minWidth = 0;
    double height = 44;
    double horizontalPadding = 16;
    double fontPixelSize = 15;
    int fontWeight = 600;
    double radius = 12;
    // Pressed and hovered: the ink at 8 %.
    QColor overlay;
    // Disabled: background and ink drawn at this opacity.
    double disabledOpacity = 0.5;
    // Focused: this border replaces the kind's own.
    QColor focusBorder;
    double focusBorderWidth = 2;
    bool operator==(const ActivityButtonStyle &) const = default;
};

class ActivityButtons : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    enum Kind { Primary, Secondary, Text, Destructive };
    Q_ENUM(Kind)

    explicit ActivityButtons(QObject *parent = nullptr);
    static ActivityButtons *create(QQmlEngine *, QJSEngine *) { return new ActivityButtons; }

    static ActivityButtonStyle style(ActivityButtonKind kind, double height, const RequestPalette &palette);
    // The kind a look asks for: a fill gives primary, else a border secondary, else an ink
    // equal to the danger colour destructive, else text.
    static ActivityButtonKind shapeKind(bool border, const QColor &fill, const QColor &ink, const QColor &danger);
    // The look of a request button by its role name: primary filled, option and decline
    // outlined, quiet a text button.
    static ActivityButtonKind kindOfRole(const QString &role);

    // For the view: the style of the current theme as a map of the fields above.
    Q_INVOKABLE QVariantMap styleOf(int kind, double height) const;
    Q_INVOKABLE int kindOf(const QString &role) const { return int(kindOfRole(role)); }

signals:
    void changed();
};

} // namespace qh
