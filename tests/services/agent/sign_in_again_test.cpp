/*
 * Checks the way out offered when a sign-in is refused: what the person is shown, the order of the
 * four steps, and which failing step ends the run. The fixture registers steps that write to one
 * shared StepLog, so a test names the failing step, runs SignInAgain::run() to its end and reads
 * the log. The last test takes the registration away and puts a whole Runner in its place.
 */
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>

#include "registered.h"
#include "run_task.h"
#include "services/agent/runs/sign_in_again.h"

using namespace qh;

namespace {

// Records the order of the steps; a named step throws.
struct StepLog {
    QStringList ran;
    // A default QString equals none of the four step names, so no step throws until a test sets
    // this.
    QString failing;
};

// The name is logged before the throw, so a failing step still shows up in ran: with failing set
// to "reset", the log ends in "reset".
std::function<QCoro::Task<>()> loggedStep(std::shared_ptr<StepLog> log, QString name) {
    return [log, name]() -> QCoro::Task<> {
        log->ran << name;
        if (log->failing == name) throw std::runtime_error("refused");
        co_return;
    };
}

// A way out that always succeeds.
struct SignedInAgain final : SignInAgain::Runner {
    QCoro::Task<bool> run() override { co_return true; }
};

class SignInAgainTest : public ::testing::Test {
protected:
    std::shared_ptr<StepLog> log = std::make_shared<StepLog>();
    // Declared after log because its initializer passes log to each step. It is optional so that a
    // test can end the registration early.
    std::optional<test::Registered<SignInAgain::Steps>> steps{std::in_place,
                                                             std::make_shared<SignInAgain::Steps>(SignInAgain::Steps{
                                                                 loggedStep(log, "revoke"), loggedStep(log, "reset"),
                                                                 loggedStep(log, "signOut"), loggedStep(log, "welcome")})};
};

TEST_F(SignInAgainTest, ModelIsOneSignInButtonOnAProblem) {
    const RequestModel model = SignInAgain::model();
    EXPECT_EQ(model.id, "sign_in_again");
    EXPECT_EQ(model.kind, RequestKind::problem);
    EXPECT_EQ(model.state, RequestState::waiting);
    EXPECT_EQ(model.source, RequestSource::other);
    EXPECT_EQ(model.title, "Quarnhold did not accept this computer's sign-in. Sign in again to keep making the video. "
                           "Nothing was lost.");
    ASSERT_EQ(model.buttons.size(), 1);
    EXPECT_EQ(model.buttons[0], (RequestButton{"sign_in", "Sign in", RequestButtonRole::primary}));
    EXPECT_TRUE(model.reason.isEmpty() && model.answer.isEmpty() && model.error.isEmpty());
}

TEST_F(SignInAgainTest, SignsOutInOrderAndShowsWelcome) {
    EXPECT_TRUE(test::runTask(SignInAgain::run()));
    EXPECT_EQ(log->ran, QStringList({"revoke", "reset", "signOut", "welcome"}));
}

TEST_F(SignInAgainTest, WhichFailuresStopTheWayOut) {
    const struct {
        const char *failing;
        bool answer;
        QStringList ran;
    } rows[] = {
        // A session that cannot be revoked does not keep the person signed in.
        {"revoke", true, {"revoke", "reset", "signOut", "welcome"}},
        {"reset", false, {"revoke", "reset"}},
        {"signOut", false, {"revoke", "reset", "signOut"}},
    };
    for (const auto &row : rows) {
        // All rows share one log; without this, the second row would start with the first row's
        // four names.
        log->ran.clear();
        log->failing = row.failing;
        EXPECT_EQ(test::runTask(SignInAgain::run()), row.answer) << row.failing;
        EXPECT_EQ(log->ran, row.ran) << row.failing;
    }
}

TEST_F(SignInAgainTest, UnboundStepsAnswerFalseAndRunIsReplaceable) {
    ASSERT_TRUE(SignInAgain::bound());
    steps.reset();
    EXPECT_FALSE(SignInAgain::bound());
    EXPECT_FALSE(test::runTask(SignInAgain::run()));
    // The named object keeps the replacement registered until the test ends.
    const test::Registered<SignInAgain::Runner> runner(std::make_shared<SignedInAgain>());
    EXPECT_TRUE(test::runTask(SignInAgain::run()));
}

} // namespace
