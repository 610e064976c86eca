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
#include "gallery.h"
#include "qml_harness.h"
#include "run_task.h"
#include "services/theme/app_theme_service.h"
#include "platform/media/video_backend.h"

using namespace qh;

namespace {

// Videos for the gallery: web addresses keep loading, "/missing/…" fails, anything else is
// ready and paused a quarter of the way in.
class GalleryVideo : public VideoBackend {
public:
    GalleryVideo(bool network, QString source) : _network(network), _source(std::move(source)) {}
    void initialize() override {
        if (_network) return;
        if (_source.startsWith(u"/missing/")) emit failed(QStringLiteral("Could not open resource: No such file or directory"));
        else emit initialized();
    }
    void play() override {}
    void pause() override {}
    void setLooping(bool) override {}
    void setVideoSink(QVideoSink *) override {}
    void seekTo(qint64) override {}
    bool isPlaying() const override { return false; }
    qint64 positionMs() const override { return 2500; }
    qint64 durationMs() const override { return 10000; }
    double aspectRatio() const override { return 16.0 / 9.0; }

private:
    bool _network;
    QString _source;
};

} // namespace

// Renders the gallery in light and dark; it must load cleanly and the two must differ.
TEST(Gallery, GlassMediaAndGlyphs) {
    platform::ScopedManualClock clock;  // the field and the shimmer stand still
    VideoBackend::setFactoryForTesting([](bool network, const QString &source) { return std::make_unique<GalleryVideo>(network, source); });
    test::renderGalleryBoth(test::testQmlPage("kit/widgets", "GlassMediaGallery.qml"), "glass-media", {},
                            [&](test::QmlHarness &) { clock->advance(std::chrono::seconds(20)); });  // the particles spread out
    VideoBackend::setFactoryForTesting({});
}
