#include <gtest/gtest.h>

#include <QObject>
#include "platform/async/signalled.h"
#include "run_task.h"

using namespace qh::platform;
using namespace std::chrono_literals;

namespace {

// Waits for the sender's name to change, `times` over, noting each outcome.
QCoro::Task<QList<bool>> waitForNames(QObject *sender, int times, std::chrono::milliseconds limit) {
    QList<bool> heard;
    for (int i = 0; i < times; ++i) {
        auto changed = signalled(sender, &QObject::objectNameChanged, limit);
        heard.append(co_await changed);
    }
    co_return heard;
}

} // namespace

// A signal emitted twice before the waiter runs (a player going Loading, then Loaded) resumes
// it once; the next wait hears only what comes after it starts.
TEST(Signalled, TwoEmissionsBeforeTheWaiterRunsResumeItOnce) {
    QObject sender;
    auto waiting = waitForNames(&sender, 2, 200ms);
    sender.setObjectName("loading");
    sender.setObjectName("loaded");
    EXPECT_EQ(qh::test::runTask(std::move(waiting), 10s), (QList<bool>{true, false}));
}

TEST(Signalled, ATimeOutOrTheSendersEndIsFalse) {
    auto *sender = new QObject;
    EXPECT_EQ(qh::test::runTask(waitForNames(sender, 1, 20ms), 10s), QList<bool>{false});
    auto waiting = waitForNames(sender, 1, std::chrono::milliseconds(-1));
    delete sender;
    EXPECT_EQ(qh::test::runTask(std::move(waiting), 10s), QList<bool>{false});
}
