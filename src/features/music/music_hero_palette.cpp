/*
 * Works out a dominant and an accent colour from a song's cover. The setters feed setTrack, which
 * starts a look-up when an address changes, though the first look-up waits for the event loop.
 * start answers from the shared cache when it can and otherwise launches run, which loads the
 * cover if needed, decodes it and calls extract. Each finished look-up ends in settle, which marks
 * the palette ready and signals it.
 */
#include "features/music/music_hero_palette.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include "platform/async/fire_and_forget.h"
#include "platform/net/picture_cache.h"

namespace qh {

namespace {

using namespace std::chrono_literals;

// Key to (dominant, accent); complete pairs only, never evicted or replaced.
QHash<QString, std::pair<QColor, QColor>> &heroPaletteCache() {
    // Built on first use and shared by all palette objects, so a second hero with the same key
    // needs no loading or decoding.
    static QHash<QString, std::pair<QColor, QColor>> cache;
    return cache;
}

// The copy the cover's tile already fetched, when it did.
QCoro::Task<std::optional<QByteArray>> loadCover(QString url) { return platform::net::PictureCache::fetch(QUrl(url), 15s); }

struct PalettePixel {
    quint8 r, g, b;
};

struct PaletteBox {
    QList<PalettePixel> pixels;
    int channel = 0;  // the widest one
    int range = 0;
    void measure() {
        int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        for (const PalettePixel &p : pixels) {
            const int c[3] = {p.r, p.g, p.b};
            for (int i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], c[i]);
                hi[i] = std::max(hi[i], c[i]);
            }
        }
        // Starting below zero lets a box of one flat colour record a spread of 0. On equal spreads
        // the earlier channel stays, red before green before blue. An empty box keeps -1 and is
        // never split.
        range = -1;
        for (int i = 0; i < 3; ++i)
            if (hi[i] - lo[i] > range) {
                range = hi[i] - lo[i];
                channel = i;
            }
    }
    QColor average() const {
        qint64 s[3] = {0, 0, 0};
        for (const PalettePixel &p : pixels) {
            s[0] += p.r;
            s[1] += p.g;
            s[2] += p.b;
        }
        // The lower bound of 1 avoids a division by zero for an empty box, which then averages to
        // black.
        const qint64 n = std::max<qint64>(1, pixels.size());
        return QColor(int(s[0] / n), int(s[1] / n), int(s[2] / n));
    }
};

quint8 paletteChannelOf(const PalettePixel &p, int c) { return c == 0 ? p.r : c == 1 ? p.g : p.b; }

// How close a colour is to a target look, weighted by how many pixels it holds.
double paletteTargetScore(const QColor &c, double population, double maxPopulation, double satTarget, double lightTarget) {
    // Lightness counts most, then saturation, and population mostly breaks near ties. With targets
    // 1.0 and 0.5, a colour of saturation 0.8 and lightness 0.5 holding half the largest
    // population scores 2.4 + 6.5 + 0.25 = 9.15.
    const double s = c.hslSaturationF(), l = c.lightnessF();
    return 3.0 * (1.0 - std::abs(s - satTarget)) + 6.5 * (1.0 - std::abs(l - lightTarget)) + 0.5 * population / maxPopulation;
}

} // namespace

MusicHeroPalette::MusicHeroPalette(QObject *parent) : MusicHeroPalette(Loader(), parent) {}

MusicHeroPalette::MusicHeroPalette(Loader loader, QObject *parent)
    : QObject(parent), _loader(loader ? std::move(loader) : Loader(loadCover)) {
    // Set up once the first inputs are in (QML sets them one by one).
    QTimer::singleShot(0, this, [this] {
        if (!_started) start();
    });
}

// An empty address becomes no value, so that start falls back to the song's address for its key.
void MusicHeroPalette::setArtworkUrl(const QString &url) { setTrack(url.isEmpty() ? std::nullopt : std::optional(url), _musicUrl, _bytes); }
void MusicHeroPalette::setMusicUrl(const QString &url) { setTrack(_artworkUrl, url, _bytes); }
void MusicHeroPalette::setArtworkBytes(const QByteArray &bytes) { setTrack(_artworkUrl, _musicUrl, bytes); }

void MusicHeroPalette::setTrack(std::optional<QString> artworkUrl, const QString &musicUrl, const QByteArray &bytes) {
    const bool coverChanged = artworkUrl != _artworkUrl || musicUrl != _musicUrl;
    const bool bytesChanged = bytes != _bytes;
    if (!coverChanged && !bytesChanged) return;
    _artworkUrl = std::move(artworkUrl);
    _musicUrl = musicUrl;
    _bytes = bytes;
    emit inputChanged();
    // New bytes alone start nothing. Before the first start, changes are only gathered for the
    // queued call.
    if (coverChanged && _started) start();
}

void MusicHeroPalette::start() {
    _started = true;
    const QString key = _artworkUrl.value_or(_musicUrl);
    if (key == _lastKey && _ready) return;
    _lastKey = key;
    if (auto it = heroPaletteCache().constFind(key); it != heroPaletteCache().cend()) {
        settle(it->first, it->second, true);
        return;
    }
    // The song's address serves only as a key here. With neither bytes nor a cover address there
    // is nothing to decode, so the look-up settles at once.
    if (_bytes.isEmpty() && _artworkUrl.value_or(QString()).isEmpty()) {
        settle(std::nullopt, std::nullopt, false);
        return;
    }
    // Given bytes win over the address: run then gets no address and skips the loader. The key
    // still comes from the address, so the result is cached under it.
    platform::fireAndForget(run(QPointer(this), key, _bytes.isEmpty() ? _artworkUrl : std::nullopt, _bytes),
                            QStringLiteral("[music_library] palette"));
}

