/*
 * Plays the platform side of the autostart channel and answers the "is it enabled" question with
 * no value. Sync must then stop, log a non-fatal failure and make no further call.
 */
#include <gtest/gtest.h>

#include "message_capture.h"
#include "platform/channels/messenger.h"
#include "platform/channels/method_channel.h"
#include "platform/prefs/prefs.h"
#include "run_task.h"
#include "services/desktop/desktop_autostart_service.h"

using namespace qh;
using platform::channels::MethodChannel;
using platform::channels::MethodResult;

TEST(DesktopAutostart, AnAnswerThatIsNotABoolIsAFailureAndChangesNothing) {
    platform::channels::Messenger messenger;
    bool setCalled = false;
    MethodChannel(DesktopAutostartService::ChannelName, messenger)
        .setMethodCallHandler([&](const QString &method, const QVariant &, MethodResult result) {
            if (method == u"launchAtStartupIsEnabled") return result.success();  // no answer
            // Reached by any method other than the question, so even an unexpected call fails the
            // test.
            setCalled = true;
            result.success();
        });
    test::MessageCapture capture;
    // The run ends normally despite the failure, so the captured log is where it shows.
    test::runTask(DesktopAutostartService::instance().sync());
    EXPECT_FALSE(setCalled) << "no registration on a guess";
    bool failed = false;
    for (const QString &t : capture.texts()) failed |= t.startsWith("[autostart] setup failed (non-fatal): ");
    EXPECT_TRUE(failed);
}
