#pragma once
#include <QColor>
#include <QLinearGradient>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>
#include "services/theme/app_theme_data.h"
#include "services/theme/app_theme_enums.h"
#include "services/theme/theme_gradient_config.h"
#include "services/theme/theme_shadow.h"

class QQmlEngine;
class QJSEngine;

namespace qh::platform::prefs { class KeyValueStore; }

namespace qh {

// The single source of the application's colours: one of three colour themes in dark, light
// or the platform's brightness, kept in the default key-value box. Every colour getter is
// computed on each call. A change of either choice is followed, once the current frame is
// done, by paletteChanged, which every colour property notifies with, so that every binding
// that read a colour reads it again.
class AppThemeService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int colorTheme READ colorThemeIndex WRITE setColorThemeIndex NOTIFY colorThemeChanged)
    Q_PROPERTY(int brightnessMode READ brightnessModeIndex WRITE setBrightnessModeIndex NOTIFY brightnessModeChanged)
    Q_PROPERTY(bool isLightMode READ isLightMode NOTIFY paletteChanged)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY paletteChanged)
    // The installed fixed-pitch family for paths and code (AppFonts::monoFamily).
    Q_PROPERTY(QString monoFamily READ monoFamily CONSTANT)
    Q_PROPERTY(QColor accentStrong READ accentStrong NOTIFY paletteChanged)
    Q_PROPERTY(QColor accentInk READ accentInk NOTIFY paletteChanged)
    Q_PROPERTY(QColor solidBackgroundColor READ solidBackgroundColor NOTIFY paletteChanged)
    Q_PROPERTY(QColor scaffoldBackground READ scaffoldBackground NOTIFY paletteChanged)
    Q_PROPERTY(QColor sheetBackground READ sheetBackground NOTIFY paletteChanged)
    Q_PROPERTY(QColor cardColor READ cardColor NOTIFY paletteChanged)
    Q_PROPERTY(QColor cardColorElevated READ cardColorElevated NOTIFY paletteChanged)
    Q_PROPERTY(QColor cardBorderColor READ cardBorderColor NOTIFY paletteChanged)
    Q_PROPERTY(QVariantList cardShadow READ cardShadowVariant NOTIFY paletteChanged)
    Q_PROPERTY(QColor dividerColor READ dividerColor NOTIFY paletteChanged)
    Q_PROPERTY(QColor feedDividerColor READ feedDividerColor NOTIFY paletteChanged)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY paletteChanged)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY paletteChanged)
    Q_PROPERTY(QColor textHint READ textHint NOTIFY paletteChanged)
    Q_PROPERTY(QColor iconColor READ iconColor NOTIFY paletteChanged)
    Q_PROPERTY(QColor mutedIconColor READ mutedIconColor NOTIFY paletteChanged)
    Q_PROPERTY(QColor dangerColor READ dangerColor NOTIFY paletteChanged)
    Q_PROPERTY(QColor successColor READ successColor NOTIFY paletteChanged)
    Q_PROPERTY(QColor warningColor READ warningColor NOTIFY paletteChanged)
    Q_PROPERTY(QColor inputBackground READ inputBackground NOTIFY paletteChanged)
    Q_PROPERTY(QColor appBarOverlay READ appBarOverlay NOTIFY paletteChanged)
    Q_PROPERTY(QColor switchActiveColor READ switchActiveColor NOTIFY paletteChanged)
    Q_PROPERTY(QColor switchInactiveTrack READ switchInactiveTrack NOTIFY paletteChanged)
    Q_PROPERTY(QColor tabLabelColor READ tabLabelColor NOTIFY paletteChanged)
    Q_PROPERTY(QColor tabUnselectedLabelColor READ tabUnselectedLabelColor NOTIFY paletteChanged)
    Q_PROPERTY(QColor tabBarIndicator READ tabBarIndicator NOTIFY paletteChanged)
    Q_PROPERTY(QColor tabBarBorder READ tabBarBorder NOTIFY paletteChanged)
    Q_PROPERTY(QColor tabBarBackground READ tabBarBackground NOTIFY paletteChanged)
    Q_PROPERTY(QColor glassBorderColor READ glassBorderColor NOTIFY paletteChanged)
    Q_PROPERTY(QVariantList glassGradientColors READ glassGradientColorsVariant NOTIFY paletteChanged)
    Q_PROPERTY(qh::ThemeShadow glassShadow READ glassShadow NOTIFY paletteChanged)
    Q_PROPERTY(QVariantList textShimmer READ textShimmerVariant NOTIFY paletteChanged)
    Q_PROPERTY(qh::ThemeGradientConfig currentConfig READ currentConfig NOTIFY paletteChanged)
    Q_PROPERTY(qh::ThemeGradientConfig currentLightConfig READ currentLightConfig NOTIFY paletteChanged)
    Q_PROPERTY(qh::ThemeGradientConfig backgroundConfig READ backgroundConfig NOTIFY paletteChanged)

