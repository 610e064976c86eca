/*
 * Drives sign-out, account deletion, the storage card, the account page texts, blocked people, the
 * journal lock and the legal links against in-memory replacements. The two long sequences take
 * their work as a set of callable steps, so the fixtures fill that set with entries that write
 * into one StepLog, and the tests read the order back from it. Parts that talk to a server are
 * pointed at a local FakeServer through overridden origins. runTask carries one coroutine to its
 * end, while drainEvents and waitUntil let work started elsewhere move on. Several tests install
 * process-wide objects (database, registry entries, navigator, authenticator) that refer to
 * locals, and take them out again before those locals die.
 */
#include <gtest/gtest.h>

#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "cloud_admin.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "temp_home.h"
#include "fake_server.h"
#include "features/settings/account_deletion.h"
#include "features/settings/account_settings_controller.h"
#include "features/settings/blocked_people_controller.h"
#include "features/settings/settings_controller.h"
#include "features/settings/sign_out_sequence.h"
#include "features/settings/storage_card_rules.h"
#include "platform/async/sleep_for.h"
#include "platform/keychain/memory_secret_store.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "services/auth/desktop_session_store.h"
#include "services/privacy/journal_privacy_service.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include <QDesktopServices>

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// Each step writes its name into the log; a named step may fail instead.
struct StepLog {
    // Holds the steps that completed, in order; a step that throws never gets in.
    QStringList done;
    QString failing;
    // The returned lambda is not a coroutine itself: it hands its captures to record, whose frame
    // keeps its own copy of the name. The function object may therefore be destroyed while the
    // task still runs, but the StepLog must outlive it.
    std::function<QCoro::Task<>()> step(const QString &name) {
        return [this, name]() -> QCoro::Task<> { return record(this, name); };
    }
    static QCoro::Task<> record(StepLog *log, QString name) {
        // The throw comes before the append, so a failing step is missing from the log. Inside a
        // coroutine the exception travels in the task and surfaces where the sequence awaits it.
        if (name == log->failing) throw std::runtime_error("broken " + name.toStdString());
        log->done << name;
        co_return;
    }
};

// Fixture for the sign-out sequence with a real session store over an in-memory keychain, so
// revoking and wiping truly affect each other, while the remaining steps merely record that they
// ran.
class SignOutTest : public ::testing::Test {
protected:
    // The constructor body runs after all members exist, so the keychain can be registered here
    // although it is declared further down.
    SignOutTest() { platform::keychain::SecretStore::setCurrent(&keychain); }

    // Fills the steps for one run. The two steps about unsent changes stay empty, and the tests
    // that need them add them to the returned copy.
    SignOutSequence::Steps steps() {
        SignOutSequence::Steps s;
        s.revokeSession = [this]() -> QCoro::Task<> {
            // Logged before the call, so the entry shows that revoking was attempted, even when
            // the server is down.
            log.done << "revoke";
            return DesktopSessionStore::revokeAndClear();
        };
        s.clearImageCaches = log.step("images");
        s.eraseBox = log.step("box");
        s.clearPrefs = log.step("prefs");
        // Wipes the real in-memory store, so a revoke placed after this step would find no refresh
        // token.
        s.wipeKeychain = [this]() -> QCoro::Task<> {
            log.done << "keychain";
            return wipe(&keychain);
        };
        s.cleanupPushTokens = log.step("push");
        s.clearReels = [this] { log.done << "reels"; };
        s.resetUserState = log.step("reset");
        s.closeDatabase = log.step("database");
        s.signOutCloud = log.step("signout");
        s.showWelcome = log.step("welcome");
        s.fallback = log.step("fallback");
        return s;
    }
    static QCoro::Task<> wipe(platform::keychain::MemorySecretStore *store) {
        // removeAll reports failure by its result; turning that into an exception makes this step
        // fail in the same way as the recorded ones.
        if (!co_await store->removeAll()) throw std::runtime_error("keychain refused");
    }

    FakeServer server;
    // Must stay below server: members are initialised in declaration order, and this one reads the
    // server's address.
    EnvConfig::ScopedOverride origins{server.baseUrl().toString(), QStringLiteral("https://site.example")};
    platform::keychain::MemorySecretStore keychain;
    StepLog log;
};

