/*
 * Tests the nightly run: when it is due, what it shows while working, and what it stores. A run
 * fetches its task with GET, hands the prompts to the replaced work function, gathers the events
 * sent to the sink, and posts one result to the same path. A stored result or a "nothing to run"
 * answer closes the night through a date in the preferences, while a refused store leaves it open.
 */
#include <gtest/gtest.h>

#include "platform/json_fields.h"
#include "platform/prefs/prefs.h"
#include "services/companion/night_shift.h"
#include "services/device/channel/zq_device.h"
#include "signed_in_cloud.h"

using namespace qh;
using qh::test::runTask;

namespace {

QDateTime nightAt(int hour, int minute = 0) { return QDateTime(QDate(2026, 12, 1), QTime(hour, minute)); }

class NightShiftTest : public test::SignedInCloudTest {
protected:
    NightShift night;
    const QString path = "/api/agent/companion/night";

    NightShiftTest() {
        signIn("ada");
        server.on("GET", path).replyJson(200, Json{{"date", "2026-12-01"}, {"run", true}, {"system", "s"}, {"user", "u"}});
        // Plays a short run through the sink: a page is opened, credits are used, the page text
        // brings links, and the final text carries the answer in a json fence. Tests that need
        // another outcome replace work before calling run.
        night.work = [](QString, QString, NightShift::EventSink sink) -> QCoro::Task<> {
            sink("tool_start", {}, "fetch_page", Json{{"url", "https://www.example.org/a"}}, std::nullopt);
            sink("usage", {}, {}, {}, 0.123456);
            sink("tool_result", {}, "fetch_page",
                 Json{{"text", "see https://a.example/x) and https://a.example/x and \"https://b.example/y\""}}, std::nullopt);
            sink("text", "```json\n{\"items\": [{\"title\": \"Trains\"}], \"skipped\": \"weather\"}\n```", {}, {}, std::nullopt);
            co_return;
        };
    }
    QList<Json> stored() const {
        QList<Json> out;
        for (const auto &r : server.requestsTo("POST", path)) out << r.json();
        return out;
    }
};

} // namespace

TEST(NightShiftRules, DueWindowAndWords) {
    NightShift night;
    // The window includes 4:00 and excludes 7:00, so 3:59 is too early and 7:00 already too late.
    EXPECT_FALSE(night.due(nightAt(3, 59)));
    EXPECT_TRUE(night.due(nightAt(4, 0)));
    EXPECT_FALSE(night.due(nightAt(7, 0)));
    // This is the date nightAt uses, so at 5:00, inside the window, only the stored date can make
    // the answer false.
    platform::prefs::Prefs::instance().setString(NightShift::LastDateKey, "2026-12-01");
    NightShift after;
    EXPECT_FALSE(after.due(nightAt(5))) << "tonight is already done";

    EXPECT_EQ(NightShift::liveLineFor("web_search", Json{{"query", QString(100, u'q').toStdString()}}),
              "Searching: " + QString(80, u'q') + "...");
    EXPECT_EQ(NightShift::liveLineFor("web_search", Json::object()), "Searching the web");
    EXPECT_EQ(NightShift::liveLineFor("fetch_page", Json{{"url", " https://www.news.example/x "}}), "Reading: news.example");
    EXPECT_EQ(NightShift::liveLineFor("fetch_page", Json{{"url", "nonsense"}}), "Reading a page");
    EXPECT_EQ(NightShift::liveLineFor("journal", Json()), "Working");
    EXPECT_FALSE(NightShift::parseAnswer("{\"skipped\": \"x\"}")) << "an answer needs items";
}

TEST_F(NightShiftTest, StoresTheNightWithItsSourcesAndCounts) {
    server.on("POST", path).replyJson(200, Json{{"ok", true}});
    int revisions = 0;
    QObject::connect(&night, &NightShift::revisionChanged, [&] { ++revisions; });
    runTask(night.run(true));
    EXPECT_EQ(server.requestsTo("GET", path).front().query.queryItemValue("force"), "true");
    ASSERT_EQ(stored().size(), 1);
    const Json body = stored().front();
    QStringList keys;
    for (const auto &[k, v] : body.items()) keys << fromStd(k);
    // The comparison covers order as well as names, so adding, removing or moving a field in the
    // stored body fails here.
    EXPECT_EQ(keys, (QStringList{"date", "items", "skipped", "sources", "host", "rounds", "tool_calls", "credits", "searches", "reads",
                                 "seconds", "error"}));
    EXPECT_EQ(body["items"][0]["title"], "Trains");
    EXPECT_EQ(body["skipped"], "weather");
    // The tool text holds three links, one of them twice. The closing bracket and the quotes are
    // cut off, the repeat is dropped, and the address from tool_start is not listed as a source.
    EXPECT_EQ(body["sources"], (Json::array({"https://a.example/x", "https://b.example/y"})));
    EXPECT_EQ(body["host"], kThisPlatform);
    // The 0.123456 reported by the usage event is rounded to four decimals.
    EXPECT_DOUBLE_EQ(body["credits"].get<double>(), 0.1235);
    EXPECT_EQ(body["reads"], 1);
    EXPECT_EQ(body["error"], "");
    EXPECT_EQ(revisions, 1);
    EXPECT_FALSE(night.running());
    EXPECT_EQ(night.liveLine(), "");
    EXPECT_FALSE(night.due(nightAt(5)));
    // Signing out clears the preferences: the next person's night is due on this computer.
    platform::prefs::Prefs::instance().clear();
    EXPECT_TRUE(night.due(nightAt(5)));
}

TEST_F(NightShiftTest, ARefusedStoreOrAnUnusableAnswerLeavesTheNightOpen) {
    server.on("POST", path).reply(500, "{}");
    night.work = [](QString, QString, NightShift::EventSink sink) -> QCoro::Task<> {
        sink("text", "I could not find anything", {}, {}, std::nullopt);
        co_return;
    };
    runTask(night.run());
    // Prose without JSON is still posted, with no items and the text kept in the error, so the
    // server hears about the failed night.
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored().front()["items"], Json::array());
    EXPECT_EQ(stored().front()["error"], "no usable answer: I could not find anything");
    EXPECT_TRUE(night.due(nightAt(5))) << "a refused store runs again at the next tick";

    server.on("GET", path).replyJson(200, Json{{"date", "2026-12-01"}, {"run", false}, {"reason", "nothing new"}});
    runTask(night.run());
    EXPECT_FALSE(night.due(nightAt(5))) << "nothing to run marks the night done";
}
