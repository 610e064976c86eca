#include <gtest/gtest.h>

#include <QObject>
#include <QStringList>
#include <memory>

#include "platform/async/start_up_shown.h"

using namespace qh::platform;

// Outside a start the work runs at once; during one it waits for the first screen, runs in
// the order it came, and is dropped with its context.
TEST(StartUpShown, WorkWaitsForTheFirstScreenOnlyDuringAStart) {
    QObject context;
    QStringList ran;
    startup::whenShown(&context, [&] { ran << "outside"; });
    EXPECT_EQ(ran, QStringList{"outside"});

    startup::begin();
    EXPECT_TRUE(startup::pending());
    auto gone = std::make_unique<QObject>();
    startup::whenShown(&context, [&] { ran << "first"; });
    startup::whenShown(gone.get(), [&] { ran << "of a closed view"; });
    startup::whenShown(&context, [&] { ran << "second"; });
    gone.reset();
    EXPECT_EQ(ran, QStringList{"outside"}) << "nothing before the first screen";

    startup::shown();
    EXPECT_FALSE(startup::pending());
    EXPECT_EQ(ran, (QStringList{"outside", "first", "second"}));
    startup::shown();
    startup::whenShown(&context, [&] { ran << "later"; });
    EXPECT_EQ(ran, (QStringList{"outside", "first", "second", "later"})) << "once shown, work runs at once";
}