// Runs the full sequence once and checks it from three sides: what the server received, what the
// keychain still holds, and the order of the steps.
TEST_F(SignOutTest, TheRefreshTokenIsRevokedBeforeTheKeychainIsWipedAndTheWelcomePageComesLast) {
    runTask(DesktopSessionStore::save("rt-live"));
    // A second secret that has nothing to do with the session shows that the wipe takes
    // everything, not just the refresh token.
    runTask(keychain.write("other_secret", "x"));
    server.on("POST", "/api/v2/auth/device/revoke").reply(200, "{}");

    EXPECT_TRUE(runTask(SignOutSequence::run(steps())));

    const auto revokes = server.requestsTo("POST", "/api/v2/auth/device/revoke");
    ASSERT_EQ(revokes.size(), 1) << "a wipe first would have left nothing to revoke";
    EXPECT_EQ(revokes[0].json(), Json({{"refresh_token", "rt-live"}}));
    EXPECT_TRUE(runTask(keychain.keys()).isEmpty());
    EXPECT_EQ(log.done, (QStringList{"revoke", "images", "box", "prefs", "keychain", "push", "reels", "reset", "database",
                                     "signout", "welcome"}));
}

// With the server gone the revoke cannot succeed, yet the run still reports success and the local
// session is gone afterwards, so a person without network is not left signed in on this computer.
TEST_F(SignOutTest, WithoutNetworkSignOutStillEndsOnTheWelcomePage) {
    runTask(DesktopSessionStore::save("rt-live"));
    server.shutdown();
    EXPECT_TRUE(runTask(SignOutSequence::run(steps())));
    EXPECT_EQ(log.done.last(), "welcome");
    EXPECT_FALSE(runTask(DesktopSessionStore::read()));
}

// Breaks one step per case and reads the outcome from the last log entry. With "box" failing, the
// run returns false, "welcome" never appears and "fallback" is last; with "images" failing it goes
// on to "welcome" and returns true.
TEST_F(SignOutTest, IgnoredStepsMayFailButAFailedStepThatMattersEndsInTheFallback) {
    const struct {
        const char *failing;
        bool completes;
        const char *last;
    } cases[] = {
        {"images", true, "welcome"},    // caches are best effort
        {"database", true, "welcome"},  // so is closing the database
        {"box", false, "fallback"},
        {"reset", false, "fallback"},
        {"signout", false, "fallback"},
    };
    for (const auto &c : cases) {
        // Clears both the entries and the failing name of the previous case. The object is
        // assigned in place, so its address, which the steps capture, stays the same.
        log = StepLog{};
        log.failing = c.failing;
        EXPECT_EQ(runTask(SignOutSequence::run(steps())), c.completes) << c.failing;
        EXPECT_EQ(log.done.last(), c.last) << c.failing;
        EXPECT_FALSE(log.done.contains(c.failing));
        if (!c.completes) {
            EXPECT_FALSE(log.done.contains("welcome")) << c.failing;
        }
    }
}

