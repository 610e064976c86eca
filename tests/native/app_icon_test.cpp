#include <QGuiApplication>
#include <QImage>
#include <QWindow>
#include <gtest/gtest.h>

#include "native/app_icon.h"

// Without it the window manager, the task bar and the switcher draw a generic glyph.
TEST(AppIcon, EveryWindowCarriesTheAppsOwnDrawing) {
    qh::useAppIcon();
    QWindow window;
    const QImage drawn = window.icon().pixmap(QSize(48, 48)).toImage();
    ASSERT_FALSE(drawn.isNull()) << "no icon, or no way to draw it";
    EXPECT_GE(drawn.width(), 48);
    // The face's gradient, not an empty square.
    EXPECT_GT(qAlpha(drawn.pixel(drawn.width() / 2, drawn.height() / 6)), 200);
    // The X11 icon property is made of the listed sizes; none listed left it empty at 2x scale.
    const QList<QSize> sizes = window.icon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(32, 32)) && sizes.contains(QSize(256, 256))) << sizes.size();
}
