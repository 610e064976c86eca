#include "native/app_icon.h"

#include <QGuiApplication>

namespace qh {

QIcon appIcon() {
    const QIcon drawing =
        QIcon::fromTheme(QStringLiteral("quarnhold"), QIcon(QStringLiteral(":/assets/images/logo.svg")));
    // Drawn once at the usual sizes: handed a scalable icon under a scale factor, the X11
    // window's icon property came out empty.
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(drawing.pixmap(QSize(side, side), 1.0));
    return icon;
}

void useAppIcon() { QGuiApplication::setWindowIcon(appIcon()); }

} // namespace qh