// Changes not yet on the server are sent first; when the server cannot be reached the person
// waits again or keeps them here, and the database step never forgets them unasked.
TEST_F(SignOutTest, UnsentChangesGoFirstOrAreKeptNeverDropped) {
    // Each case is a short dialogue. In the second, the first send leaves 2, the person is asked
    // about 2 and answers true, the next send leaves 0 and the database closes normally. In the
    // third, both sends leave 3 and the second answer is false, so the keeping variant runs.
    const struct {
        const char *name;
        std::vector<int> waiting;    // what each wait leaves unsent
        std::vector<bool> answers;   // the person's answers: wait again (true) or keep
        bool asks;                   // a screen that asks at all
        QStringList asked;
        const char *database;
    } cases[] = {
        {"all sent at once", {0}, {}, true, {}, "database"},
        {"the person waits, then all go", {2, 0}, {true}, true, {"2"}, "database"},
        {"the person keeps them here", {3, 3}, {true, false}, true, {"3", "3"}, "kept"},
        {"nobody to ask: kept", {1}, {}, false, {}, "kept"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log = StepLog{};
        size_t round = 0, answer = 0;
        QStringList asked;
        auto s = steps();
        // Both ways of closing are filled in, so the log tells which one the sequence chose.
        s.closeDatabaseKeepingUnsent = log.step("kept");
        s.sendUnsent = [&]() -> QCoro::Task<int> {
            log.done << "send";
            // The index stops at the last entry, so a further send repeats the final count instead
            // of reading past the end. With {1}, every round leaves 1.
            const int left = c.waiting[std::min(round++, c.waiting.size() - 1)];
            co_return left;
        };
        // Left empty when the case has no screen; the sequence must then keep the changes without
        // asking.
        SignOutSequence::AskAboutUnsent ask;
        if (c.asks)
            ask = [&](int waiting) -> QCoro::Task<bool> {
                asked << QString::number(waiting);
                // Answers are used up in order. The lambda refers to locals of this loop round,
                // which is enough because runTask returns only after the sequence has ended.
                co_return c.answers[answer++];
            };
        EXPECT_TRUE(runTask(SignOutSequence::run(s, ask)));
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(log.done.first(), "send") << "sent while the session can still send";
        // Revoking follows directly on the last send. For "send", "send", "revoke" that is index 2
        // = 1 + 1; a revoke between two sends would break the equation.
        EXPECT_EQ(log.done.indexOf("revoke"), log.done.lastIndexOf("send") + 1);
        EXPECT_TRUE(log.done.contains(c.database));
        // The conversion to QString makes this a comparison of text; two plain char pointers would
        // be compared by address. The closing step that was not chosen must be absent.
        EXPECT_FALSE(log.done.contains(QString::fromLatin1(c.database) == "kept" ? "database" : "kept"));
        EXPECT_EQ(log.done.last(), "welcome");
    }
}

// The page shows the wait, then asks; the person's answer goes back to the sign-out.
// Before the person confirms, the log-out sheet says how many changes still wait for the server.
TEST(SettingsControllerUnsent, TheLogOutSheetSaysHowManyChangesWait) {
    // One row per grammatical form: none, singular and plural. The noun, the verb and the later
    // pronouns all change with the count, so each sentence is spelled out in full.
    struct Case {
        int waiting;
        const char *text;
    };
    for (const Case &c : {Case{0, "Your journals are saved to your account, ready for the next time you log in."},
                          Case{1, "1 change hasn't reached your account yet. Logging out sends it first, or keeps it on this "
                                  "computer for the next time you log in here."},
                          Case{3, "3 changes haven't reached your account yet. Logging out sends them first, or keeps them on "
                                  "this computer for the next time you log in here."}})
        EXPECT_EQ(SettingsController::logoutTextFor(c.waiting), c.text) << c.waiting;

    // The rest of the test checks the same text on a live page, with a local database whose
    // connection can be switched off and on.
    platform::cloud::CloudDb db(TempHome::current()->path() + QStringLiteral("/clouddb"));
    CloudAdmin admin(db);
    AppCloud::setDb(&db);
    // Going offline before the writes keeps them waiting, which gives the page something to count.
    admin.goOffline();
    SettingsController page;
    EXPECT_EQ(page.logoutText(), SettingsController::JournalsSaved);
    // Not awaited, because the test needs both writes to be still pending while it reads the page.
    platform::fireAndForget(db.doc("users/u1/notes/a").set({{"text", "one"}}), QStringLiteral("[test] write"));
    platform::fireAndForget(db.doc("users/u1/notes/b").set({{"text", "two"}}), QStringLiteral("[test] write"));
    // The count reaches the page through the event loop, so the text is polled until it names two
    // changes rather than read once.
    ASSERT_TRUE(waitUntil([&] { return page.logoutText() == SettingsController::logoutTextFor(2); })) << page.logoutText().toStdString();
    admin.goOnline();
    // Back online the pending writes drain, and the text must return to the saved form without
    // anyone reopening the page.
    ASSERT_TRUE(waitUntil([&] { return page.logoutText() == SettingsController::JournalsSaved; })) << page.logoutText().toStdString();
    // The database is a local of this test, so the process-wide pointer is cleared before it is
    // destroyed.
    AppCloud::setDb(nullptr);
}

TEST(SettingsControllerUnsent, TheWaitShowsThenThePersonIsAskedAndAnswers) {
    EXPECT_EQ(SettingsController::unsentQuestionFor(1),
              "1 change hasn't reached your account yet: the server can't be reached right now. Wait for it, or keep it on "
              "this computer and it goes to your account the next time you log in here.");
    EXPECT_TRUE(SettingsController::unsentQuestionFor(4).startsWith("4 changes haven't reached your account yet"));

    // A slot the test fills by hand. It holds the first send open, so the page can be looked at in
    // the middle of the wait.
    auto sent = std::make_shared<platform::ResultSlot<int>>();
    StepLog log;
    auto steps = std::make_shared<SignOutSequence::Steps>();
    int rounds = 0;
    // The first call waits for the slot and reports what it is given; later calls report 0, as if
    // the server had come back.
    steps->sendUnsent = [&, sent]() -> QCoro::Task<int> {
        if (rounds++ > 0) co_return 0;
        co_return co_await sent->take();
    };
    // Three steps are filled in and the others stay empty. The run must still finish well, so an
    // empty step is passed over.
    steps->closeDatabase = log.step("database");
    steps->closeDatabaseKeepingUnsent = log.step("kept");
    // The page takes its steps from the registry, so they have to be there before signOut is
    // called.
    platform::Registry::instance().put(steps);
    SettingsController page;
    bool finished = false;
    QObject::connect(&page, &SettingsController::signOutFinished, [&](bool ok) { finished = ok; });
    page.signOut();
    // Lets the sequence run up to the open slot; the page then shows that it is sending.
    drainEvents();
    EXPECT_EQ(page.signOutText(), SettingsController::SendingLastChanges);
    // Ends the first send with 2 changes left. The waiting text gives way to the question, and the
    // sign-out stays suspended until an answer comes.
    sent->setValue(2);
    drainEvents();
    EXPECT_EQ(page.signOutText(), "");
    EXPECT_EQ(page.unsentWaiting(), 2);
    EXPECT_EQ(page.unsentQuestion(), SettingsController::unsentQuestionFor(2));
    EXPECT_FALSE(finished);
    // True means wait again: the second send leaves 0, the question disappears and the sequence
    // runs to its end.
    page.answerUnsent(true);
    drainEvents();
    EXPECT_EQ(page.unsentWaiting(), 0);
    EXPECT_TRUE(finished);
    EXPECT_EQ(log.done, QStringList{"database"}) << "sent on the second wait: nothing to keep";
    // The registered steps refer to log and rounds in this function, so they must not stay behind
    // for a later test.
    platform::Registry::instance().remove<SignOutSequence::Steps>();
}

// ---- account deletion

QString jwtWith(const Json &claims) {
    // The claims become the middle part in URL-safe base64 without padding, the form a JWT uses.
    // The last part is plain text and no real signature, so the token serves code that reads
    // claims without verifying them.
    const QByteArray payload = QByteArray::fromStdString(claims.dump()).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("eyJhbGciOiJSUzI1NiJ9.") + QString::fromLatin1(payload) + QStringLiteral(".sig");
}

// Fixture for account deletion: the clock is fixed, the signed-in person is "ann", and each step
// that does work is recorded. Tests vary the token and the failing step.
class AccountDeletionTest : public ::testing::Test {
protected:
    // Milliseconds, while auth_time in a token counts seconds; the helper below divides by 1000.
    static constexpr qint64 Now = 1'800'000'000'000;

    AccountDeletion::Steps steps(std::optional<QString> token) {
        AccountDeletion::Steps s;
        s.currentUid = [] { return std::optional<QString>(QStringLiteral("ann")); };
        s.idToken = [token]() -> QCoro::Task<std::optional<QString>> { return given(token); };
        s.nowMillis = [] { return Now; };
        // Writes the id it was given before the step itself runs. A refused deletion thus leaves
        // "server:ann" without "server", which tells an attempt from a success.
        s.deleteOnServer = [this](QString uid) -> QCoro::Task<> {
            log.done << "server:" + uid;
            return log.step("server")();
        };
        s.revokeSession = log.step("revoke");
        s.deleteAuthUser = log.step("auth");
        s.cleanupPushTokens = log.step("push");
        s.eraseBox = log.step("box");
        s.clearPrefs = log.step("prefs");
        s.wipeKeychain = log.step("keychain");
        s.clearImageCaches = log.step("images");
        s.clearServiceCaches = log.step("caches");
        s.resetUserState = log.step("reset");
        s.closeDatabase = log.step("database");
        return s;
    }
    // Takes the token by value, so the coroutine frame owns it and does not depend on the lambda
    // that called it.
    static QCoro::Task<std::optional<QString>> given(std::optional<QString> token) { co_return token; }
    // Measured back from Now: 240 gives an auth_time of 1,799,999,760, and a negative number puts
    // the sign-in in the future.
    static QString signedInSecondsAgo(double seconds) { return jwtWith({{"auth_time", (Now / 1000.0) - seconds}}); }

    StepLog log;
};

// The limit is 240 seconds inclusive: 240 passes, 241 does not, and a time slightly ahead of this
// clock passes too. A readable token with a missing or non-numeric auth_time asks the person to
// log in again, as does no token; a token that cannot be read says to try later.
TEST_F(AccountDeletionTest, OnlyARecentSignInMayDeleteAndNothingIsAskedOtherwise) {
    const QString again = AccountDeletion::Failed + AccountDeletion::LogInAgain;
    const QString later = AccountDeletion::Failed + AccountDeletion::TryLater;
    const struct {
        const char *name;
        std::optional<QString> token;
        bool deleted;
        QString toast;
    } cases[] = {
        {"200 s ago", signedInSecondsAgo(200), true, AccountDeletion::Deleted},
        {"240 s ago", signedInSecondsAgo(240), true, AccountDeletion::Deleted},
        {"in the future", signedInSecondsAgo(-30), true, AccountDeletion::Deleted},
        {"241 s ago", signedInSecondsAgo(241), false, again},
        {"no token", std::nullopt, false, again},
        {"no auth_time", jwtWith({{"sub", "ann"}}), false, again},
        {"auth_time as text", jwtWith({{"auth_time", "1"}}), false, again},
        {"payload not JSON", QStringLiteral("a.bm90IGpzb24.c"), false, later},
        {"no payload", QStringLiteral("abc"), false, later},
    };
    for (const auto &c : cases) {
        log = StepLog{};
        const AccountDeletion::Outcome outcome = runTask(AccountDeletion::run(steps(c.token)));
        EXPECT_EQ(outcome.deleted, c.deleted) << c.name;
        EXPECT_EQ(outcome.toast, c.toast) << c.name;
        // The server is contacted exactly in the cases that end in deletion, so a stale sign-in is
        // turned away before anything is lost.
        EXPECT_EQ(log.done.contains("server:ann"), c.deleted) << c.name;
    }
}

// Checks the full order, then the two kinds of failure. The server's answer decides: before it
// nothing local is touched, after it a failed clean-up no longer changes the result.
TEST_F(AccountDeletionTest, TheSessionIsRevokedBeforeTheKeychainIsWipedAndARefusalKeepsEverything) {
    EXPECT_TRUE(runTask(AccountDeletion::run(steps(signedInSecondsAgo(10)))).deleted);
    EXPECT_EQ(log.done, (QStringList{"server:ann", "server", "revoke", "auth", "push", "box", "prefs", "keychain", "images",
                                     "caches", "reset", "database"}));

    log = StepLog{};
    log.failing = "server";
    const auto refused = runTask(AccountDeletion::run(steps(signedInSecondsAgo(10))));
    EXPECT_FALSE(refused.deleted);
    EXPECT_EQ(refused.toast, AccountDeletion::Failed + AccountDeletion::TryLater);
    EXPECT_EQ(log.done, QStringList{"server:ann"}) << "the authentication user and local data stay";

    log = StepLog{};
    log.failing = "keychain";  // a local wipe that fails is passed over
    EXPECT_TRUE(runTask(AccountDeletion::run(steps(signedInSecondsAgo(10)))).deleted);
}

// Time is under the test's control, so the server timeout passes without real waiting.
TEST_F(AccountDeletionTest, AServerThatNeverAnswersEndsTheDeletionInsteadOfHoldingTheDialog) {
    platform::ScopedManualClock clock;
    AccountDeletion::Steps s = steps(signedInSecondsAgo(10));
    s.nowMillis = [] { return Now; };
    // Sleeps on the manual clock, so the call stays unanswered when the clock moves just past the
    // timeout.
    s.deleteOnServer = [](QString) -> QCoro::Task<> { co_await platform::sleep(std::chrono::hours(1)); };
    std::optional<AccountDeletion::Outcome> outcome;
    // Stores the outcome in a slot the test can look at while the deletion is still suspended;
    // runTask would block until the end. The steps are passed by value and live in the coroutine
    // frame.
    auto drive = [](std::optional<AccountDeletion::Outcome> &slot, AccountDeletion::Steps steps) -> QCoro::Task<> {
        slot = co_await AccountDeletion::run(std::move(steps));
    };
    auto task = drive(outcome, s);
    drainEvents();
    EXPECT_FALSE(outcome);
    // One second beyond the limit, so the timeout is certainly due.
    clock->advance(AccountDeletion::ServerTimeout + 1s);
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    // Awaits the finished task as well, so that an exception inside it would not go unnoticed.
    runTask(std::move(task));
    EXPECT_FALSE(outcome->deleted);
    EXPECT_EQ(outcome->toast, AccountDeletion::Failed + AccountDeletion::TryLater);
    // Without a confirmed deletion on the server, the authentication user must stay.
    EXPECT_FALSE(log.done.contains("auth"));
}

// Just two steps are set. With no current person the run has to end before it needs a token, a
// time or any other step.
TEST(AccountDeletionRules, NoSignedInPersonAsksNothing) {
    StepLog log;
    AccountDeletion::Steps s;
    s.currentUid = [] { return std::optional<QString>(); };
    s.deleteOnServer = [&](QString) { return log.step("server")(); };
    const auto outcome = runTask(AccountDeletion::run(s));
    EXPECT_EQ(outcome.toast, AccountDeletion::NoUser);
    EXPECT_TRUE(log.done.isEmpty());
}

// ---- storage card

TEST(StorageCardRules, NeighboursOfNearlyEqualSizeArePushedApartInHue) {
    // Indices 0 to 11 are the first round of colours. Index 12 does not fall back to the colour of
    // index 0, so the first category of the second round looks different from the very first.
    EXPECT_EQ(StorageCardRules::colorFor(0), QColor(0xFF1D4ED8));
    EXPECT_EQ(StorageCardRules::colorFor(1), QColor(0xFFBE123C));
    EXPECT_EQ(StorageCardRules::colorFor(11), QColor(0xFF0E7490));
    EXPECT_EQ(StorageCardRules::colorFor(12), QColor(0xFFDC2626)) << "the second round starts one further along";

    // Seven categories, the sixth and seventh within 2 % of the total; the eighth well apart.
    const QList<StorageCategory> near = {{"a", 4000}, {"b", 2000}, {"c", 1500}, {"d", 1000}, {"e", 700},
                                         {"f", 300},  {"g", 290},  {"h", 10}};
    // The sizes add up to this total. "f" and "g" differ by 10 of 9800, about 0.1 %, so "g" is
    // shifted; "g" and "h" differ by 280, about 2.9 %, so "h" is moved only by the shift it
    // inherits.
    const std::int64_t billed = 9800;
    const auto map = StorageCardRules::buildCategoryColorMap(near, billed);
    EXPECT_EQ(map.value("f"), QColor(0xFFC2410C));
    EXPECT_EQ(map.value("g"), QColor(0xFF0369A1)) << "red next to orange would be one colour to the eye";
    EXPECT_EQ(map.value("h"), QColor(0xFFD97706)) << "the shift carries on";

    // The same sizes apart by 2 % or more keep their plain colours.
    const QList<StorageCategory> apart = {{"a", 4000}, {"b", 2000}, {"c", 1500}, {"d", 1000}, {"e", 700}, {"f", 500}, {"g", 300}};
    // Here "f" and "g" differ by 200 of 10000, exactly 2 %, which already counts as apart.
    EXPECT_EQ(StorageCardRules::buildCategoryColorMap(apart, 10000).value("g"), QColor(0xFFDC2626));

    // Distances are degrees on the colour circle, taken the short way round: red at 0 and blue at
    // 240 are 120 apart, not 240.
    EXPECT_NEAR(StorageCardRules::hueDistance(QColor(0xFFC2410C), QColor(0xFFDC2626)), 17.5, 1.0);
    EXPECT_NEAR(StorageCardRules::hueDistance(QColor(Qt::red), QColor(Qt::blue)), 120.0, 0.5);
}

TEST(StorageCardRules, SectionTitlesStartAtFivePercent) {
    // 49 of 1000 is 4.9 % and gets no title, 50 is the first that does, and 66.6 % is rounded to
    // 67%. A total of zero gives 0.0 instead of a division by zero.
    EXPECT_EQ(StorageCardRules::sectionTitle(StorageCardRules::sectionValue(49, 1000)), "");
    EXPECT_EQ(StorageCardRules::sectionTitle(StorageCardRules::sectionValue(50, 1000)), "5%");
    EXPECT_EQ(StorageCardRules::sectionTitle(StorageCardRules::sectionValue(666, 1000)), "67%");
    EXPECT_EQ(StorageCardRules::sectionValue(10, 0), 0.0);
}

// ---- account page texts

TEST(AccountSettingsRules, SignInMethodsAndTheirLabels) {
    // Names keep their order, repeated providers appear once, and an unknown provider shows its
    // raw id. Blank entries are dropped, so a list of blanks reads like an empty one.
    EXPECT_EQ(AccountSettingsController::methodFor({"password", "google.com"}), "Email & Password + Google");
    EXPECT_EQ(AccountSettingsController::methodFor({"google.com", "google.com"}), "Google");
    EXPECT_EQ(AccountSettingsController::methodFor({"oidc.work", "phone"}), "oidc.work + Phone Number");
    EXPECT_EQ(AccountSettingsController::methodFor({}), "Not available");
    EXPECT_EQ(AccountSettingsController::methodFor({" "}), "Not available");
    EXPECT_EQ(AccountSettingsController::formatDate(std::nullopt), "Not available");
    // Built from local noon, which keeps the expected day well away from midnight.
    EXPECT_EQ(AccountSettingsController::formatDate(QDateTime(QDate(2025, 3, 4), QTime(12, 0)).toMSecsSinceEpoch()), "Mar 4, 2025");
}

TEST(AccountSettingsRules, BackupAndCleanupMessages) {
    using R = JournalBackupExportResult;
    EXPECT_EQ(AccountSettingsController::exportToast(R::cancelledWith(3)), "Download cancelled.");
    EXPECT_EQ(AccountSettingsController::exportToast(R::saved(3, "/h/j.json")), "Downloaded journal JSON (3 entries). /h/j.json");
    EXPECT_EQ(AccountSettingsController::exportToast(R::saved(0, "/h/j.json")), "Downloaded empty journal JSON (0 entries). /h/j.json");
    // Neither this result nor the next has a path to show, so both fall back to the "finished"
    // wording.
    EXPECT_EQ(AccountSettingsController::exportToast(R{false, QString(), 2}), "Journal JSON download finished (2 entries).");
    EXPECT_EQ(AccountSettingsController::exportToast(R{false, std::nullopt, 0}),
              "Journal JSON download finished (0 entries in local cache).");
    // The second number does not appear in the text. The sentence about skipped entries is added
    // when the third is above zero, with its own singular and plural.
    EXPECT_EQ(AccountSettingsController::restoreToast(5, 2, 1), "Restored 5 entries to your journal. 1 entry could not be read and was skipped.");
    EXPECT_EQ(AccountSettingsController::restoreToast(1, 1, 0), "Restored 1 entry to your journal.");
    EXPECT_EQ(AccountSettingsController::restoreToast(0, 0, 3), "Restored 0 entries to your journal. 3 entries could not be read and were skipped.");
    EXPECT_EQ(AccountSettingsController::cleanupToast(StorageCleanupResult{3, 2048}), "Freed 2.0 KB (3 files)");
    EXPECT_EQ(AccountSettingsController::cleanupToast(StorageCleanupResult{1, 512}), "Freed 512 B (1 file)");
    EXPECT_EQ(AccountSettingsController::cleanupToast(StorageCleanupResult{0, 0}), "No temporary files to clean up");
    // A negative file count reports failure just like a missing result, whereas zero files is a
    // normal outcome with its own text.
    EXPECT_EQ(AccountSettingsController::cleanupToast(StorageCleanupResult{-1, 0}), "Cleanup failed. Please try again.");
    EXPECT_EQ(AccountSettingsController::cleanupToast(std::nullopt), "Cleanup failed. Please try again.");

    // True needs two known ids that differ. A missing id on either side, or an empty first one,
    // gives false.
    EXPECT_TRUE(AccountSettingsController::otherAccount(QString("bob"), QString("ann")));
    EXPECT_FALSE(AccountSettingsController::otherAccount(QString("ann"), QString("ann")));
    EXPECT_FALSE(AccountSettingsController::otherAccount(QString(""), QString("ann"))) << "the restore itself refuses it";
    EXPECT_FALSE(AccountSettingsController::otherAccount(std::nullopt, QString("ann")));
    EXPECT_FALSE(AccountSettingsController::otherAccount(QString("bob"), std::nullopt));
}

// ---- blocked people

class BlockedPeopleTest : public ::testing::Test {
protected:
    FakeServer server;
    EnvConfig::ScopedOverride origins{server.baseUrl().toString(), QStringLiteral("https://site.example")};
};

// The rows come from "blocked", so there are three although "hidden" names two. The entry without
// a userId is still listed, but cannot be unblocked.
TEST_F(BlockedPeopleTest, ListsPeopleNamelessAsSomeoneAndNeverUnblocksAnEntryWithoutAnId) {
    server.on("GET", "/api/v1/blocks")
        .reply(200, R"({"hidden":["u1","u2"],"blocked":[{"userId":"u1","name":"Bo"},{"userId":"u2","name":null},{"name":"Ghost"}]})");
    BlockedPeopleController controller;
    runTask(controller._load());
    ASSERT_EQ(controller.people().size(), 3);
    EXPECT_EQ(controller.people()[0].toMap().value("name"), "Bo");
    EXPECT_EQ(controller.people()[1].toMap().value("name"), "Someone");
    EXPECT_FALSE(controller.people()[2].toMap().value("canUnblock").toBool());
    controller.unblock("");
    // Gives a request the chance to leave, so that finding none means something.
    drainEvents();
    EXPECT_TRUE(server.requestsTo("DELETE", "/api/v1/blocks/*").isEmpty());
}

// The id contains a space, so the unblock also has to get it through the URL path intact.
TEST_F(BlockedPeopleTest, ARefusedUnblockKeepsTheRowAndASuccessfulOneReloads) {
    server.on("GET", "/api/v1/blocks").reply(200, R"({"hidden":["u 1"],"blocked":[{"userId":"u 1","name":"Bo"}]})");
    BlockedPeopleController controller;
    QStringList said;
    QObject::connect(&controller, &BlockedPeopleController::snackbar, [&](const QString &m) { said << m; });
    runTask(controller._load());

    server.on("DELETE", "/api/v1/blocks/{id}").reply(500, "{}");
    runTask(controller._unblock("u 1"));
    // takeFirst removes the message, so the next check sees what the following attempt said.
    EXPECT_EQ(said.takeFirst(), BlockedPeopleController::CouldNotUnblock);
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/blocks").size(), 1) << "no reload after a refusal";

    // Setting a route again replaces its earlier reply; the reload after the unblock then finds an
    // empty list.
    server.on("DELETE", "/api/v1/blocks/{id}").reply(200, "{}");
    server.on("GET", "/api/v1/blocks").reply(200, R"({"hidden":[],"blocked":[]})");
    runTask(controller._unblock("u 1"));
    EXPECT_EQ(said.takeFirst(), BlockedPeopleController::Unblocked);
    // The reload may still be under way when _unblock returns, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return controller.people().isEmpty(); }));

    server.on("GET", "/api/v1/blocks").reply(503, "{}");
    runTask(controller._load());
    EXPECT_TRUE(controller.loadFailed());
}

} // namespace

