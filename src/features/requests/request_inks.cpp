/*
 * Supplies request colours from the theme service, or from a fixed light set when none is
 * registered. RequestInks caches no colour: its themed getters go through palette(), which first
 * makes sure the service is watched and then reads the colours afresh. A palette change in the
 * service is relayed as changed, which also raises the revision.
 */
#include "features/requests/request_inks.h"
#include <algorithm>
#include "platform/registry/registry.h"
#include "services/theme/app_theme_service.h"

namespace qh {

namespace {
AppThemeService *requestInksTheme() {
    const auto found = platform::Registry::instance().tryFind<AppThemeService>();
    return found ? found.get() : nullptr;
}
} // namespace

RequestPalette RequestPalette::current() {
    RequestPalette p;
    if (const AppThemeService *t = requestInksTheme()) {
        p.light = t->isLightMode();
        p.accent = t->accentColor();
        p.accentInk = t->accentInk();
        p.danger = t->dangerColor();
        p.elevated = t->cardColorElevated();
        p.cardBorder = t->cardBorderColor();
        p.card = t->cardColor();
        return p;
    }
    p.light = true;
    p.accent = QColor(0x4A, 0x9B, 0xD9);
    p.accentInk = QColor(0x2F, 0x6F, 0xA8);
    p.danger = QColor(0xC0, 0x39, 0x2B);
    p.elevated = QColor(Qt::white);
    p.cardBorder = QColor(0xE3, 0xE5, 0xEA);
    p.card = QColor(0xFA, 0xFA, 0xFC);
    return p;
}

QColor RequestPalette::mutedInk() const { return light ? QColor(0x6B, 0x6B, 0x6B) : RequestInks::faded(Qt::white, 0.7); }

RequestInks::RequestInks(QObject *parent) : QObject(parent) {
    // Connected first, so the revision has already moved on when slots connected later to changed
    // run.
    connect(this, &RequestInks::changed, this, [this] { ++_revision; });
    watch();
}

RequestPalette RequestInks::palette() const {
    watch();
    return RequestPalette::current();
}

// Called from the getters because the theme service may be registered after this object is built.
// The _watched check keeps repeated reads from stacking up connections, which would emit changed
// several times per theme change.
void RequestInks::watch() const {
    AppThemeService *t = requestInksTheme();
    if (!t || t == _watched) return;
    _watched = t;
    connect(t, &AppThemeService::paletteChanged, const_cast<RequestInks *>(this), &RequestInks::changed);
}

QColor RequestInks::faded(const QColor &color, double a) {
    QColor c = color;
    // Scales the alpha the colour already has: 0.5 faded by 0.5 gives 0.25. The clamp means fading
    // can't make a colour more opaque.
    c.setAlphaF(float(std::clamp(a, 0.0, 1.0) * c.alphaF()));
    return c;
}

QColor RequestInks::fieldFill() const { return light() ? faded(QColor(0x1A, 0x1A, 0x2E), 0.03) : faded(Qt::white, 0.03); }

QColor RequestInks::fieldBorder() const { return light() ? faded(QColor(0x1A, 0x1A, 0x2E), 0.10) : faded(Qt::white, 0.08); }

QColor RequestInks::surfaceTop() const {
    const RequestPalette p = palette();
    return p.light ? p.elevated : p.card.lighter(112);
}

QColor RequestInks::surfaceBottom() const {
    const RequestPalette p = palette();
    return p.light ? p.card : p.card;
}

} // namespace qh
