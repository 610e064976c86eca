/*
 * Renders QML gallery pages offscreen to PNG files, once per brightness, and compares the two
 * pictures. Each page runs against a theme service placed in the shared registry for the length of
 * one call, so the registry is cleaned before and after.
 */
#include <gtest/gtest.h>

#include <QQuickWindow>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QQuickItem>

#include "common/app_fonts.h"
#include "platform/prefs/key_value_store.h"
#include "platform/registry/registry.h"
#include "qml_harness.h"
#include "run_task.h"
#include "services/theme/app_theme_service.h"

using namespace qh;

namespace {

QString galleryDir() {
    const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

// The QML pages are read from the source tree, so QH_SOURCE_DIR must be set for them to load.
QString probe(const QString &file) {
    return QString::fromLocal8Bit(qgetenv("QH_SOURCE_DIR")) + "/tests/desktop/widgets/qml/" + file;
}

// Renders one gallery page in light and dark; checks it loaded cleanly and that the two
// brightnesses really draw differently.
void renderBoth(const QString &page, const QString &name) {
    AppFonts::loadApplicationFonts();
    // An in-memory store keeps the brightness changes away from saved settings.
    platform::prefs::KeyValueStore box{QStringLiteral(":memory:"), QStringLiteral("[test-box]")};
    auto theme = std::make_shared<AppThemeService>(box);
    // A failed ASSERT below returns early and skips the last removal, so a leftover service is
    // cleared here first.
    platform::Registry::instance().remove<AppThemeService>({}, true);
    platform::Registry::instance().put(theme);
    QImage shots[2];
    for (int i = 0; i < 2; ++i) {
        const bool light = i == 0;
        test::runTask(theme->setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        test::drainEvents();
        // A new harness per pass loads the page afresh, after the brightness has been set.
        test::QmlHarness h;
        ASSERT_NE(h.load(probe(page)), nullptr) << h.errors().join('\n').toStdString();
        ASSERT_TRUE(h.waitForFrames(3));
        const QString file = galleryDir() + "/" + name + (light ? "-light.png" : "-dark.png");
        ASSERT_TRUE(h.savePng(file));
        shots[i] = QImage(file);
        EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
    }
    EXPECT_NE(shots[0], shots[1]);
    // The theme was built on box, which ends with this call, so it must not stay registered.
    platform::Registry::instance().remove<AppThemeService>({}, true);
}

} // namespace

TEST(Gallery, SurfaceKit) { renderBoth("KitGallery.qml", "kit"); }
TEST(Gallery, ToastsInputsAndSheets) { renderBoth("BaseGallery.qml", "base"); }