public:
    // box: the default key-value box (platform::prefs::KvBox::instance() in the app).
    explicit AppThemeService(platform::prefs::KeyValueStore &box, QObject *parent = nullptr);
    ~AppThemeService() override;

    // The QML singleton is the registry's instance.
    static AppThemeService *create(QQmlEngine *, QJSEngine *);
    // The registry's instance; when start-up has not registered one yet, a permanent one over
    // the default box is registered and loaded first (logged once).
    static AppThemeService &fromRegistry();

    QCoro::Task<AppThemeService *> init();

    AppColorTheme colorTheme() const { return _colorTheme; }
    AppBrightnessMode brightnessMode() const { return _brightnessMode; }
    int colorThemeIndex() const { return int(_colorTheme); }
    int brightnessModeIndex() const { return int(_brightnessMode); }

    QCoro::Task<> setColorTheme(AppColorTheme theme);
    QCoro::Task<> setBrightnessMode(AppBrightnessMode mode);
    // For QML: an index outside 0..2 is ignored.
    void setColorThemeIndex(int index);
    void setBrightnessModeIndex(int index);

    // The root view calls this when the platform switches between light and dark.
    Q_INVOKABLE void onPlatformBrightnessChanged();

    Brightness effectiveBrightness() const;
    bool isLightMode() const { return effectiveBrightness() == Brightness::light; }
    ThemeMode themeMode() const;
    AppThemeData lightThemeData() const;
    AppThemeData darkThemeData() const;
    // No part of the view tree overrides the brightness, so this is the effective brightness.
    Brightness keyboardAppearanceFor(const QObject *place) const;
    Q_INVOKABLE QColor semanticWash(const QColor &color) const;
    SystemUiOverlayStyle systemUiOverlayStyle() const { return overlayFor(effectiveBrightness(), scaffoldBackground()); }
    static SystemUiOverlayStyle overlayFor(Brightness brightness, const QColor &lightNavigationBar = {});

    ThemeGradientConfig currentConfig() const;
    ThemeGradientConfig currentLightConfig() const;
    ThemeGradientConfig backgroundConfig() const { return isLightMode() ? currentLightConfig() : currentConfig(); }
    QLinearGradient backgroundGradient() const { return backgroundConfig().gradient(); }

    static QString monoFamily();
    QColor accentColor() const;
    QColor accentStrong() const;
    QColor accentInk() const;
    QColor solidBackgroundColor() const;
    QColor scaffoldBackground() const;
    QColor sheetBackground() const;
    QColor cardColor() const;
    QColor cardColorElevated() const;
    QColor cardBorderColor() const;
    QList<ThemeShadow> cardShadow() const;
    QColor dividerColor() const;
    QColor feedDividerColor() const;
    QColor textPrimary() const;
    QColor textSecondary() const;
    QColor textHint() const;
    QColor iconColor() const;
    QColor mutedIconColor() const;
    QColor dangerColor() const;
    QColor successColor() const;
    QColor warningColor() const;
    QColor inputBackground() const;
    QColor appBarOverlay() const;
    QColor switchActiveColor() const;
    QColor switchInactiveTrack() const;
    QColor tabLabelColor() const;
    QColor tabUnselectedLabelColor() const;
    QColor tabBarIndicator() const;
    QColor tabBarBorder() const;
    QColor tabBarBackground() const;
    QColor glassBorderColor() const;
    QList<QColor> glassGradientColors() const;
    ThemeShadow glassShadow() const;
    QList<QColor> textShimmer() const;

signals:
    void colorThemeChanged();
    void brightnessModeChanged();
    // The forced redraw: emitted after the frame in which a choice changed.
    void paletteChanged();

private:
    void _loadSavedTheme();
    void _redrawEverything();
    AppThemeData themeDataFor(Brightness brightness) const;
    QVariantList cardShadowVariant() const;
    QVariantList glassGradientColorsVariant() const;
    QVariantList textShimmerVariant() const;

    platform::prefs::KeyValueStore &_box;
    AppColorTheme _colorTheme = AppColorTheme::oceanBlue;
    AppBrightnessMode _brightnessMode = AppBrightnessMode::system;
};

} // namespace qh
