#pragma once
#include <QString>

namespace qh::server {

// Names that speak for the product itself ("Quarnhold", "Support", "Admin", "Security" and the
// like): refused for the avatars and names people show each other, so that a message or a
// comment can never pass for one from the product. A name is judged by its words, in any letter
// case, with or without the spaces between them, and with the digits and signs that stand in for
// letters read as those letters ("Quarn Hold", "ADM1N", "Quarnhold Support" all speak for it).
class ReservedNames {
public:
    ReservedNames() = delete;

    // The sentence a person reads when a name is refused.
    static const QString &refusal();
    static bool speaksForProduct(const QString &name);
};

} // namespace qh::server
