#pragma once
#include <optional>
#include "services/theme/app_theme_enums.h"

namespace qh {

// The operating system's light or dark appearance. Qt 6.4 cannot ask for the colour scheme,
// so the window palette's lightness stands in for it. QH_PLATFORM_BRIGHTNESS=dark|light in
// the environment, or setOverride (tests), fixes the answer.
class PlatformBrightness {
public:
    static Brightness current();
    static void setOverride(std::optional<Brightness> brightness);
};

} // namespace qh