TEST(SettingsJournalLock, TheSwitchIsOffAndUnavailableWhileNoLoginPasswordCanBeAskedFor) {
    using Prompt = JournalPrivacyService::Prompt;
    // The authenticator reads this variable by reference, so changing it later switches support on
    // for the page that already exists.
    bool supported = false;
    JournalPrivacyService::setAuthenticator(
        {[&supported] { return supported; }, [](QString) -> QCoro::Task<Prompt> { co_return Prompt{true, std::nullopt}; }});
    SettingsController settings;
    // The account's setting and the switch on the page are separate: the page shows on only when
    // the setting is on and a password can be asked for.
    ASSERT_TRUE(JournalPrivacyService::to().lockEnabled()) << "the account's setting starts on";
    EXPECT_FALSE(settings.lockAvailable());
    EXPECT_FALSE(settings.lockEnabled()) << "a lock that cannot ask for anything protects nothing here";
    EXPECT_EQ(settings.lockJournalSubtitle(), SettingsController::NoLoginPassword);

    supported = true;
    EXPECT_TRUE(settings.lockAvailable());
    EXPECT_TRUE(settings.lockEnabled());
    EXPECT_EQ(settings.lockJournalSubtitle(), SettingsController::LockJournalText);
    // Removes the authenticator that refers to the local variable, then drops the service, so
    // neither reaches a later test.
    JournalPrivacyService::setAuthenticator({});
    platform::Registry::instance().remove<JournalPrivacyService>({}, true);
}

