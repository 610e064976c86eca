#pragma once
#include <QColor>
#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include "features/auth/kit/auth_colors.h"

namespace qh {

// The sign-in screens' own colours and backdrop, by brightness. The screens pass the theme's
// brightness in, so a theme change redraws them at once.
class AuthPalette : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // One gradient stop of the backdrop: position 0 is the top.
    struct Stop {
        double position;
        QColor color;
    };
    // Light: the gradient that fills the screen. Dark: the veil laid over the background picture.
    static QList<Stop> backdropStops(bool light);
    // The background picture shows only in the dark.
    static bool showsPicture(bool light) { return !light; }
    static constexpr const char *BackgroundPicture = "qrc:/assets/images/SplashBackground_v2.jpg";

    Q_INVOKABLE static qh::AuthColors of(bool light);
};

} // namespace qh
