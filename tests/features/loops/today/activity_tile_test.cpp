/*
 * Checks how a card becomes an activity tile at one fixed moment: its time block, state, mark and
 * line of parts, and also its context tags and the status line of a live run. The card tests write
 * a small document, parse it with Loop::fromFirestore and compare what the static functions of
 * ActivityTile and ActivityContextInfo return. Now is handed in as kNow, and the relative times
 * are worked out from the same local date, so the day on which the tests run does not change a
 * result. The line-fitting and live-row tests need no card and pass plain values.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include "services/loops/model/card_time.h"
#include "services/loops/model/loop.h"
#include "features/loops/today/activity/activity_tile.h"
#include "features/loops/board/assignee_directory.h"
#include "services/agent/runs/agent_runs_watcher.h"

using namespace qh;
using platform::Timestamp;

namespace {

// Tuesday 10 March 2026, 2 PM on this computer's clock.
const QDateTime kLocalNow(QDate(2026, 3, 10), QTime(14, 0), Qt::LocalTime);
// The same instant as kLocalNow in the type the tile functions take. Both must stay in step,
// because at() counts days from kLocalNow while minutesBack() counts from kNow.
const Timestamp kNow = Timestamp::fromDateTime(kLocalNow);

// Gives the stored text for a local clock time some days from the fixed date: at(1, 9) is 11 March
// at 9 AM, at(-1, 9) is 9 March. Building it from local date and time keeps "5:00 PM" true in
// whatever time zone the tests run.
std::string at(int dayOffset, int hour, int minute = 0) {
    const QDateTime t(kLocalNow.date().addDays(dayOffset), QTime(hour, minute), Qt::LocalTime);
    return Loop::_iso(Timestamp::fromDateTime(t))->toStdString();
}
// A negative count gives a time ahead of now, so minutesBack(-2) is 2:02 PM. The cast comes before
// the multiplication because 36 minutes in microseconds, 2,160,000,000, would already overflow a
// 32-bit int.
std::string minutesBack(int m) { return Loop::_iso(Timestamp::fromMicros(kNow.micros() - std::int64_t(m) * 60'000'000))->toStdString(); }

// Fields in extra are laid over the two defaults, so a test can replace the text "Call the bank"
// and otherwise names just what it is about. Without extra the card has no due time, no repeat and
// no run.
Loop card(Json extra = Json::object()) {
    Json doc = {{"text", "Call the bank"}, {"created_at", at(-3, 9)}};
    doc.update(extra);
    return Loop::fromFirestore("lp_1", doc);
}

// Flattens a time block into one string so a table row can hold it: main, a bar, sub, then "!"
// when late. "none" means no block at all, which differs from "|", a block whose two texts are
// both empty.
QString look(const std::optional<TileTime> &t) {
    if (!t) return QStringLiteral("none");
    return t->main + QLatin1Char('|') + t->sub + (t->late ? QStringLiteral("!") : QString());
}

} // namespace

// full puts the clock first and the day second, timeOnly does the same but leaves out "Today", and
// dayFirst swaps the two. Lateness is kept in each form, so 8 AM today in timeOnly is "8:00 AM|!":
// the day is gone, the mark is not.
TEST(ActivityTileTime, EachBlockPutsClockOrDayFirst) {
    const struct {
        const char *name;
        // Without has_time the clock part of due_at is not shown: the 11:30 PM row gives "Today|",
        // and in timeOnly both texts are empty. That time still lies after 2 PM, so the row is not
        // late either.
        Json doc;
        const char *full;
        const char *timeOnly;
        const char *dayFirst;
    } cases[] = {
        {"no due time", Json::object(), "none", "none", "none"},
        {"today at 5 PM", {{"due_at", at(0, 17)}, {"has_time", true}}, "5:00 PM|Today", "5:00 PM|", "Today|5:00 PM"},
        {"today, no clock", {{"due_at", at(0, 23, 30)}}, "Today|", "|", "Today|"},
        {"tomorrow at 9", {{"due_at", at(1, 9)}, {"has_time", true}}, "9:00 AM|Tomorrow", "9:00 AM|Tomorrow", "Tomorrow|9:00 AM"},
        {"late earlier today", {{"due_at", at(0, 8)}, {"has_time", true}}, "8:00 AM|Today!", "8:00 AM|!", "Today|8:00 AM!"},
        {"late yesterday", {{"due_at", at(-1, 9)}, {"has_time", true}}, "9:00 AM|Overdue!", "9:00 AM|Overdue!", "Overdue|9:00 AM!"},
    };
    // One card is read in all three forms, and the row's name is printed on failure since the
    // compared strings do not tell which row they came from.
    for (const auto &c : cases) {
        const Loop l = card(c.doc);
        EXPECT_EQ(look(ActivityTile::timeBlock(l, kNow, TileTimeBlock::full)), c.full) << c.name;
        EXPECT_EQ(look(ActivityTile::timeBlock(l, kNow, TileTimeBlock::timeOnly)), c.timeOnly) << c.name;
        EXPECT_EQ(look(ActivityTile::timeBlock(l, kNow, TileTimeBlock::dayFirst)), c.dayFirst) << c.name;
    }
    // Further days read as the short date.
    const Loop friday = card({{"due_at", at(3, 9)}});
    // Three days after Tuesday the 10th is Friday the 13th. Comparing with CardTime::shortDate
    // ties the tile to the shared date format without spelling it out here, and the next check
    // makes sure that the format does lead with the weekday.
    EXPECT_EQ(ActivityTile::timeBlock(friday, kNow, TileTimeBlock::full)->main, CardTime::shortDate(*friday.dueAt, kNow));
    EXPECT_TRUE(ActivityTile::timeBlock(friday, kNow, TileTimeBlock::full)->main.startsWith("Fri"));
    // A done card shows no time at all.
    EXPECT_FALSE(ActivityTile::timeBlock(card({{"due_at", at(1, 9)}, {"state", "done"}}), kNow, TileTimeBlock::full));
}

// The trailing slot depends on whether a time block exists, not on whether it has text. No due
// time gives "anytime" in full and nothing in the other two forms, while an existing block gives
// "time" even when it is empty.
TEST(ActivityTilePlanned, AnytimeOnlyInFullListsAndAnEmptyTimeStillTakesItsPlace) {
    const TilePresentation plain = ActivityTile::of(card(), kNow, TileTimeBlock::full);
    EXPECT_EQ(plain.state, "planned");
    EXPECT_EQ(plain.trailing, "anytime");
    EXPECT_TRUE(plain.parts.isEmpty()) << plain.parts.join(',').toStdString();
    EXPECT_EQ(ActivityTile::of(card(), kNow, TileTimeBlock::timeOnly).trailing, "");
    EXPECT_EQ(ActivityTile::of(card(), kNow, TileTimeBlock::dayFirst).trailing, "");

    // Due today without has_time and asked for in timeOnly, so neither the day nor the clock is
    // left to show. The block must still be there, because a missing one would be taken for a card
    // without a due time.
    const Loop todayNoClock = card({{"due_at", at(0, 23, 30)}});
    const TilePresentation inToday = ActivityTile::of(todayNoClock, kNow, TileTimeBlock::timeOnly);
    EXPECT_EQ(inToday.trailing, "time") << "an empty time block is not \"Anytime\"";
    ASSERT_TRUE(inToday.time);
    EXPECT_EQ(inToday.time->main, "");
    EXPECT_EQ(inToday.parts, QStringList{"One time"});

    // The parts tell the repeat in words and the mark draws it. A dated card that does not repeat
    // says "One time", whereas the card without a due time above has no parts.
    const TilePresentation weekly = ActivityTile::of(card({{"repeat", {{"freq", "weekly"}}}, {"due_at", at(1, 9)}}), kNow, TileTimeBlock::full);
    EXPECT_EQ(weekly.mark, "repeat");
    EXPECT_EQ(weekly.parts, QStringList{"Every week"});
    // A frequency the tile does not know must not leave the repeat mark on with no words to match,
    // so mark and words fall back together.
    const TilePresentation odd = ActivityTile::of(card({{"repeat", {{"freq", "yearly"}}}, {"due_at", at(1, 9)}}), kNow, TileTimeBlock::full);
    EXPECT_EQ(odd.mark, "") << "an unknown repeat is drawn as not repeating";
    EXPECT_EQ(odd.parts, QStringList{"One time"});

    // Here filed outweighs state: the same done card without filed would be drawn as finished, as
    // the next test shows.
    const TilePresentation archived = ActivityTile::of(card({{"state", "done"}, {"filed", true}, {"closed_at", at(-1, 9)}}),
                                                       kNow, TileTimeBlock::full);
    EXPECT_EQ(archived.state, "planned") << "an archived card is drawn as planned, even a done one";
    // value() with an index out of range gives an empty string, so an empty list fails this
    // comparison instead of reading past its end.
    EXPECT_EQ(archived.parts.value(archived.parts.size() - 1), "Archived");
}

// A card closed today shows the clock time and one closed on an earlier day shows the short date.
// When the run's own status text says how it ended, that text is the single part and no closing
// time is added.
TEST(ActivityTileFinished, CheckMarkWithTheClosingTimeUnlessTheStatusSaysWhen) {
    const TilePresentation today = ActivityTile::of(card({{"state", "done"}, {"closed_at", at(0, 11, 5)}}), kNow, TileTimeBlock::full);
    EXPECT_EQ(today.state, "finished");
    EXPECT_EQ(today.mark, "check");
    EXPECT_EQ(today.parts, QStringList{"11:05 AM"});
    EXPECT_EQ(today.trailing, "chevron");

    const Loop earlier = card({{"state", "done"}, {"closed_at", at(-2, 11)}});
    EXPECT_EQ(ActivityTile::of(earlier, kNow, TileTimeBlock::full).parts, QStringList{CardTime::shortDate(*earlier.closedAt, kNow)});

    // The card itself is not done here; the stopped run alone makes the tile finished. The size is
    // asserted before parts[0] is read, so an empty list ends the test instead of indexing into
    // nothing.
    const TilePresentation stopped = ActivityTile::of(
        card({{"run", {{"status", "stopped"}, {"updated_at", at(0, 13, 30)}}}}), kNow, TileTimeBlock::full);
    EXPECT_EQ(stopped.state, "finished");
    ASSERT_EQ(stopped.parts.size(), 1);
    EXPECT_TRUE(stopped.parts[0].startsWith("Stopped")) << stopped.parts[0].toStdString();

    // Refused at every step: ended, but no check of work done.
    const TilePresentation refused = ActivityTile::of(
        card({{"run", {{"status", "done"}, {"declined", true}, {"finished_at", at(0, 13, 30)}}}}), kNow, TileTimeBlock::full);
    // The state matches that of work that was done, so the mark is what tells the two apart:
    // "declined" here, "check" for a card that was closed.
    EXPECT_EQ(refused.state, "finished");
    EXPECT_EQ(refused.mark, "declined");
}

// A repeating card whose last round's run finished is planned for its next round: its repeat
// and its next time, not a check mark with the time the run ended.
TEST(ActivityTileFinished, ARepeatingCardAfterARunShowsItsNextRound) {
    // One finished run, ended at 1:53 AM, is used for both cards below, so the different results
    // come from the card's own fields and not from the run.
    const Json done = {{"status", "done"}, {"finished_at", at(0, 1, 53)}, {"updated_at", at(0, 1, 53)}};
    // The card is still "scheduled" and due tomorrow at 9, later than the run's end. These are
    // what the tile must show in place of the finished run.
    const Loop daily = card({{"state", "scheduled"}, {"repeat", {{"freq", "daily"}}}, {"due_at", at(1, 9)},
                             {"has_time", true}, {"run", done}, {"agent_task", {{"prompt", "x"}}}});
    const TilePresentation next = ActivityTile::of(daily, kNow, TileTimeBlock::full);
    EXPECT_EQ(next.state, "planned");
    EXPECT_EQ(next.mark, "repeat");
    EXPECT_EQ(next.parts, QStringList{"Every day"});
    EXPECT_EQ(look(next.time), "9:00 AM|Tomorrow");

    // Once the card itself is done, its last run is what it shows.
    Json closed = {{"state", "done"}, {"closed_at", at(0, 1, 53)}, {"repeat", {{"freq", "daily"}}}, {"run", done}};
    // The repeat is still set on this card, yet state "done" wins over it.
    EXPECT_EQ(ActivityTile::of(card(closed), kNow, TileTimeBlock::full).state, "finished");
}

TEST(ActivityTileWorking, DotToneAndAMetaLineWithoutCredits) {
    // The attempt began 5 minutes before kNow, which gives the part "5 min". The credits are in
    // the run and must stay out of the line.
    const TilePresentation working = ActivityTile::of(
        card({{"run", {{"status", "running"}, {"attempt_started_at", minutesBack(5)}, {"updated_at", minutesBack(0)}, {"credits", 2.5}}}}),
        kNow, TileTimeBlock::full);
    EXPECT_EQ(working.state, "working");
    EXPECT_EQ(working.mark, "dot");
    EXPECT_FALSE(working.parts.join(',').contains("credit")) << working.parts.join(',').toStdString();
    EXPECT_TRUE(working.parts.contains("5 min")) << working.parts.join(',').toStdString();

    // With no attempt start there is no elapsed time, and dropping the credits would leave the
    // line empty. One part has to remain, so the status text fills it.
    const TilePresentation onlyCredits = ActivityTile::of(
        card({{"run", {{"status", "running"}, {"updated_at", minutesBack(0)}, {"credits", 2.5}}}}), kNow, TileTimeBlock::full);
    ASSERT_EQ(onlyCredits.parts.size(), 1) << onlyCredits.parts.join(',').toStdString();
    EXPECT_FALSE(onlyCredits.parts[0].contains("credit")) << "the status stands in for a credits-only line";
    EXPECT_FALSE(onlyCredits.parts[0].isEmpty());

    // A failed run with retry_at two minutes ahead counts as still working, with its own mark so
    // that the wait can be told from live work.
    const TilePresentation retrying = ActivityTile::of(
        card({{"run", {{"status", "failed"}, {"retry_at", minutesBack(-2)}, {"updated_at", minutesBack(0)}}}}), kNow, TileTimeBlock::full);
    EXPECT_EQ(retrying.state, "working");
    EXPECT_EQ(retrying.mark, "dotRetry");
}

TEST(ActivityTileStates, QueuedWithoutAComputerWaitsForOne) {
    // The run names neither a device nor a driver, so nothing in it says who would take it up.
    // State, trailing slot and text must all tell of the wait for a computer.
    const TilePresentation queued = ActivityTile::of(card({{"run", {{"status", "queued"}, {"updated_at", minutesBack(0)}}}}), kNow,
                                                     TileTimeBlock::full);
    EXPECT_EQ(queued.state, "needsComputer");
    EXPECT_EQ(queued.trailing, "computer");
    EXPECT_EQ(queued.parts, QStringList{"Waiting for your computer"});
}

// The words alone take 8 + 11 + 5 + 7 = 31 characters, so a room of 30 cannot hold them all and
// the step goes first. The remaining three take 20 before separators, which is too much for a room
// of 20, so "on Desk" goes next. With a room of 3 even "Drafting" is too long, but the first part
// stays.
TEST(ActivityMetaLineFitting, StepGoesFirstThenTheLastPartsNeverTheFirst) {
    const QStringList parts{"Drafting", "step 2 of 4", "5 min", "on Desk"};
    // fitting() asks a predicate whether a text fits instead of measuring it itself. This one
    // counts characters, which keeps fonts out of the test; n is captured by value because the
    // predicate outlives the call to upTo.
    const auto upTo = [](int n) { return [n](const QString &t) { return t.size() <= n; }; };
    const struct {
        int room;
        QStringList shown;
    } cases[] = {
        {100, {"Drafting", "step 2 of 4", "5 min", "on Desk"}},
        {30, {"Drafting", "5 min", "on Desk"}},
        {20, {"Drafting", "5 min"}},
        {3, {"Drafting"}},
    };
    for (const auto &c : cases) EXPECT_EQ(ActivityTile::fitting(parts, "step 2 of 4", upTo(c.room)), c.shown) << c.room;
    EXPECT_EQ(ActivityTile::fitting({" ", ""}, {}, upTo(100)), QStringList{}) << "blank parts show nothing";
    // The lone part is also the step, which would normally be dropped first. Keeping it shows that
    // the rule against an empty line is the stronger one.
    EXPECT_EQ(ActivityTile::fitting({"step 1 of 2"}, "step 1 of 2", upTo(2)), QStringList{"step 1 of 2"}) << "a lone part stays";
}

// Season and episode may be stored as a number or as text: 2 becomes "S2" and "3" becomes "Ep 3".
// The series title and the content title follow different rules when the card's text already holds
// them.
TEST(ActivityContextParts, PlanTitleSeasonAndEpisode) {
    const Loop series = card({{"text", "Edit Night Shift episode"},
                              {"context", {{"series_title", "Night Shift"}, {"season_number", 2}, {"episode_number", "3"}}}});
    EXPECT_EQ(ActivityContextInfo::metaParts(series), (QStringList{"Night Shift", "S2", "Ep 3"}))
        << "the series title stays even when the text holds it";
    // The stored title is in lower case and the text has a capital H, so the comparison has to
    // ignore case. The next card keeps the default text "Call the bank", which does not hold its
    // title, and so the title is shown.
    EXPECT_EQ(ActivityContextInfo::metaParts(card({{"text", "Cut the Harbour video"}, {"context", {{"content_title", "harbour video"}}}})),
              QStringList{}) << "a content title the text already says is left out";
    EXPECT_EQ(ActivityContextInfo::metaParts(card({{"context", {{"content_title", "Harbour tour"}}}})), QStringList{"Harbour tour"});
}

TEST(ActivityLiveRowStatus, WhereItRunsWhatItDoesAndStoppingFirst) {
    // Builds a run with the fields the status line reads. The stop time is set just for the
    // stopping row; in the others it keeps its default, which means no stop was asked for.
    const auto run = [](const char *surface, const char *device, const char *title, const char *phase, bool stopAsked) {
        AgentRunInfo r;
        r.surface = surface;
        r.device = device;
        r.title = title;
        r.phase = phase;
        if (stopAsked) r.stopRequestedAt = kNow;
        return r;
    };
    // After "Working" comes the title if there is one, else the device. A requested stop drops the
    // title even though it is set and names the device instead. A waiting run shows its title
    // alone, or a general request when it has none.
    const struct {
        AgentRunInfo run;
        const char *line;
    } cases[] = {
        {run("server", "", "Drafting the reply", "running", false), "Working · Drafting the reply"},
        {run("desktop", "Studio Mac", "", "running", false), "Working · on Studio Mac"},
        {run("desktop", "Studio Mac", "Drafting the reply", "running", true), "Stopping… · on Studio Mac"},
        {run("server", "", "", "waiting_for_user", false), "Waiting for your OK"},
        {run("server", "", "Pick a time", "waiting_for_user", false), "Pick a time"},
    };
    for (const auto &c : cases) EXPECT_EQ(ActivityLiveRow::statusLine(c.run), c.line) << c.line;
    // Spaces are trimmed before the test for emptiness, so a title made of blanks gets the
    // fallback name too.
    EXPECT_EQ(ActivityLiveRow::titleOf("  "), "A chat");
    EXPECT_EQ(ActivityLiveRow::titleOf(" Trip "), "Trip");
}

namespace {

// Nova is the person's agent; Luna an avatar.
std::shared_ptr<AssigneeDirectory> ctxTagsDirectory() {
    auto d = std::make_shared<AssigneeDirectory>();
    // Agents come from a callback, while avatars are handed over as documents under a user id.
    // That id must be the one set as the user, here "u1" in both calls.
    d->agentProfiles = [] { return QList<Assignee>{{"primary", "Nova", std::nullopt, AssigneeKind::agent}}; };
    d->setUser("u1");
    d->setAvatarDocuments("u1", {{"av_1", {{"name", "Luna"}}}});
    return d;
}

} // namespace

// Tags need a name to show. With a directory, the ids "primary" and "av_1" become Nova and Luna;
// without one, an id that has no name beside it gives no tag instead of showing the raw id.
TEST(ActivityContextTags, FromAssignedAndAvatarsWithAndWithoutTheDirectory) {
    const std::shared_ptr<AssigneeDirectory> dir = ctxTagsDirectory();
    struct Case {
        const char *what;
        Json doc;
        bool withDirectory;
        QStringList tags;
    };
    // "Me" needs no directory, as the first row shows. In the last row av_2 brings its own name
    // and is shown, while av_3 has just an id and is left out.
    const QList<Case> cases = {
        {"a manual card of the person's own", {{"text", "Buy milk"}}, false, {"From: Me", "Assigned to: Me"}},
        {"an avatar assignee the context does not name",
         {{"text", "Film"}, {"assignee", "av_1"}},
         true,
         {"From: Me", "For avatar: Luna"}},
        {"an agent's card with its sender",
         {{"text", "Draft"}, {"origin", "agent"}, {"context", {{"sender_agent_id", "primary"}}}, {"agent_task", {{"prompt", "x"}}}},
         true,
         {"From: Nova"}},
        {"no directory: names are not looked up",
         {{"text", "Draft"}, {"origin", "agent"}, {"assignee", "primary"}, {"context", {{"sender_agent_id", "primary"}}}},
         false,
         {}},
        {"no directory: only avatars whose entries carry names",
         {{"text", "Post"}, {"origin", "agent"}, {"run", {{"status", "running"}}},
          {"context", {{"avatars", Json::array({{{"id", "av_2"}, {"name", "Sol"}}, {{"id", "av_3"}}})}}}},
         false,
         {"For avatar: Sol"}},
    };
    for (const Case &c : cases) {
        // Parsed directly and not through card(), so that each row's document is complete as
        // written and no default field gets in.
        const Loop loop = Loop::fromFirestore("c", c.doc);
        EXPECT_EQ(ActivityContextInfo::tagsOf(loop, c.withDirectory ? dir.get() : nullptr), c.tags) << c.what;
    }
}
