#include <gtest/gtest.h>

#include "core/shown_author.h"

using namespace qh;
using Person = ShownAuthor::Person;

// Names are anyone's: where another account shown beside a person carries a name that reads
// alike, the person is shown with their account's handle; their own other names, and names
// that only look near, are left as they are.
TEST(ShownAuthor, ANameThatReadsLikeAnotherAccountsCarriesItsHandle) {
    const QString uid = QStringLiteral("Vk3J9xQ2mP1aBcDeFgHiJkLmNoPq");
    EXPECT_EQ(ShownAuthor::handleOf(uid), "@Vk3J9xQ2mP1a");
    EXPECT_EQ(ShownAuthor::handleOf("ana"), "@ana");
    EXPECT_EQ(ShownAuthor::handleOf(" "), "");
    const struct {
        const char *what;
        QString name, other;
        const char *otherUid;
        bool withHandle;
    } cases[] = {
        {"the same name, another account", "Vera", "Vera", "ben", true},
        {"another letter case", "Vera", "VERA", "ben", true},
        {"spaced out", "Vera", "V e r a", "ben", true},
        {"a Cyrillic letter that looks Latin", "Vera", QStringLiteral("Vеra"), "ben", true},
        {"a digit for a letter", "Lola", "L0la", "ben", true},
        {"the same account's other avatar", "Vera", "Vera", "Vk3J9xQ2mP1aBcDeFgHiJkLmNoPq", false},
        {"another name", "Vera", "Vero", "ben", false},
        {"a name that only holds it", "Vera", "Vera Two", "ben", false},
    };
    for (const auto &c : cases) {
        const QString shown = ShownAuthor::nameOf({uid, c.name}, {{QString::fromLatin1(c.otherUid), c.other}});
        EXPECT_EQ(shown, c.withHandle ? c.name + QStringLiteral(" · @Vk3J9xQ2mP1a") : c.name) << c.what;
    }
    EXPECT_EQ(ShownAuthor::nameOf({QString(), "Vera"}, {{"ben", "Vera"}}), "Vera") << "no account: no handle to give";
}
