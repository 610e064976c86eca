/*
 * Tells whether a text is a card id by matching one fixed pattern, built once.
 */
#include "features/requests/standing_permission_cards.h"
#include "platform/text/ecma_regex.h"

namespace qh {

bool StandingPermissionCards::isCardId(const QString &text) {
    static const platform::text::EcmaRegex pattern(QStringLiteral("^sp_[a-f0-9]{8,40}$"));
    return pattern.hasMatch(text.trimmed());
}

} // namespace qh
