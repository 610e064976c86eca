/*
 * Tests how the nightly records are read and worded, which chat thread shows their panel, and how
 * the panel handles feedback. The first two tests call static functions on plain values. The last
 * one runs the panel against a fake server: setting the thread id starts the load, and a mark is
 * changed locally before the server has answered, then undone if it is refused.
 */
#include <gtest/gtest.h>

#include "features/agent_chat/page/night_shift_panel_state.h"
#include "signed_in_cloud.h"

using namespace qh;
using qh::test::runTask;

namespace {

// A night with fixed figures, which the footer check relies on. A non-empty error is what makes a
// record count as failed.
Json night(const char *date, Json items, const char *error = "") {
    return Json{{"date", date}, {"items", std::move(items)}, {"skipped", ""}, {"credits", 0.1}, {"searches", 1}, {"reads", 3},
                {"seconds", 40}, {"error", error}};
}

class NightPanelTest : public test::SignedInCloudTest {
protected:
    const QString history = "/api/agent/companion/night/history";
    NightPanelTest() { signIn("ada"); }
};

} // namespace

TEST(NightHistoryTest, ReadsAndWordsRecords) {
    const auto records = NightHistory::parse(Json{{"nights", Json::array({
        night("2026-12-01", Json::array({Json{{"title", " Trains "}, {"links", Json::array({Json{{"url", "https://www.rail.example/t"}},
                                                                                           Json{{"url", "mailto:x"}, {"label", ""}},
                                                                                           Json{{"label", "no url"}}})},
                                              {"draft", Json{{"text", "Hi"}}}, {"feedback", "great"}},
                                         Json{{"line", ""}}, 5})),
        Json{{"items", Json::array()}},
        night("2026-11-30", Json::array(), "timed out"),
    })}});
    // Three nights go in and the middle one has no date. The order of the others is kept, so index
    // 1 below is the night that timed out.
    ASSERT_EQ(records.size(), 2) << "a record without a date is dropped";
    const NightRecord &r = records.front();
    ASSERT_EQ(r.items.size(), 1) << "items without title and line, and non-objects, are dropped";
    EXPECT_EQ(r.items[0].title, "Trains");
    ASSERT_EQ(r.items[0].links.size(), 2);
    EXPECT_EQ(r.items[0].links[0].label, "rail.example");
    EXPECT_EQ(r.items[0].links[1].label, "mailto:x") << "no host: the address itself";
    EXPECT_EQ(r.items[0].feedback, "") << "anything but useful or not_useful";
    // A draft with text but no recipient is still a draft.
    EXPECT_TRUE(r.items[0].draft && r.items[0].draft->to.isEmpty());
    // One search is worded in the singular, and 0.1 credits is written with two decimals.
    EXPECT_EQ(NightHistory::footer(r), "1 search · 3 pages read · 0.10 credits");
    EXPECT_TRUE(records[1].failed());
    // A bare array in place of the object gives an empty list and not an error.
    EXPECT_TRUE(NightHistory::parse(Json::array()).isEmpty());

    // Feedback works as a toggle: pressing the mark that is already chosen clears it, any other
    // press selects.
    EXPECT_EQ(NightHistory::nextFeedback("useful", "useful"), "");
    EXPECT_EQ(NightHistory::nextFeedback("", "not_useful"), "not_useful");
    // Text that is not a date is shown as it came.
    EXPECT_EQ(NightHistory::dayLabel("someday"), "someday");

    const std::pair<const char *, bool> links[] = {
        {"https://rail.example/t", true}, {"http://a.example", true}, {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},   {"https:///nohost", false}, {"myapp://open", false},
    };
    for (const auto &[url, ok] : links) EXPECT_EQ(NightHistory::isOpenable(url), ok) << url;
}

TEST(NightShiftPanelStateTest, OnlyTheCompanionThread) {
    // Spaces around the id are ignored and one legacy prefix is taken off, then the rest must
    // match exactly. Two prefixes leave one behind, so that id is refused.
    for (const auto &[id, shown] : std::initializer_list<std::pair<const char *, bool>>{
             {"chat_companion", true}, {"  chat_companion ", true}, {"c_legacy_chat_companion", true},
             {"c_legacy_c_legacy_chat_companion", false}, {"chat_companion2", false}, {"", false}})
        EXPECT_EQ(NightShiftPanelState::isCompanionThread(id), shown) << id;
}

TEST_F(NightPanelTest, LoadsShowsAndPutsAFailedMarkBack) {
    Json nights = Json::array();
    // Runs from the 7th down to the 1st, newest first: one night is shown and six are earlier. The
    // temporary byte array lives until the end of the full expression, so its pointer holds while
    // night() copies the date.
    for (int d = 7; d >= 1; --d) nights.push_back(night(QStringLiteral("2026-12-0%1").arg(d).toUtf8().constData(),
                                                        Json::array({Json{{"title", "T"}, {"feedback", "useful"}}})));
    server.on("GET", history).replyJson(200, Json{{"nights", nights}});
    NightShiftPanelState panel;
    // Nothing is shown before a thread is set, even though the server already has an answer.
    EXPECT_FALSE(panel.shown());
    panel.setThreadId("c_legacy_chat_companion");
    ASSERT_TRUE(test::waitUntil([&] { return panel.shown(); }));
    EXPECT_TRUE(panel.title().startsWith("While you slept · "));
    EXPECT_TRUE(panel.hasEarlier());
    EXPECT_EQ(panel.earlier().size(), 6);

    server.on("POST", "/api/agent/companion/night/feedback").reply(500, "{}");
    // The night already carries "useful", so pressing it again clears it. The local value is read
    // before the request is awaited, which proves the change does not wait for the server.
    panel.mark("2026-12-07", 0, "useful");
    EXPECT_EQ(panel.records().front().items[0].feedback, "") << "shown at once: pressing the chosen mark clears it";
    const auto sent = server.waitForRequest("POST", "/api/agent/companion/night/feedback");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->json()["value"], "");
    ASSERT_TRUE(test::waitUntil([&] { return panel.records().front().items[0].feedback == "useful"; })) << "the refused mark comes back";
}
