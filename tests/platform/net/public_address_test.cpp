#include <gtest/gtest.h>

#include <QNetworkInterface>
#include "platform/net/public_address.h"

using qh::platform::net::PublicAddress;

TEST(PublicAddress, OnlyPublicHostsAreReachable) {
    const struct {
        const char *address;
        bool reachable;
    } cases[] = {
        {"127.0.0.1", false},      {"127.8.9.10", false},       {"0.0.0.0", false},          {"10.0.0.1", false},
        {"172.16.0.1", false},     {"172.31.255.255", false},   {"192.168.1.1", false},      {"169.254.169.254", false},
        {"100.64.0.1", false},     {"100.127.255.254", false},  {"224.0.0.251", false},      {"255.255.255.255", false},
        {"192.0.2.7", false},      {"::1", false},              {"::", false},               {"fe80::1", false},
        {"fc00::1", false},        {"fd12:3456::1", false},     {"fec0::1", false},          {"ff02::1", false},
        {"::ffff:127.0.0.1", false}, {"::ffff:10.1.2.3", false}, {"::ffff:169.254.169.254", false}, {"::10.0.0.1", false},
        {"64:ff9b::7f00:1", false}, {"2002:c0a8:101::1", false},
        // The edges just outside the ranges, and public hosts.
        {"172.32.0.1", true},      {"100.128.0.1", true},       {"11.0.0.1", true},          {"93.184.216.34", true},
        {"::ffff:93.184.216.34", true}, {"64:ff9b::5db8:d822", true}, {"2606:4700::1111", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PublicAddress::mayReach(QHostAddress(QString::fromLatin1(c.address))), c.reachable) << c.address;
}

TEST(PublicAddress, ThisComputersOwnAddressesAreNotReachableEvenWhenPublic) {
    for (const QHostAddress &own : QNetworkInterface::allAddresses()) {
        EXPECT_TRUE(PublicAddress::isThisHost(own)) << own.toString().toStdString();
        EXPECT_FALSE(PublicAddress::mayReach(own)) << own.toString().toStdString();
    }
    EXPECT_FALSE(PublicAddress::isThisHost(QHostAddress("93.184.216.34")));
}

TEST(PublicAddress, NamesThatOnlyStandForThisComputerOrItsNetwork) {
    const struct {
        const char *host;
        bool publicName;
    } cases[] = {
        {"localhost", false}, {"LOCALHOST.", false}, {"api.localhost", false}, {"printer.local", false},
        {"metadata.google.internal", false}, {"router.lan", false}, {"nas.home.arpa", false}, {"intranet", false},
        {"", false}, {"127.0.0.1", false}, {"::1", false}, {"media.example.com", true}, {"93.184.216.34", true},
    };
    for (const auto &c : cases) EXPECT_EQ(PublicAddress::isPublicName(QString::fromLatin1(c.host)), c.publicName) << c.host;
}
