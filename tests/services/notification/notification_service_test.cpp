#include <gtest/gtest.h>
#include <memory>

#include "clock_support.h"
#include "run_task.h"
#include "services/notification/notification_service.h"

using namespace qh;
using namespace std::chrono_literals;

// A retry still waiting when the service goes away must not call into it (ASan shows the
// use after free; without it, the timer left behind does).
TEST(NotificationServiceRetry, FreeingTheServiceCancelsItsPendingRetry) {
    platform::ScopedManualClock clock;
    auto service = std::make_unique<NotificationService>();
    service->checkPendingNavigationWithRetry();
    test::drainEvents();  // the first try finds no tap and schedules the next
    ASSERT_EQ(clock->pendingTimers(), 1);

    service.reset();
    EXPECT_EQ(clock->pendingTimers(), 0);
    clock->advance(2s);  // every later try would have fallen due here
}
