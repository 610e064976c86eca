// A new person's first look at Places, through the real application: from an empty home folder
// they sign up, open Places, and step back through days and forward again. Nothing was recorded
// on this computer, so each day says so; with no tile server in reach the map draws its grid.
#include <gtest/gtest.h>

#include <QDir>
#include <QLocale>
#include <QQuickItem>
#include <QQuickWindow>

#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

TEST(PlacesWalk, ANewPersonStepsThroughDaysInPlaces) {
    ASSERT_TRUE(QDir(TempHome::current()->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "the walk starts from an empty home folder";
    // No tile server in reach: the walk never leaves this computer.
    qputenv("QUARNHOLD_TILE_URL", "http://127.0.0.1:9/{z}/{x}/{y}.png");
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("places.walk@example.com"));
    if (HasFatalFailure()) return;

    walk.click("railItem_9");
    ASSERT_TRUE(walk.wait("mapScreen")) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("This computer is not recording where you go: turn on location sharing in Settings → Your standing"); }, 30s))
        << walk.screen().toStdString();
    const auto title = [&] { return walk.find("mapDayTitle")->property("text").toString(); };
    EXPECT_EQ(title(), "Today");
    walk.shot("p01-today");

    const QDate today = QDate::currentDate();
    walk.click("mapNextDay");
    EXPECT_EQ(title(), "Today") << "no day after today";
    walk.click("mapPrevDay");
    walk.click("mapPrevDay");
    const QString twoDaysAgo = QLocale::c().toString(today.addDays(-2), QStringLiteral("ddd d MMM"));
    ASSERT_TRUE(walk.waitFor([&] { return title() == twoDaysAgo; }, 10s)) << title().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("No movement was recorded on this day."); }, 30s)) << walk.screen().toStdString();
    walk.shot("p02-two-days-ago");
    walk.click("mapNextDay");
    walk.click("mapNextDay");
    ASSERT_TRUE(walk.waitFor([&] { return title() == "Today"; }, 10s)) << title().toStdString();
}

} // namespace
