#include <gtest/gtest.h>

#include <QTcpServer>
#include <fstream>
#include "claimed_port.h"

using qh::test::ClaimedPort;

namespace {

int firstEphemeralPort() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 32768;
    range >> low;
    return low;
}

} // namespace

TEST(ClaimedPort, ClaimsAreApartFromEachOtherAndFromThePortsTheSystemPicks) {
    ClaimedPort first;
    ClaimedPort second;
    ASSERT_GT(first.number(), 0);
    ASSERT_GT(second.number(), 0);
    EXPECT_NE(first.number(), second.number());
    for (const ClaimedPort *claim : {&first, &second}) {
        EXPECT_LT(claim->number(), firstEphemeralPort());
        // The program the port is for can bind it.
        QTcpServer program;
        EXPECT_TRUE(program.listen(QHostAddress::LocalHost, quint16(claim->number()))) << claim->number();
    }
}

TEST(ClaimedPort, APortSomeoneListensOnIsPassedOver) {
    int taken = 0;
    {
        ClaimedPort claim;
        taken = claim.number();
    }
    ASSERT_GT(taken, 0);
    // A browser an earlier test left running there: this process's next claim would start at
    // that port, and must pass over it.
    QTcpServer leftOver;
    ASSERT_TRUE(leftOver.listen(QHostAddress::LocalHost, quint16(taken)));
    ClaimedPort next;
    EXPECT_GT(next.number(), 0);
    EXPECT_NE(next.number(), taken);
}
