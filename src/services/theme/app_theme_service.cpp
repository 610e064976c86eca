/*
 * Holds the chosen colour theme and brightness mode, and derives colours and toolkit theme data
 * from them. The saved choices are loaded by init or, when nothing is registered yet, by
 * fromRegistry. A setter updates its field, emits its own signal, writes the box and then queues
 * the palette notification through _redrawEverything. Most colour getters branch on the effective
 * brightness, which asks the platform in system mode, while themeDataFor builds for the brightness
 * it is given.
 */
#include "services/theme/app_theme_service.h"

#include <QDebug>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include "common/app_fonts.h"
#include "common/color_math.h"
#include "platform/prefs/key_value_store.h"
#include "platform/prefs/kv_box.h"
#include "platform/registry/registry.h"
#include "services/theme/platform_brightness.h"

namespace qh {

namespace {

// These names are what saved choices are stored under. With a different name the old entry is no
// longer found, and the setting starts from its default.
const QString kColorThemeKey = QStringLiteral("app_color_theme");
const QString kBrightnessModeKey = QStringLiteral("app_brightness_mode");

const QColor kGrey = ColorMath::argb(0xFF9E9E9E);

// One value per colour theme: oceanBlue, rosePink, warmAmber.
using PerTheme = quint32[3];

// The enumerator's value is the index into each row, so the columns must stay in the order of
// AppColorTheme: rosePink is 1 and picks 0xFFD4789C here.
constexpr PerTheme kAccent = {0xFF4A9BD9, 0xFFD4789C, 0xFFD4944A};
constexpr PerTheme kAccentStrong = {0xFF3874A3, 0xFF9F5A75, 0xFF946834};
constexpr PerTheme kSolidLight = {0xFFEEF4FB, 0xFFFBF0F4, 0xFFFBF5EE};
constexpr PerTheme kSolidDark = {0xFF08111D, 0xFF170C12, 0xFF151008};
constexpr PerTheme kScaffoldLight = {0xFFF5F8FC, 0xFFFCF5F7, 0xFFFAF7F3};
constexpr PerTheme kSheetDark = {0xFF0D1520, 0xFF1A0F14, 0xFF1A150D};
constexpr PerTheme kFeedDividerDark = {0xFF152535, 0xFF2A1520, 0xFF2A2010};


template <typename E>
std::optional<E> enumAt(std::int64_t index) {
    // The bound of 3 fits both enums used with this template, and must change along with the rows
    // above if an enumerator is added. The check runs on the 64-bit value before the cast, so -1,
    // 3 or a huge stored number gives no value.
    if (index < 0 || index >= 3) return std::nullopt;
    return E(index);
}

} // namespace

// Only keeps a reference to the box, which must outlive the service. Nothing is read here, so the
// defaults hold until _loadSavedTheme runs.
AppThemeService::AppThemeService(platform::prefs::KeyValueStore &box, QObject *parent)
    : QObject(parent), _box(box) {}

AppThemeService::~AppThemeService() = default;

AppThemeService &AppThemeService::fromRegistry() {
    auto &registry = platform::Registry::instance();
    if (auto found = registry.tryFind<AppThemeService>()) return *found;
    qDebug().noquote() << "[theme] no theme service registered yet; using the default box";
    auto service = std::make_shared<AppThemeService>(platform::prefs::KvBox::instance());
    // Loaded before it is registered, so whoever finds the instance in the registry already sees
    // the saved choices.
    service->_loadSavedTheme();
    return *registry.put(service, platform::PutOptions{.permanent = true});
}

AppThemeService *AppThemeService::create(QQmlEngine *, QJSEngine *) { return &fromRegistry(); }

// There is no co_await inside and QCoro tasks start at once, so the settings are loaded by the
// time the call returns. No change signal is emitted for the loaded values.
QCoro::Task<AppThemeService *> AppThemeService::init() {
    _loadSavedTheme();
    co_return this;
}

void AppThemeService::_loadSavedTheme() {
    // A value of another type than an integer is a failed read: both settings go back to
    // their defaults, whatever the other read gave.
    auto read = [this](const QString &key, bool &failed) -> std::optional<std::int64_t> {
        // A missing key is not a failure: that setting keeps its default and the other one is
        // still honoured.
        if (!_box.containsKey(key)) return std::nullopt;
        const auto value = _box.getInt(key);
        if (!value) failed = true;
        return value;
    };
    bool failed = false;
    // An integer outside 0..2, such as 7, is skipped without setting the failure flag, so it does
    // not reset the other setting.
    if (const auto v = read(kColorThemeKey, failed))
        if (const auto theme = enumAt<AppColorTheme>(*v)) _colorTheme = *theme;
    if (const auto v = read(kBrightnessModeKey, failed))
        if (const auto mode = enumAt<AppBrightnessMode>(*v)) _brightnessMode = *mode;
    // Checked after both reads, because either can set the flag and the first may already have
    // changed its field.
    if (failed) {
        _colorTheme = AppColorTheme::oceanBlue;
        _brightnessMode = AppBrightnessMode::system;
    }
}

// The field is set before the signal, so handlers that read the theme get the new one. There is no
// check for an unchanged value: choosing the same theme again still notifies, writes and redraws.
QCoro::Task<> AppThemeService::setColorTheme(AppColorTheme theme) {
    _colorTheme = theme;
    emit colorThemeChanged();
    _box.setInt(kColorThemeKey, int(theme));
    _redrawEverything();
    co_return;
}

// Follows the same order as setColorTheme. Properties such as isLightMode are not notified by this
// signal but by the queued paletteChanged, so their bindings update slightly later.
QCoro::Task<> AppThemeService::setBrightnessMode(AppBrightnessMode mode) {
    _brightnessMode = mode;
    emit brightnessModeChanged();
    _box.setInt(kBrightnessModeKey, int(mode));
    _redrawEverything();
    co_return;
}

void AppThemeService::setColorThemeIndex(int index) {
    // The returned task can be dropped: the setter never suspends, so its work is finished when
    // the call returns.
    if (const auto theme = enumAt<AppColorTheme>(index)) setColorTheme(*theme);
}

void AppThemeService::setBrightnessModeIndex(int index) {
    if (const auto mode = enumAt<AppBrightnessMode>(index)) setBrightnessMode(*mode);
}

// With a fixed dark or light mode the platform's switch changes no colour, so nothing is sent. In
// system mode the stored choice stays the same, yet its signal is emitted so that bindings on
// brightnessMode are evaluated again.
void AppThemeService::onPlatformBrightnessChanged() {
    if (_brightnessMode != AppBrightnessMode::system) return;
    emit brightnessModeChanged();
    _redrawEverything();
}


// The call is queued on the event loop with this object as its context, so Qt drops it if the
// service is destroyed first. Calls are not merged: two changes in a row emit paletteChanged
// twice.
void AppThemeService::_redrawEverything() {
    // After the current frame: every binding that read a colour is notified, then a new
    // frame is asked for so the change shows even when nothing else is pending.
    QMetaObject::invokeMethod(
        this,
        [this] {
            emit paletteChanged();
            // Top-level windows exist only under a QGuiApplication. With a plain QCoreApplication,
            // or none, the signal alone is sent.
            if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
                for (QWindow *window : QGuiApplication::topLevelWindows()) window->requestUpdate();
        },
        Qt::QueuedConnection);
}

// Resolves the choice to dark or light. System mode leaves the switch and asks the platform on
// each call, so the result can change without any setter having run.
Brightness AppThemeService::effectiveBrightness() const {
    switch (_brightnessMode) {
    case AppBrightnessMode::dark: return Brightness::dark;
    case AppBrightnessMode::light: return Brightness::light;
    case AppBrightnessMode::system: break;
    }
    return PlatformBrightness::current();
}

// Unlike effectiveBrightness, this passes system on unresolved and leaves the choice between the
// light and dark data to the toolkit.
ThemeMode AppThemeService::themeMode() const {
    switch (_brightnessMode) {
    case AppBrightnessMode::dark: return ThemeMode::dark;
    case AppBrightnessMode::light: return ThemeMode::light;
    case AppBrightnessMode::system: break;
    }
    return ThemeMode::system;
}

Brightness AppThemeService::keyboardAppearanceFor(const QObject *) const { return effectiveBrightness(); }

// Dark mode uses the stronger tint of the two, 0.16 against 0.1.
QColor AppThemeService::semanticWash(const QColor &color) const { return ColorMath::withOpacity(color, isLightMode() ? 0.1 : 0.16); }

// The bar colour passed in counts only for light, as the dark navigation bar is black. Icons take
// the opposite brightness of the bar they sit on, while statusBarBrightness describes the bar
// itself. A light call without the second argument gets an invalid QColor for the navigation bar.
SystemUiOverlayStyle AppThemeService::overlayFor(Brightness brightness, const QColor &lightNavigationBar) {
    SystemUiOverlayStyle s;
    s.statusBarColor = QColor(0, 0, 0, 0);
    if (brightness == Brightness::light) {
        s.systemNavigationBarColor = lightNavigationBar;
        s.systemNavigationBarIconBrightness = Brightness::dark;
        s.statusBarBrightness = Brightness::light;
        s.statusBarIconBrightness = Brightness::dark;
    } else {
        s.systemNavigationBarColor = ColorMath::black();
        s.systemNavigationBarIconBrightness = Brightness::light;
        s.statusBarBrightness = Brightness::dark;
        s.statusBarIconBrightness = Brightness::light;
    }
    return s;
}

ThemeGradientConfig AppThemeService::currentConfig() const { return ThemeGradientConfig::fromTheme(_colorTheme); }
ThemeGradientConfig AppThemeService::currentLightConfig() const {
    return ThemeGradientConfig::lightEntry(_colorTheme);
}

// Colour getters. The theme index picks the column of a per-theme row.
#define QH_THEME(row) ColorMath::argb(row[int(_colorTheme)])

QColor AppThemeService::accentColor() const { return QH_THEME(kAccent); }
QColor AppThemeService::accentStrong() const { return QH_THEME(kAccentStrong); }
// Light mode darkens the strong accent a little further with black, and dark mode uses the plain
// accent.
QColor AppThemeService::accentInk() const {
    return isLightMode() ? ColorMath::lerp(accentStrong(), ColorMath::black(), 0.1) : accentColor();
}
// The base of the dark palette: the scaffold uses it unchanged, and both card colours are blended
// over it.
QColor AppThemeService::solidBackgroundColor() const {
    return isLightMode() ? QH_THEME(kSolidLight) : QH_THEME(kSolidDark);
}
QColor AppThemeService::scaffoldBackground() const {
    return isLightMode() ? QH_THEME(kScaffoldLight) : solidBackgroundColor();
}
QColor AppThemeService::sheetBackground() const { return isLightMode() ? ColorMath::white() : QH_THEME(kSheetDark); }
QColor AppThemeService::cardColor() const {
    // The dark card is a thin white layer over the solid background, so it follows the colour
    // theme, while the light card is plain white. The elevated card uses 0.115 instead of 0.075
    // and so comes out lighter.
    return isLightMode() ? ColorMath::white() : ColorMath::blend(ColorMath::withOpacity(ColorMath::white(), 0.075), solidBackgroundColor());
}
QColor AppThemeService::cardColorElevated() const {
    return isLightMode() ? ColorMath::argb(0xFFF7F9FC) : ColorMath::blend(ColorMath::withOpacity(ColorMath::white(), 0.115), solidBackgroundColor());
}
QColor AppThemeService::cardBorderColor() const { return isLightMode() ? ColorMath::withOpacity(ColorMath::black(), 0.07) : ColorMath::withOpacity(ColorMath::white(), 0.09); }
QList<ThemeShadow> AppThemeService::cardShadow() const {
    // Dark cards have no shadow, so callers must accept an empty list.
    if (!isLightMode()) return {};
    return {ThemeShadow{ColorMath::withOpacity(ColorMath::argb(0xFF0B1B33), 0.05), QPointF(0, 2), 10, 0}};
}
QColor AppThemeService::dividerColor() const { return ColorMath::withOpacity(kGrey, isLightMode() ? 0.2 : 0.1); }
QColor AppThemeService::feedDividerColor() const {
    // The light divider is the same grey for every theme, and only the dark one takes its colour
    // from the theme row.
    return isLightMode() ? ColorMath::withOpacity(kGrey, 0.15) : QH_THEME(kFeedDividerDark);
}
QColor AppThemeService::textPrimary() const { return isLightMode() ? ColorMath::argb(0xFF1A1A2E) : ColorMath::white(); }
QColor AppThemeService::textSecondary() const {
    return isLightMode() ? ColorMath::argb(0xFF6B6B6B) : ColorMath::withOpacity(ColorMath::white(), 0.7);
}
QColor AppThemeService::textHint() const { return ColorMath::argb(isLightMode() ? 0xFF78787F : 0xFF9B9B9B); }
QColor AppThemeService::iconColor() const { return isLightMode() ? ColorMath::argb(0xFF3A3A3A) : ColorMath::white(); }
QColor AppThemeService::mutedIconColor() const { return ColorMath::argb(isLightMode() ? 0xFF74747E : 0xFF71767B); }
QColor AppThemeService::dangerColor() const { return ColorMath::argb(isLightMode() ? 0xFFC0392B : 0xFFF87171); }
QColor AppThemeService::successColor() const { return ColorMath::argb(isLightMode() ? 0xFF157347 : 0xFF4ADE80); }
QColor AppThemeService::warningColor() const { return ColorMath::argb(isLightMode() ? 0xFF9A6700 : 0xFFE0A93C); }
QColor AppThemeService::inputBackground() const { return isLightMode() ? ColorMath::withOpacity(kGrey, 0.06) : ColorMath::withOpacity(ColorMath::white(), 0.06); }
QColor AppThemeService::appBarOverlay() const { return isLightMode() ? ColorMath::withOpacity(ColorMath::white(), 0.85) : ColorMath::withOpacity(ColorMath::black(), 0.4); }
QColor AppThemeService::switchActiveColor() const {
    // The dark value does not follow the colour theme.
    return isLightMode() ? accentColor() : ColorMath::argb(0xFFBA68C8);
}
QColor AppThemeService::switchInactiveTrack() const {
    return ColorMath::argb(isLightMode() ? 0xFFE0E0E0 : 0xFF424242);
}
QColor AppThemeService::tabLabelColor() const { return isLightMode() ? ColorMath::argb(0xFF1A1A2E) : ColorMath::white(); }
QColor AppThemeService::tabUnselectedLabelColor() const {
    return isLightMode() ? ColorMath::argb(0xFF9E9E9E) : ColorMath::withOpacity(ColorMath::white(), 0.45);
}
QColor AppThemeService::tabBarIndicator() const { return isLightMode() ? ColorMath::withOpacity(accentColor(), 0.15) : ColorMath::withOpacity(ColorMath::white(), 0.18); }
QColor AppThemeService::tabBarBorder() const { return isLightMode() ? ColorMath::withOpacity(kGrey, 0.18) : ColorMath::withOpacity(ColorMath::white(), 0.12); }
QColor AppThemeService::tabBarBackground() const { return isLightMode() ? ColorMath::withOpacity(kGrey, 0.12) : ColorMath::withOpacity(ColorMath::white(), 0.08); }
QColor AppThemeService::glassBorderColor() const { return isLightMode() ? ColorMath::withOpacity(kGrey, 0.2) : ColorMath::withOpacity(ColorMath::white(), 0.12); }
// Both modes return two colours, so code that pairs them with two gradient stops works in either.
QList<QColor> AppThemeService::glassGradientColors() const {
    if (isLightMode()) return {ColorMath::withOpacity(ColorMath::white(), 0.7), ColorMath::withOpacity(ColorMath::white(), 0.5)};
    return {ColorMath::withOpacity(ColorMath::white(), 0.06), ColorMath::withOpacity(ColorMath::white(), 0.02)};
}
ThemeShadow AppThemeService::glassShadow() const {
    return ThemeShadow{ColorMath::withOpacity(ColorMath::black(), isLightMode() ? 0.06 : 0.25), QPointF(0, 4), 12, 0};
}
QList<QColor> AppThemeService::textShimmer() const {
    if (isLightMode()) return {ColorMath::argb(0xFF6B6B6B), ColorMath::argb(0xFF1A1A2E)};
    return {ColorMath::argb(0xFF9CA3AF), ColorMath::argb(0xFFE5E7EB)};
}

#undef QH_THEME

// The three variant getters repackage the typed lists for the QML properties. A ThemeShadow has to
// be wrapped with fromValue, whereas a QColor converts to a QVariant by itself.
QVariantList AppThemeService::cardShadowVariant() const {
    QVariantList list;
    for (const ThemeShadow &s : cardShadow()) list.append(QVariant::fromValue(s));
    return list;
}
QVariantList AppThemeService::glassGradientColorsVariant() const {
    QVariantList list;
    for (const QColor &c : glassGradientColors()) list.append(c);
    return list;
}
QVariantList AppThemeService::textShimmerVariant() const {
    QVariantList list;
    for (const QColor &c : textShimmer()) list.append(c);
    return list;
}

// Both can be called at any time, whatever the current brightness, so a toolkit can hold the two
// sets side by side.
AppThemeData AppThemeService::lightThemeData() const { return themeDataFor(Brightness::light); }
AppThemeData AppThemeService::darkThemeData() const { return themeDataFor(Brightness::dark); }

AppThemeData AppThemeService::themeDataFor(Brightness brightness) const {
    // Built for the brightness asked for, which is the effective one whenever the toolkit
    // uses that data.
    const bool light = brightness == Brightness::light;
    const int theme = int(_colorTheme);
    // The accent getter can be used here because it depends on the colour theme alone.
    const QColor accent = accentColor();
    // The rows are read directly because solidBackgroundColor and scaffoldBackground follow the
    // effective brightness. Through them, darkThemeData would receive light backgrounds while the
    // application is light.
    const QColor solid = ColorMath::argb(light ? kSolidLight[theme] : kSolidDark[theme]);
    const QColor scaffold = light ? ColorMath::argb(kScaffoldLight[theme]) : solid;
    // Lifts the solid colour slightly towards white, so dark surfaces and snack bars stand out
    // from the scaffold. The light branches below do not use it.
    const QColor darkSurface = ColorMath::lerp(solid, ColorMath::white(), 0.06);

    // Only the base parts are filled in. Optional members such as tooltipTheme and dialogTheme
    // stay unset here.
    AppThemeData d;
    d.brightness = brightness;
    d.fontFamily = AppFonts::interfaceFamily();
    d.useMaterial3 = true;
    d.scaffoldBackgroundColor = scaffold;
    d.cupertinoBrightness = brightness;
    auto &cs = d.colorScheme;
    cs.primary = accent;
    cs.onPrimary = light ? ColorMath::white() : ColorMath::black();
    cs.secondary = accent;
    cs.onSecondary = ColorMath::black();
    // The error colours are fixed per brightness and differ from dangerColor.
    cs.error = ColorMath::argb(light ? 0xFFB00020 : 0xFFCF6679);
    cs.onError = light ? ColorMath::white() : ColorMath::black();
    cs.surface = light ? ColorMath::white() : darkSurface;
    cs.onSurface = light ? ColorMath::black() : ColorMath::white();
    cs.background = light ? ColorMath::white() : ColorMath::argb(0xFF121212);
    cs.onBackground = light ? ColorMath::black() : ColorMath::white();
    auto &sb = d.snackBarTheme;
    sb.backgroundColor = light ? ColorMath::white() : darkSurface;
    // Light uses the full accent for the action, while dark softens it to 0.85 opacity.
    sb.actionTextColor = light ? accent : ColorMath::withOpacity(accent, 0.85);
    sb.contentTextStyle.color = light ? ColorMath::argb(0xFF1A1A2E) : ColorMath::white();
    sb.contentTextStyle.size = 13;
    sb.contentTextStyle.weight = 500;
    sb.elevation = light ? 4 : 10;
    // The values follow the member order of ThemeShape: radius 14, not only the top corners, and a
    // side 1 wide in the accent colour. Reordering those members would change their meaning here.
    sb.shape = ThemeShape{14, false, 1, ColorMath::withOpacity(accent, light ? 0.35 : 0.55)};
    sb.floating = true;
    // Uses the scaffold worked out above, so the light navigation bar matches the background of
    // this data set even if the effective brightness is dark.
    d.appBarSystemOverlayStyle = overlayFor(brightness, scaffold);
    return d;
}

} // namespace qh

namespace qh {
// Depends on neither the theme nor the brightness, which is why its property is constant and has
// no change signal.
QString AppThemeService::monoFamily() { return AppFonts::monoFamily(); }
} // namespace qh
