/*
 * Checks which addresses CredentialCheck accepts and which problem it reports first, without a
 * fixture or a cloud, since both functions work on plain strings.
 */
#include <gtest/gtest.h>

#include "features/auth/kit/credential_check.h"

using namespace qh;

namespace {

TEST(CredentialCheck, AddressSyntax) {
    // Sixty-four characters is the longest local part the mail standard allows. The list therefore
    // has one address with exactly 64, which passes, and one with 65, which fails.
    const QString long64 = QString(64, u'a');
    const std::vector<std::pair<QString, bool>> cases{
        {"ada@example.com", true},
        {"first.last+tag@sub.example.co.uk", true},
        {"!#$%&'*+-/=?^_`{|}~@example.org", true},
        {"\"john..doe\"@example.com", true},
        {"\"with@at\"@example.com", true},
        {"user@[192.168.0.1]", true},
        {"user@[IPv6:2001:db8::1]", true},
        {u"jörg@bücher.de"_qs, true},
        {long64 + "@example.com", true},
        {long64 + "a@example.com", false},
        {"", false},
        {"plain", false},
        {"user@localhost", false},
        {"user@example.123", false},
        {" ada@example.com", false},
        {"ada@example.com ", false},
        {"a..b@example.com", false},
        {".a@example.com", false},
        {"a@b@example.com", false},
        {"user@-example.com", false},
        {"user@[300.1.1.1]", false},
        {"user@example..com", false},
        {"user@" + QString(250, u'a') + ".com", false},
    };
    // The address is printed on failure, because the loop would otherwise not show which row went
    // wrong.
    for (const auto &[address, valid] : cases) EXPECT_EQ(CredentialCheck::isValidEmail(address), valid) << address.toStdString();
}

TEST(CredentialCheck, TheEmailIsCheckedBeforeThePassword) {
    // Both inputs are bad here, and the answer names the e-mail, which fixes the order of the
    // checks.
    EXPECT_EQ(CredentialCheck::problem("bad", "short"), QString("please_enter_a_valid_email"));
    // Seven characters are refused and the eight on the next line pass, where nullopt means that
    // there is no problem.
    EXPECT_EQ(CredentialCheck::problem("ada@example.com", "1234567"), QString("password_must_contain_more_than_7_characters"));
    EXPECT_EQ(CredentialCheck::problem("ada@example.com", "12345678"), std::nullopt);
}

} // namespace
