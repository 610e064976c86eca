/*
 * Renders a QML page once in light and once in dark, saves both pictures as PNG files and checks
 * that they differ. A theme service made for the call is put in the shared registry before the
 * page loads and taken out at the end. Failures are reported through gtest expectations, so the
 * function runs on to its cleanup.
 */
#include "gallery.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QSaveFile>
#include <QQuickWindow>
#include <gtest/gtest.h>
#include "common/app_fonts.h"
#include "platform/prefs/key_value_store.h"
#include "platform/registry/registry.h"
#include "qml_harness.h"
#include "run_task.h"
#include "services/theme/app_theme_service.h"

namespace qh::test {

namespace {
QString galleryDir() {
    const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}
} // namespace

QString testQmlPage(const QString &folderUnderTests, const QString &file) {
    // Without QH_SOURCE_DIR the path would start at /tests in the file system's root.
    return QString::fromLocal8Bit(qgetenv("QH_SOURCE_DIR")) + "/tests/" + folderUnderTests + "/qml/" + file;
}

void renderGalleryBoth(const QString &what, const QString &name, const QVariantMap &properties,
                       const std::function<void(QmlHarness &)> &prepare) {
    AppFonts::loadApplicationFonts();
    platform::prefs::KeyValueStore box{QStringLiteral(":memory:"), QStringLiteral("[test-box]")};
    auto theme = std::make_shared<AppThemeService>(box);
    platform::Registry::instance().remove<AppThemeService>({}, true);
    platform::Registry::instance().put(theme);
    QImage shots[2];
    for (int i = 0; i < 2; ++i) {
        const bool light = i == 0;
        // The mode is set and pending events are drained before the page is loaded, so it loads
        // under the new brightness.
        runTask(theme->setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        drainEvents();
        // A new harness for each pass, destroyed at the end of it and so before the theme service
        // leaves the registry.
        QmlHarness h;
        QObject *root = h.load(what, properties);
        EXPECT_NE(root, nullptr) << h.errors().join('\n').toStdString();
        // Leaves the loop, not the function, so that the registry is still cleared below.
        if (!root) break;
        if (prepare) prepare(h);
        EXPECT_TRUE(h.waitForFrames(3));
        const QString file = galleryDir() + "/" + name + (light ? "-light.png" : "-dark.png");
        // Compared as drawn, and written whole: another run of the same page (a suite run again
        // in another time zone) may be writing the same file at this moment.
        shots[i] = h.grab();
        EXPECT_FALSE(shots[i].isNull());
        QSaveFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly) && shots[i].save(&out, "PNG") && out.commit()) << file.toStdString();
        EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
    }
    // When the first load fails both images are null and equal, so this fails as well.
    EXPECT_NE(shots[0], shots[1]);
    platform::Registry::instance().remove<AppThemeService>({}, true);
}

} // namespace qh::test
