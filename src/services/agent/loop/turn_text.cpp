/*
 * Picks the separator by looking only at the two characters that meet.
 */
#include "services/agent/loop/turn_text.h"

namespace qh {

// "Done." before "next" gives a paragraph, as does "see" before "# Plan"; "still" before "working"
// gives one blank, and "wait" before ", then" nothing.
QString turnTextSeam(const QString &previous, const QString &next) {
    if (previous.isEmpty() || next.isEmpty() || previous.trimmed().isEmpty()) return QString();
    const QChar a = previous.back();
    const QChar b = next.front();
    if (a.isSpace() || b.isSpace() || QStringLiteral(".,;:!?)]}").contains(b)) return QString();
    const bool sentenceEnded = QStringLiteral(".!?:`").contains(a);
    const bool blockStarts = (b >= QLatin1Char('A') && b <= QLatin1Char('Z')) || QStringLiteral("#*->|`").contains(b) ||
                             (b >= QLatin1Char('0') && b <= QLatin1Char('9'));
    if (sentenceEnded || blockStarts) return QStringLiteral("\n\n");
    return QStringLiteral(" ");
}

} // namespace qh
