/*
 * Supplies the icon, colours and accessible label of a dictation button from two flags, listening
 * and light theme. The functions keep no state, so a view has to ask again when either flag
 * changes.
 */
#include "widgets/dictation_style.h"

#include "common/color_math.h"

namespace qh {

QString DictationStyle::microphoneGlyph() {
    // Just the shapes, without an enclosing svg element, so size, stroke and fill must come from
    // whoever draws them.
    return QStringLiteral(R"(<rect x="9" y="2.6" width="6" height="11.6" rx="3"/><path d="M18.6 11.4a6.6 6.6 0 0 1-13.2 0"/><path d="M12 18v3.4"/>)");
}

QString DictationStyle::stopGlyph() {
    return QStringLiteral(R"(<rect x="5.6" y="5.6" width="12.8" height="12.8" rx="2.4"/>)");
}

QString DictationStyle::buttonGlyph(bool listening) { return listening ? stopGlyph() : microphoneGlyph(); }

QColor DictationStyle::buttonFill(bool listening) {
    return listening ? ColorMath::withOpacity(recordingRed(), 0.12) : QColor(Qt::transparent);
}

QColor DictationStyle::buttonBorder(bool listening) {
    return listening ? ColorMath::withOpacity(recordingRed(), 0.38) : QColor(Qt::transparent);
}

QColor DictationStyle::secondaryText(bool light) {
    // The leading FF is the alpha byte, so the light theme gets an opaque grey and the dark one
    // white at 70 %.
    return light ? ColorMath::argb(0xFF6B6B6B) : ColorMath::withOpacity(Qt::white, 0.7);
}

QColor DictationStyle::glyphColor(bool listening, bool light) {
    return listening ? recordingRed() : secondaryText(light);
}

QString DictationStyle::accessibleLabel(bool listening) {
    return listening ? QStringLiteral("Stop dictation") : QStringLiteral("Dictate with voice");
}

} // namespace qh