// Static and fed by value, so the coroutine owns its inputs even if the palette is destroyed while
// the cover loads. After that wait self must be tested before it is used.
QCoro::Task<> MusicHeroPalette::run(QPointer<MusicHeroPalette> self, QString key, std::optional<QString> url, QByteArray bytes) {
    if (url) {
        auto loading = self->_loader(*url);
        std::optional<QByteArray> loaded;
        try {
            loaded = co_await std::move(loading);
        } catch (...) {
        }
        if (!self) co_return;
        if (!loaded) {
            self->settle(std::nullopt, std::nullopt, false);
            co_return;
        }
        bytes = *loaded;
    }
    QImage image;
    if (!image.loadFromData(bytes)) {
        self->settle(std::nullopt, std::nullopt, false);
        co_return;
    }
    const Colours c = extract(image);
    // A cover without a strong enough colour, such as a grey one, takes its accent from the muted
    // swatch.
    const std::optional<QColor> accent = c.vibrant ? c.vibrant : c.muted;
    if (c.dominant && accent) heroPaletteCache().insert(key, {*c.dominant, *accent});
    self->settle(c.dominant, accent, true);
}

void MusicHeroPalette::settle(std::optional<QColor> dominant, std::optional<QColor> accent, bool apply) {
    // A failed look-up passes false and leaves the earlier colours in place. A decoded cover
    // passes true, so a colour it lacks becomes invalid.
    if (apply) {
        _dominant = dominant.value_or(QColor());
        _accent = accent.value_or(QColor());
    }
    _ready = true;
    emit paletteChanged();
}

MusicHeroPalette::Colours MusicHeroPalette::extract(const QImage &source, int colours) {
    if (source.isNull()) return {};
    // Scaling bounds the work to 10,000 pixels, and the 32-bit format is what allows each scan
    // line to be read as QRgb below.
    const QImage image = source.scaled(100, 100, Qt::KeepAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_ARGB32);
    PaletteBox all;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        // Pixels with alpha under 125 are left out, so see-through areas do not weigh on the
        // colours.
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) >= 125) all.pixels.append({quint8(qRed(line[x])), quint8(qGreen(line[x])), quint8(qBlue(line[x]))});
    }
    if (all.pixels.isEmpty()) return {};
    QList<PaletteBox> boxes{all};
    boxes.first().measure();
    // Split the box with the widest spread at its median until there are enough.
    while (boxes.size() < colours) {
        auto widest = std::max_element(boxes.begin(), boxes.end(), [](const PaletteBox &a, const PaletteBox &b) { return a.range < b.range; });
        // Stops early when no box can be divided usefully. A cover of one flat colour therefore
        // yields a single swatch.
        if (widest->range <= 0 || widest->pixels.size() < 2) break;
        // The box is moved out before erase, which destroys the element and invalidates the
        // iterator.
        PaletteBox box = std::move(*widest);
        boxes.erase(widest);
        const int c = box.channel;
        std::sort(box.pixels.begin(), box.pixels.end(), [c](const PalettePixel &a, const PalettePixel &b) { return paletteChannelOf(a, c) < paletteChannelOf(b, c); });
        // With at least two pixels both halves hold something: five pixels split into two and
        // three.
        const qsizetype mid = box.pixels.size() / 2;
        PaletteBox low, high;
        low.pixels = box.pixels.mid(0, mid);
        high.pixels = box.pixels.mid(mid);
        low.measure();
        high.measure();
        boxes << low << high;
    }
    struct Swatch {
        QColor colour;
        double population;
    };
    QList<Swatch> swatches;
    double most = 0;
    for (const PaletteBox &b : boxes) {
        swatches.append({b.average(), double(b.pixels.size())});
        most = std::max(most, double(b.pixels.size()));
    }
    Colours out;
    out.dominant = std::max_element(swatches.cbegin(), swatches.cend(), [](const Swatch &a, const Swatch &b) { return a.population < b.population; })->colour;
    // Swatches outside the inclusive saturation and lightness limits are dropped and the best
    // score among the rest wins. Scores are not negative, so the first swatch that passes always
    // beats the starting -1. No match gives no value.
    const auto best = [&](double satMin, double satMax, double satTarget, double lightMin = 0.3, double lightMax = 0.7,
                          double lightTarget = 0.5) -> std::optional<QColor> {
        std::optional<QColor> found;
        double score = -1;
        for (const Swatch &s : swatches) {
            const double sat = s.colour.hslSaturationF(), light = s.colour.lightnessF();
            if (sat < satMin || sat > satMax || light < lightMin || light > lightMax) continue;
            const double v = paletteTargetScore(s.colour, s.population, most, satTarget, lightTarget);
            if (v > score) {
                score = v;
                found = s.colour;
            }
        }
        return found;
    };
    // The limits overlap on purpose of choice by score: a swatch with saturation 0.38 and
    // lightness 0.5 qualifies as both vibrant and muted.
    out.vibrant = best(0.35, 1.0, 1.0);
    out.muted = best(0.0, 0.4, 0.3);
    out.lightVibrant = best(0.35, 1.0, 1.0, 0.55, 1.0, 0.74);
    out.darkVibrant = best(0.35, 1.0, 1.0, 0.0, 0.45, 0.26);
    out.lightMuted = best(0.0, 0.4, 0.3, 0.55, 1.0, 0.74);
    out.darkMuted = best(0.0, 0.4, 0.3, 0.0, 0.45, 0.26);
    return out;
}

} // namespace qh
