// One person on two computers: an account made with e-mail on one is the account the other
// signs in to, each computer taking the server's certificate as a person does.
#include "two_computers.h"

namespace qh::test {
namespace {

class TwoComputersSignIn : public TwoComputers {};

TEST_P(TwoComputersSignIn, AnAccountMadeOnOneIsTheOneTheOtherEntersWithoutOnboarding) {
    ASSERT_TRUE(a.enter(QString::fromLatin1(Email), QString::fromLatin1(Password), true));
    EXPECT_TRUE(a.last().value("onboarded", false)) << "a new person is onboarded";
    ASSERT_TRUE(b.enter(QString::fromLatin1(Email), QString::fromLatin1(Password), false));
    // The onboarding A went through is the person's, on the server: B goes straight in.
    EXPECT_FALSE(b.last().value("onboarded", true));
    EXPECT_TRUE(b.wait("desktopNavRail"));
    b.shot("entered");
}

INSTANTIATE_TEST_SUITE_P(Wirings, TwoComputersSignIn,
                         ::testing::Values(TwoComputersWiring::Namespaces, TwoComputersWiring::Loopback),
                         twoComputersWiringName);

} // namespace
} // namespace qh::test
