/*
 * Covers how the approval mode is found and saved across three places: the account's policy on the
 * website, a cached word per person in local storage, and the policy file of this computer. Reads
 * ask the account first and fall back to the person's cached word, then to no answer, in which
 * case the device policy uses its file. The tests replace all three places with members of the
 * fixture, so a second make() on the same `box` behaves like a restart of the app.
 */
#include <gtest/gtest.h>
#include <QHash>
#include <qcorotimer.h>
#include "services/agent/runs/account_approval_mode.h"
#include "signed_in_cloud.h"

using namespace qh;
using Mode = AccountApprovalMode::Mode;

namespace {

class AccountApprovalModeTest : public test::SignedInCloudTest {
protected:
    // Stands for local storage and outlives the objects from make(), so the cache and the
    // migration mark carry over between them.
    QHash<QString, QString> box;
    std::optional<Json> account;  // what the website answers; none: unreachable
    // One entry per policy call: nullopt for a read, a value for a save with the policy that was
    // sent.
    QList<std::optional<Json>> calls;
    Mode fileMode = Mode::ask;
    QList<Mode> fileWrites;

    std::unique_ptr<AccountApprovalMode> make() {
        auto m = std::make_unique<AccountApprovalMode>();
        m->setStorage([this](const QString &k) -> std::optional<QString> {
                          if (!box.contains(k)) return std::nullopt;
                          return box.value(k);
                      },
                      [this](const QString &k, const QString &v) { box.insert(k, v); });
        // Plays the website. A save keeps only the mode and comes back under a policy version, and
        // an unset account fails both reads and saves.
        m->setPolicyCallForTesting([this](std::optional<Json> save) -> QCoro::Task<std::optional<Json>> {
            calls << save;
            if (!account) co_return std::nullopt;
            if (save) account = Json{{"policy_version", 3}, {"mode", (*save)["mode"]}};
            co_return account;
        });
        // Plays the device file: reads give fileMode, while writes are only recorded and do not
        // change it.
        m->setDeviceFile({[this]() -> QCoro::Task<Mode> { co_return fileMode; },
                          [this](Mode mode) -> QCoro::Task<bool> {
                              fileWrites << mode;
                              co_return true;
                          }});
        return m;
    }
    int saves() const {
        int n = 0;
        for (const auto &c : calls) n += c.has_value();
        return n;
    }
};

TEST_F(AccountApprovalModeTest, RemembersForTwoMinutesAndSharesOneRead) {
    signIn("u1");
    account = Json{{"mode", "auto"}, {"source", "account"}};
    auto m = make();
    EXPECT_EQ(test::runTask(m->mode()), Mode::automatic);
    EXPECT_EQ(test::runTask(m->mode()), Mode::automatic);
    EXPECT_EQ(calls.size(), 1);
    // One second past the two minutes, so the remembered mode has expired and the changed account
    // is read.
    advance(std::chrono::seconds(121));
    account = Json{{"mode", "careful"}, {"source", "account"}};
    EXPECT_EQ(test::runTask(m->mode()), Mode::ask);
    EXPECT_EQ(calls.size(), 2);

    // Callers during a read wait for the same read.
    m->setPolicyCallForTesting([this](std::optional<Json> save) -> QCoro::Task<std::optional<Json>> {
        calls << save;
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        co_return Json{{"mode", "auto"}, {"source", "account"}};
    });
    // Both are started before either is awaited, and the 20 ms pause keeps the first read open
    // meanwhile. The count goes from 2 to 3, not 4.
    auto first = m->refresh();
    auto second = m->refresh();
    EXPECT_EQ(test::runTask(std::move(first)), Mode::automatic);
    EXPECT_EQ(test::runTask(std::move(second)), Mode::automatic);
    EXPECT_EQ(calls.size(), 3);
}

TEST_F(AccountApprovalModeTest, UnreachableAccountFallsBackToWhatWasLastKnown) {
    signIn("u1");
    account = Json{{"mode", "auto"}, {"source", "account"}};
    EXPECT_EQ(test::runTask(make()->mode()), Mode::automatic);

    // Next start, offline: the cached preference of this person.
    account.reset();
    // A new object has nothing in memory, so the mode can only come from `box`.
    auto restarted = make();
    EXPECT_EQ(test::runTask(restarted->mode()), Mode::automatic);

    // A policy without a mode forgets it; with nothing cached the answer is none.
    box.clear();
    // The account does answer here, but without a mode. That must not leave the earlier automatic
    // in force.
    account = Json{{"other", true}};
    EXPECT_EQ(test::runTask(restarted->mode()), std::nullopt);
}

TEST_F(AccountApprovalModeTest, AnotherPersonNeverRunsInThePreviousPersonsMode) {
    signIn("u1");
    account = Json{{"mode", "auto"}, {"source", "account"}};
    auto m = make();
    EXPECT_EQ(test::runTask(m->mode()), Mode::automatic);

    signOut();
    signIn("u2");
    account.reset();  // u2's account cannot be read yet
    EXPECT_EQ(test::runTask(m->mode()), std::nullopt);
    // One read for u1 and one failed attempt for u2. Reusing the mode in memory would have left
    // this at 1.
    EXPECT_EQ(calls.size(), 2) << "the remembered mode was not reused";

    account = Json{{"mode", "careful"}, {"source", "account"}};
    EXPECT_EQ(test::runTask(m->mode()), Mode::ask);
    signOut();
    signIn("u1");
    account.reset();
    // Cached words are kept per user id, so u2's later "careful" did not overwrite the "auto" of
    // u1.
    EXPECT_EQ(test::runTask(m->mode()), Mode::automatic) << "u1's own last known mode";
}

TEST_F(AccountApprovalModeTest, MovesTheDeviceFilesAutoToTheAccountOnce) {
    signIn("u1");
    fileMode = Mode::automatic;

    // Set for the account already: nothing moves.
    account = Json{{"mode", "careful"}, {"source", "account"}};
    // The source "account" marks the mode as chosen for the account, so the file's automatic must
    // not override it. The migration mark stays unset as well.
    EXPECT_EQ(test::runTask(make()->mode()), Mode::ask);
    EXPECT_EQ(saves(), 0);
    EXPECT_FALSE(box.contains(AccountApprovalMode::MigratedKey));

    // No source means the mode was not chosen for the account, so the file's automatic moves up.
    // The save keeps the limit of 40 that the account already had.
    account = Json{{"mode", "careful"}, {"limit", 40}};
    EXPECT_EQ(test::runTask(make()->mode()), Mode::automatic);
    ASSERT_EQ(saves(), 1);
    EXPECT_EQ(*calls.last(), (Json{{"mode", "auto"}, {"limit", 40}}));
    EXPECT_EQ(box.value(AccountApprovalMode::MigratedKey), "1");

    // The same situation again with a new object: the mark in `box` blocks a second move, and the
    // account's careful stands even though the file still says automatic.
    account = Json{{"mode", "careful"}};
    EXPECT_EQ(test::runTask(make()->mode()), Mode::ask);
    EXPECT_EQ(saves(), 1) << "tried once per computer";
}

TEST_F(AccountApprovalModeTest, SavingWritesTheDeviceFileOnlyOnceTheAccountTookIt) {
    signIn("u1");
    auto m = make();
    // With the account out of reach, save must report false and leave both the cache and the file
    // alone.
    account.reset();
    EXPECT_FALSE(test::runTask(m->save(Mode::automatic)));
    EXPECT_TRUE(fileWrites.isEmpty()) << "a failed save leaves this computer's policy as it was";
    EXPECT_FALSE(box.contains("zq_account_approval_mode_u1"));

    account = Json{{"mode", "careful"}, {"source", "account"}, {"limit", 5}};
    EXPECT_TRUE(test::runTask(m->save(Mode::automatic)));
    // The save builds on the account's current policy: limit 5 is kept, source is removed and the
    // mode is replaced.
    EXPECT_EQ(*calls.last(), (Json{{"mode", "auto"}, {"limit", 5}})) << "other fields pass through, source goes";
    EXPECT_EQ(test::runTask(m->mode()), Mode::automatic);
    EXPECT_EQ(box.value("zq_account_approval_mode_u1"), "auto");
    EXPECT_EQ(fileWrites, QList<Mode>{Mode::automatic});
}

TEST_F(AccountApprovalModeTest, TheGateDecidesInTheAccountsModeElseTheFiles) {
    signIn("u1");
    DevicePolicy policy(test::TempHome::current()->path() + "/device-policy.json");
    auto m = make();
    // Swaps the recorded fake for a real policy file, so that saves and the gate work on the same
    // data.
    m->setDeviceFile(AccountApprovalMode::deviceFileOf(policy));
    EXPECT_EQ(test::runTask(policy.approvalModeNow()), Mode::ask) << "no hook yet: the file's mode";
    // From here on approvalModeNow asks `m` first and uses the file only when no mode comes back.
    m->install(policy);

    account = Json{{"mode", "auto"}, {"source", "account"}};
    EXPECT_EQ(test::runTask(policy.approvalModeNow()), Mode::automatic);

    // Choosing careful here: the file takes it first, the account follows.
    account = Json{{"mode", "auto"}, {"source", "account"}};
    EXPECT_TRUE(test::runTask(m->save(Mode::ask)));
    EXPECT_EQ(policy.approvalMode(), Mode::ask);
    EXPECT_EQ(test::runTask(policy.approvalModeNow()), Mode::ask);

    // A person whose account knows nothing falls back to this computer's file.
    test::runTask(policy.setApprovalMode(Mode::automatic));
    signOut();
    signIn("u2");
    account.reset();
    EXPECT_EQ(test::runTask(policy.approvalModeNow()), Mode::automatic);
    // The policy still holds its hook after this. The hook must notice that its owner is gone, and
    // the gate then uses the file's mode.
    m.reset();
    EXPECT_EQ(test::runTask(policy.approvalModeNow()), Mode::automatic) << "a hook whose owner is gone answers nothing";
}

TEST(AccountApprovalModeWords, AccountAndCacheWords) {
    // The same mode is spelled differently in two places: ask is "careful" for the account but
    // "ask" in the cache, so the words must not be mixed.
    EXPECT_EQ(AccountApprovalMode::accountWord(Mode::ask), "careful");
    EXPECT_EQ(AccountApprovalMode::accountWord(Mode::automatic), "auto");
    EXPECT_EQ(AccountApprovalMode::cacheWord(Mode::ask), "ask");
    EXPECT_EQ(AccountApprovalMode::_withMode(Json{{"source", "device"}, {"x", 1}}, Mode::ask), (Json{{"x", 1}, {"mode", "careful"}}));
}

} // namespace
