/*
 * Creates the shared cache on first use and returns that same instance afterwards.
 */
#include "app/verified_lookup.h"

namespace qh {

VerifiedLookup &VerifiedLookup::instance() {
    static VerifiedLookup lookup;
    return lookup;
}

} // namespace qh
