// A computer's link to the server cut without a word (its packets dropped both ways, no close,
// as a cable pulled or a network gone): its presence pill says "Offline" within 5 s, and once the
// link is back it is online again within seconds, however long the cut made its retries wait.
#include "two_computers.h"

#include <QElapsedTimer>
#include <QThread>

namespace qh::test {
namespace {

using namespace std::chrono_literals;

class TwoComputersLink : public TwoComputers {};

TEST_P(TwoComputersLink, ASilentCutReadsOfflineWithinFiveSecondsAndTheReturnOnlineWithinSeconds) {
    enterBoth();
    if (HasFatalFailure()) return;
    // Both computers online on A's pill.
    ASSERT_TRUE(a.waitText(QStringLiteral("  +1"), 60s)) << a.screen().toStdString();
    ASSERT_FALSE(a.shows(QStringLiteral("Offline")));

    ASSERT_TRUE(cut(true));
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(a.waitText(QStringLiteral("Offline"), 30s)) << a.screen().toStdString();
    EXPECT_LE(since.elapsed(), 5000) << "the pill said \"Offline\" only after " << since.elapsed() << " ms";

    // Long enough that the retries have come to wait many seconds each.
    while (since.elapsed() < 40000) {
        ASSERT_TRUE(a.shows(QStringLiteral("Offline"))) << "online through a cut link: " << a.screen().toStdString();
        QThread::msleep(500);
    }

    ASSERT_TRUE(cut(false));
    since.restart();
    ASSERT_TRUE(a.waitTextGone(QStringLiteral("Offline"), 60s)) << a.screen().toStdString();
    EXPECT_LE(since.elapsed(), 5000) << "back online only " << since.elapsed() << " ms after the link returned\n"
                                     << logLines(a, {"[CloudDb]"}).toStdString();
    // And the device channel follows: both computers on the pill again.
    EXPECT_TRUE(a.waitText(QStringLiteral("  +1"), 30s)) << a.screen().toStdString();
}

// Over loopback there is no link of A's own to cut.
INSTANTIATE_TEST_SUITE_P(Wirings, TwoComputersLink, ::testing::Values(TwoComputersWiring::Namespaces), twoComputersWiringName);

} // namespace
} // namespace qh::test
