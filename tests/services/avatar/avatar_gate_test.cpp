/*
 * Runs AvatarGate::ensureAvatar against a test cloud and checks its answer, what it remembers and
 * where it sends the person. A current avatar pointer or an owned avatar lets a signed-in person
 * through; with neither, the gate calls the registered Redirect, which here only records the call.
 * A pass is remembered until invalidate or a change of account, while refusals and failed checks
 * are not, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include "message_capture.h"
#include "registered.h"
#include "platform/prefs/prefs.h"
#include "services/presence/avatar_gate.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

// Keeps the flag of each redirect in call order, so one comparison checks both how many there were
// and which flow they asked for.
class RecordedRedirects final : public AvatarGate::Redirect {
public:
    QList<bool> pending;
    void toAvatarFlow(bool creationPending) override { pending << creationPending; }
};

class AvatarGateTest : public SignedInCloudTest {
protected:
    // Declaration order matters here: the next two members are initialised from this one, and
    // being destroyed in reverse order, they go before it.
    std::shared_ptr<RecordedRedirects> recorded = std::make_shared<RecordedRedirects>();
    const Registered<AvatarGate::Redirect> registered{recorded};
    QList<bool> &redirects = recorded->pending;
    AvatarGateTest() { server.on("POST", "/users/cache/avatar").reply(200, "{}"); }
    std::optional<bool> onboardingFlag() { return platform::prefs::Prefs::instance().getBool("onboardingComplete"); }
};

TEST_F(AvatarGateTest, APointerOrAnOwnedAvatarLetsThePersonThroughAndIsRemembered) {
    admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a1"}, {"imageUrl", ""}}}});
    signIn("u1");
    EXPECT_TRUE(runTask(AvatarGate::ensureAvatar())) << "an id without a picture still counts as a pointer";
    EXPECT_TRUE(AvatarGate::isVerified());
    EXPECT_EQ(onboardingFlag(), true);

    // The pointer is gone from the stored document, so the next pass can only come from the
    // remembered answer.
    admin.set("users/u1", {{"name", "no pointer now"}});
    EXPECT_TRUE(runTask(AvatarGate::ensureAvatar())) << "remembered: no read";
    AvatarGate::invalidate();
    // This passes only when the preference is absent; a stored false would still be an optional
    // with a value and fail here.
    EXPECT_FALSE(onboardingFlag());
    EXPECT_FALSE(runTask(AvatarGate::ensureAvatar())) << "read again after invalidate";
    EXPECT_EQ(redirects, QList<bool>({false}));
}

TEST_F(AvatarGateTest, AnOwnedAvatarWithoutAPointerIsHealed) {
    admin.set("users/u1", {{"name", "Ann"}});
    admin.set("users/u1/avatars/a1", {{"name", "Ava"}});
    // The avatar exists both in the owner's list and as a shared document naming u1 as owner,
    // while the user document has no pointer. The check writes the pointer and the onboarding mark
    // back to the user document.
    admin.set("avatars/a1", {{"name", "Ava"}, {"userId", "u1"}});
    signIn("u1");
    EXPECT_TRUE(runTask(AvatarGate::ensureAvatar()));
    const auto user = admin.read("users/u1");
    EXPECT_EQ(user->value("currentAvatar").toMap().value("id").toString(), "a1");
    EXPECT_EQ(user->value("onboardingComplete"), CloudValue(true));
    EXPECT_EQ(onboardingFlag(), true);
    EXPECT_TRUE(redirects.isEmpty());
}

TEST_F(AvatarGateTest, NoAvatarRedirectsToTheConfirmationOrTheFirstTimeFlow) {
    admin.set("users/u1", {{"pendingAvatarTask", CloudMap{{"executionId", "e1"}}}});
    signIn("u1");
    MessageCapture log;
    EXPECT_FALSE(runTask(AvatarGate::ensureAvatar()));
    // A blank executionId does not count as a pending task, so this redirect carries false. No
    // invalidate is needed before the second check, because a refusal is not remembered.
    admin.set("users/u1", {{"pendingAvatarTask", CloudMap{{"executionId", ""}}}});
    EXPECT_FALSE(runTask(AvatarGate::ensureAvatar()));
    EXPECT_EQ(redirects, QList<bool>({true, false}));
    EXPECT_TRUE(log.texts().contains("[AvatarGate] missing avatar for u1 (pendingTask=true), redirecting to avatar flow"));
    EXPECT_FALSE(AvatarGate::isVerified());
}

TEST_F(AvatarGateTest, AFailedCheckLetsThroughWithoutRemembering) {
    admin.set("users/u1", {{"currentAvatar", "older-text-pointer"}});
    signIn("u1");
    MessageCapture log;
    EXPECT_TRUE(runTask(AvatarGate::ensureAvatar())) << "a pointer that is not a map fails the check";
    // The texts are joined so that this looks for a part of a message: the details of the error
    // follow the colon.
    EXPECT_TRUE(log.texts().join('\n').contains("[AvatarGate] check failed, allowing through (no cache): "));
    EXPECT_FALSE(AvatarGate::isVerified());

    // The first failure was let through without being remembered, so this call has to check again
    // and meets the lost connection.
    admin.goOffline();
    EXPECT_TRUE(runTask(AvatarGate::ensureAvatar())) << "offline: through, nothing remembered";
    EXPECT_FALSE(AvatarGate::isVerified());
    EXPECT_TRUE(redirects.isEmpty());
}

TEST_F(AvatarGateTest, AnotherAccountIsCheckedAfresh) {
    // Without an account the answer is no, yet nobody is sent to the avatar flow.
    EXPECT_FALSE(runTask(AvatarGate::ensureAvatar())) << "nobody signed in";
    EXPECT_TRUE(redirects.isEmpty());
    admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a1"}, {"imageUrl", "http://p"}}}});
    signIn("u1");
    EXPECT_TRUE(runTask(AvatarGate::ensureAvatar()));
    signOut();
    signIn("u2");
    EXPECT_FALSE(AvatarGate::isVerified()) << "the change of account forgot the first person";
    EXPECT_FALSE(runTask(AvatarGate::ensureAvatar()));
    // The single redirect belongs to u2, who has neither pointer nor avatar; u1 passed without
    // one.
    EXPECT_EQ(redirects, QList<bool>({false}));
}

} // namespace
