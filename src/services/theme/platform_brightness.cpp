/*
 * Picks one brightness from four sources in falling priority: the override, the environment
 * variable, a plain light default when no QGuiApplication exists, and the window palette.
 */
#include "services/theme/platform_brightness.h"
#include "platform/registry/process_instance.h"

#include <QGuiApplication>
#include <QPalette>

namespace qh {

namespace {
struct BrightnessOverride {
    std::optional<Brightness> value;
};

std::optional<Brightness> &overrideSlot() { return platform::processInstance<BrightnessOverride>().value; }
} // namespace

Brightness PlatformBrightness::current() {
    if (overrideSlot()) return *overrideSlot();
    const QByteArray env = qgetenv("QH_PLATFORM_BRIGHTNESS").trimmed().toLower();
    if (env == "dark") return Brightness::dark;
    if (env == "light") return Brightness::light;
    // QGuiApplication::palette() needs a GUI application; without one the answer is light.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return Brightness::light;
    const QPalette palette = QGuiApplication::palette();
    // Lightness runs from 0 to 255: a window of #1E1E1E has 30 and counts as dark.
    return palette.color(QPalette::Window).lightness() < 128 ? Brightness::dark : Brightness::light;
}

void PlatformBrightness::setOverride(std::optional<Brightness> brightness) { overrideSlot() = brightness; }

} // namespace qh
