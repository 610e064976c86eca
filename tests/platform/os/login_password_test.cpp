#include <gtest/gtest.h>

#include <QStandardPaths>

#include "platform/os/login_password.h"
#include "run_task.h"

using qh::platform::os::LoginPassword;
using Account = LoginPassword::Account;

TEST(LoginPassword, TheAccountsStatusSaysWhetherThereIsAPasswordToAskFor) {
    const struct {
        const char *line;
        Account account;
    } cases[] = {
        {"ann P 2026-01-01 0 99999 7 -1\n", Account::hasPassword},
        {"ann NP 2026-01-01 0 99999 7 -1", Account::noPassword},
        // Locked: no password it could check.
        {"root L 2025-05-20 0 99999 7 -1", Account::noPassword},
        {"ann", Account::unknown},
        {"", Account::unknown},
        {"ann X 2026-01-01", Account::unknown},
    };
    for (const auto &c : cases) EXPECT_EQ(LoginPassword::_statusOf(QString::fromLatin1(c.line)), c.account) << c.line;
}

// Through PAM itself: a password nobody has is refused, whatever this account is.
TEST(LoginPassword, PamRefusesAWrongPassword) {
    EXPECT_FALSE(qh::test::runTask(LoginPassword::check(QStringLiteral("not-the-password-%%-9f2c")), std::chrono::seconds(30)));
    EXPECT_FALSE(qh::test::runTask(LoginPassword::check(QString()), std::chrono::seconds(30)));
}

// The account's status is read from the system's own passwd, with the app's variables left out.
TEST(LoginPassword, TheAccountsStatusIsKnownWherePasswdRuns) {
    if (QStandardPaths::findExecutable(QStringLiteral("passwd")).isEmpty()) GTEST_SKIP() << "no passwd here";
    EXPECT_NE(LoginPassword::account(), Account::unknown);
}
