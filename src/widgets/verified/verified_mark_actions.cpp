/*
 * Turns QML's loosely typed arguments into the types VerifiedMark takes and forwards the calls.
 */
#include "widgets/verified/verified_mark_actions.h"

#include "widgets/verified/verified_mark.h"

namespace qh {

double VerifiedMarkActions::pixelsFor(int size, const QVariant &pixels) {
    std::optional<double> explicitPixels;
    if (pixels.isValid() && !pixels.isNull()) explicitPixels = pixels.toDouble();
    // Numbers outside 0 to 2 go to the nearest size: -1 is tiny and 7 is medium.
    const auto named = size <= 0 ? VerifiedMarkSize::tiny : size == 1 ? VerifiedMarkSize::small : VerifiedMarkSize::medium;
    return VerifiedMark::pixelsFor(named, explicitPixels);
}

QString VerifiedMarkActions::label() { return VerifiedMark::label(); }

void VerifiedMarkActions::openExplainer() { VerifiedMark::openExplainer(); }

} // namespace qh
