#pragma once
#include <QMetaType>

namespace qh {

// The stored indices are the enumerators' positions: keep the order.
enum class AppColorTheme { oceanBlue = 0, rosePink = 1, warmAmber = 2 };
enum class AppBrightnessMode { dark = 0, light = 1, system = 2 };
enum class Brightness { dark, light };
// The toolkit's theme mode the root view is handed.
enum class ThemeMode { system, light, dark };

} // namespace qh
