/*
 * Drives MacPermissions through a platform channel whose native end is a scripted handler or
 * absent, and checks how each kind of answer turns into grants. NativeEnd registers the handler on
 * its own Messenger and records the calls, and runTask yields the coroutine's result. The finding
 * that the end is missing outlives a Messenger: once the last test has caused it, the channel is
 * no longer asked, so tests that need a native answer must run before it in the same process.
 */
#include <gtest/gtest.h>

#include <QVariantMap>

#include "platform/channels/messenger.h"
#include "platform/channels/method_channel.h"
#include "run_task.h"
#include "services/device/channel/mac_permissions.h"

using qh::MacGrants;
using qh::MacPermissions;
using qh::platform::channels::Messenger;
using qh::platform::channels::MethodChannel;
using qh::platform::channels::MethodResult;
using qh::test::runTask;

namespace {

struct Grants {
    bool a, s, f;
};

void expectGrants(const MacGrants &g, Grants want) {
    EXPECT_EQ(g.accessibility, want.a);
    EXPECT_EQ(g.screenRecording, want.s);
    EXPECT_EQ(g.fullDiskAccess, want.f);
}

// A native end that answers each method by the given function and counts the calls.
struct NativeEnd {
    Messenger messenger;
    int calls = 0;
    QVariantMap lastArguments;

    explicit NativeEnd(std::function<void(const QString &, MethodResult &)> answer) {
        // The MethodChannel is a temporary, while the handler stays registered and writes through
        // this, so a NativeEnd must keep its address for as long as calls can arrive.
        MethodChannel(MacPermissions::kChannel, messenger)
            .setMethodCallHandler([this, answer](const QString &method, const QVariant &arguments, MethodResult result) {
                ++calls;
                lastArguments = arguments.toMap();
                answer(method, result);
            });
    }
};

} // namespace

TEST(MacPermissions, ReadsTheNativeAnswers) {
    NativeEnd native([](const QString &method, MethodResult &result) {
        // The string "yes" matters because QVariant::toBool would turn it into true; the expected
        // false shows that a mere conversion is not enough.
        if (method == u"status")
            result.success(QVariantMap{{"accessibility", true}, {"screenRecording", false}, {"fullDiskAccess", "yes"}});
        else if (method == u"requestAccessibility") result.success(false);
        else if (method == u"requestScreenRecording") result.success(true);
        else if (method == u"openSettings") result.success(true);
        else result.notImplemented();
    });
    // Only the value true grants.
    expectGrants(runTask(MacPermissions::status()), {true, false, false});
    EXPECT_FALSE(runTask(MacPermissions::requestAccessibility()));
    EXPECT_TRUE(runTask(MacPermissions::requestScreenRecording()));
    EXPECT_TRUE(runTask(MacPermissions::openSettings("accessibility")));
    EXPECT_EQ(native.lastArguments, (QVariantMap{{"pane", "accessibility"}}));
    EXPECT_FALSE(MacPermissions::channelMissing());
}

TEST(MacPermissions, EmptyAnswersAndErrorsAreNotGrants) {
    NativeEnd native([](const QString &method, MethodResult &result) {
        if (method == u"status") result.success();
        else result.error("denied", "no");
    });
    expectGrants(runTask(MacPermissions::status()), {false, false, false});
    EXPECT_FALSE(runTask(MacPermissions::requestAccessibility()));
    EXPECT_FALSE(runTask(MacPermissions::openSettings("screen-recording")));
}

TEST(MacPermissions, AFailingStatusCountsAsGrantedButDoesNotMarkTheEndMissing) {
    NativeEnd native([](const QString &, MethodResult &result) { result.error("boom", "native failure"); });
    expectGrants(runTask(MacPermissions::status()), {true, true, true});
    EXPECT_FALSE(MacPermissions::channelMissing());
    // One call proves that the three grants came from the failed answer and not from skipping the
    // channel.
    EXPECT_EQ(native.calls, 1);
}

TEST(MacPermissions, WithoutANativeEndEverythingIsGrantedAndSettingsStayShut) {
    Messenger messenger;  // nobody handles the channel, as on Linux
    EXPECT_TRUE(runTask(MacPermissions::requestAccessibility()));
    EXPECT_TRUE(MacPermissions::channelMissing());
    // From now on the channel is not asked at all, even once an end appears.
    NativeEnd late([](const QString &, MethodResult &result) { result.success(false); });
    expectGrants(runTask(MacPermissions::status()), {true, true, true});
    EXPECT_TRUE(runTask(MacPermissions::requestScreenRecording()));
    EXPECT_FALSE(runTask(MacPermissions::openSettings("accessibility")));
    // late answers false, so the true results above cannot be its own; the zero count shows that
    // openSettings returned false without asking it too.
    EXPECT_EQ(late.calls, 0);
}
