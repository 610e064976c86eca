/*
 * Loads one QML page once per brightness mode, with a stub video backend and a theme service
 * registered for the test, and saves each result as a PNG that is read back for comparison. The
 * stub factory and the registry entry are process-wide, so both are in place before the first load
 * and are cleared after the last.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include "common/app_fonts.h"
#include "platform/prefs/key_value_store.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "qml_harness.h"
#include "run_task.h"
#include "services/theme/app_theme_service.h"
#include "widgets/video_backend.h"

using namespace qh;

namespace {

// Videos for the gallery: web addresses keep loading, "/missing/…" fails, anything else is
// ready and paused a quarter of the way in.
class GalleryVideo : public VideoBackend {
public:
    GalleryVideo(bool network, QString source) : _network(network), _source(std::move(source)) {}
    void initialize() override {
        // A network source gets neither signal and so stays loading. The other outcomes are
        // emitted synchronously from inside this call, so a listener has to be connected before
        // initialize() runs.
        if (_network) return;
        if (_source.startsWith(u"/missing/")) emit failed(QStringLiteral("Could not open resource: No such file or directory"));
        else emit initialized();
    }
    void play() override {}
    void pause() override {}
    void setLooping(bool) override {}
    void setVideoSink(QVideoSink *) override {}
    bool isPlaying() const override { return false; }
    qint64 positionMs() const override { return 2500; }
    qint64 durationMs() const override { return 10000; }
    double aspectRatio() const override { return 16.0 / 9.0; }

private:
    bool _network;
    QString _source;
};

QString galleryDir() {
    const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
    // mkpath also succeeds when the folder already exists, so a rerun reuses it.
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

} // namespace

// Renders the gallery in light and dark; it must load cleanly and the two must differ.
TEST(Gallery, GlassMediaAndGlyphs) {
    platform::ScopedManualClock clock;  // the field and the shimmer stand still
    AppFonts::loadApplicationFonts();
    VideoBackend::setFactory([](bool network, const QString &source) { return std::make_unique<GalleryVideo>(network, source); });
    platform::prefs::KeyValueStore box{QStringLiteral(":memory:"), QStringLiteral("[test-box]")};
    auto theme = std::make_shared<AppThemeService>(box);
    platform::Registry::instance().remove<AppThemeService>({}, true);
    platform::Registry::instance().put(theme);
    QImage shots[2];
    for (int i = 0; i < 2; ++i) {
        const bool light = i == 0;
        // The mode change is finished and its queued events are delivered before the page is
        // loaded, so the page is built in the mode under test.
        test::runTask(theme->setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        test::drainEvents();
        test::QmlHarness h;
        ASSERT_NE(h.load(QString::fromLocal8Bit(qgetenv("QH_SOURCE_DIR")) + "/tests/desktop/widgets/qml/GlassMediaGallery.qml"),
                  nullptr)
            << h.errors().join('\n').toStdString();
        clock->advance(std::chrono::seconds(20));  // the particles spread out over their lives
        ASSERT_TRUE(h.waitForFrames(3));
        const QString file = galleryDir() + "/glass-media-" + (light ? "light.png" : "dark.png");
        ASSERT_TRUE(h.savePng(file));
        // A file that cannot be read gives a null image, and two null images compare equal, so the
        // final inequality would catch that too.
        shots[i] = QImage(file);
        EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
    }
    EXPECT_NE(shots[0], shots[1]);
    VideoBackend::setFactory({});
    platform::Registry::instance().remove<AppThemeService>({}, true);
}
