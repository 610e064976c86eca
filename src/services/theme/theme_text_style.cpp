/*
 * Builds a QFont from the style; line height, colour and tabular figures are not carried into it.
 */
#include "services/theme/theme_text_style.h"

#include <cmath>

namespace qh {

QFont ThemeTextStyle::font() const {
    QFont f;
    QStringList families;
    if (!family.isEmpty()) families << family;
    families << familyFallback;
    if (!families.isEmpty()) f.setFamilies(families);
    if (size > 0) {
        // setPixelSize takes whole numbers only: 14 stays 14 pixels, 13.5 becomes 10.125 points.
        if (std::floor(size) == size) f.setPixelSize(int(size));
        else f.setPointSizeF(size * 72.0 / 96.0);
    }
    f.setWeight(QFont::Weight(weight));
    if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

} // namespace qh