namespace {

// Stands in for the browser: takes the addresses the app hands the desktop.
class BrowserStandIn : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by its name in text, so it must be a slot of a Q_OBJECT class;
    // the moc include at the end of the file supplies the meta-object code.
    void open(const QUrl &url) { opened << url; }
};

} // namespace

TEST(SettingsLegalLinks, APressSaysTheBrowserOpenedThePageOrThatItCouldNot) {
    platform::Registry registry;
    platform::Navigator nav{registry};
    platform::Navigator::setInstance(&nav);
    // Worked out first because its scheme decides which links the handler below receives.
    const QUrl privacy = SettingsController::websitePage("/privacy");
    SettingsController settings;

    // Nothing here can open a web page (the offscreen desktop has no browser).
    settings.openLink("/terms");
    drainEvents();
    ASSERT_TRUE(nav.messenger().showing());
    EXPECT_EQ(nav.messenger().current().text, SettingsController::CouldNotLaunch + SettingsController::websitePage("/terms").toString());

    BrowserStandIn browser;
    // From here on, links with this scheme go to the local object, so the same press now succeeds.
    QDesktopServices::setUrlHandler(privacy.scheme(), &browser, "open");
    settings.openLink("/privacy");
    drainEvents();
    // The handler is removed while the receiver still exists; the messages are then read from the
    // local navigator, which needs no global pointer.
    QDesktopServices::unsetUrlHandler(privacy.scheme());
    platform::Navigator::setInstance(nullptr);
    EXPECT_EQ(browser.opened, QList<QUrl>{privacy});
    EXPECT_EQ(nav.messenger().current().text, SettingsController::OpenedInBrowser + privacy.toString())
        << "the page opens in another window: the press says where it went";
}

#include "settings_test.moc"
