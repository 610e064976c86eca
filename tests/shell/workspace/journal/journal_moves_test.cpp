/*
 * Checks how a journal's suggested moves are scheduled, laid out, sent and listed. The plain tests
 * call static helpers with a fixed "now" or width and compare exact results, so they need no
 * server or page. The fixture tests sign in, put one entry into a shared controller, unlock the
 * journal and drive a page against a fake server. Changes to a move appear on the page at once, go
 * out as a request, and then stay or are rolled back with the reply. The page tests also follow
 * locking, hiding, searching, row paging and a change of controller through what the page reports.
 */
#include <gtest/gtest.h>

#include "shell/workspace/journal/energy_block_layout.h"

#include <QLocale>
#include <QTimeZone>

#include "shell/workspace/journal/desktop_journal_page_state.h"
#include "shell/workspace/journal/move_when_sheet_state.h"
#include "features/home/home_controller.h"
#include "services/privacy/journal_privacy_service.h"
#include "shared/journal/move_when.h"
#include "passing_screen_lock.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;

namespace {

// A local time on a day of December 2026 unless month and year are given. 16 December, the usual
// "today" here, is a Wednesday, which the weekday names expected below depend on.
QDateTime local(int day, int hour, int minute, int second = 0, int month = 12, int year = 2026) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

QStringList labels(const QList<MoveWhenChoice> &choices) {
    QStringList out;
    for (const auto &c : choices) out << c.label;
    return out;
}

// A label that is not offered gives an invalid QDateTime, which equals none of the valid times
// expected, so a dropped preset fails the comparison.
QDateTime dueOf(const QList<MoveWhenChoice> &choices, const QString &label) {
    for (const auto &c : choices)
        if (c.label == label) return c.dueAt;
    return {};
}

// The presets in the order they are offered. Tests compare whole lists, so a changed order fails
// just as a lost label does.
const QStringList All{"In an hour", "Later today", "Tonight", "Tomorrow", "Next week"};

} // namespace

// The cases sit on both sides of each cut-off, so moving a limit by one minute breaks one of them.
TEST(MoveWhen, PresetsFollowTheTimeOfDay) {
    struct Case {
        QDateTime now;
        QStringList offered;
        QDateTime inAnHour;
    };
    // "Later today" is due at 18:00 and is offered at 16:59 but not at 17:00, so it needs more
    // than an hour's lead. "Tonight" is due at 21:00 and goes at 20:30, so it needs more than half
    // an hour. "In an hour" adds sixty minutes and rounds up to five: 14:07 gives 15:07, then
    // 15:10; 14:55 gives 15:55 and stays. Seconds count too: 14:58:30 gives 15:58:30, then 16:00.
    const Case cases[] = {
        {local(16, 16, 59), All, local(16, 18, 0)},
        {local(16, 17, 0), {"In an hour", "Tonight", "Tomorrow", "Next week"}, local(16, 18, 0)},
        {local(16, 20, 29), {"In an hour", "Tonight", "Tomorrow", "Next week"}, local(16, 21, 30)},
        {local(16, 20, 30), {"In an hour", "Tomorrow", "Next week"}, local(16, 21, 30)},
        {local(16, 14, 7), All, local(16, 15, 10)},
        {local(16, 14, 55), All, local(16, 15, 55)},
        {local(16, 14, 58, 30), All, local(16, 16, 0)},
        {local(31, 23, 50), {"In an hour", "Tomorrow", "Next week"}, QDateTime(QDate(2027, 1, 1), QTime(0, 50))},
    };
    for (const Case &c : cases) {
        const auto choices = MoveWhenSheet::choices(c.now);
        EXPECT_EQ(labels(choices), c.offered) << c.now.toString().toStdString();
        EXPECT_EQ(dueOf(choices, "In an hour"), c.inAnHour) << c.now.toString().toStdString();
    }
    // From the last day of the year both day presets must carry into January: "Tomorrow" is one
    // day on and "Next week" seven, each at 9:00 whatever the time now.
    const auto lastOfYear = MoveWhenSheet::choices(local(31, 10, 0));
    EXPECT_EQ(dueOf(lastOfYear, "Tomorrow"), QDateTime(QDate(2027, 1, 1), QTime(9, 0)));
    EXPECT_EQ(dueOf(lastOfYear, "Next week"), QDateTime(QDate(2027, 1, 7), QTime(9, 0)));
    EXPECT_EQ(dueOf(lastOfYear, "Later today"), local(31, 18, 0));
    EXPECT_EQ(dueOf(lastOfYear, "Tonight"), local(31, 21, 0));
}

// A hint counts only while its preset is offered; otherwise the choice moves on to a later one. At
// 20:45 "tonight" is gone, so "Tomorrow" is chosen; at 18:00 "later" falls to "Tonight". With no
// hint at 10:00 the choice is "Later today", not the first in the list.
TEST(MoveWhen, TheHintPicksTheFirstPreset) {
    struct Case {
        QDateTime now;
        std::optional<QString> hint;
        QString chosen;
    };
    const Case cases[] = {
        {local(16, 20, 45), "tonight", "Tomorrow"}, {local(16, 18, 0), "later", "Tonight"},
        {local(16, 23, 0), "now", "In an hour"},   {local(16, 10, 0), "now", "In an hour"},
        {local(16, 10, 0), std::nullopt, "Later today"}, {local(16, 10, 0), "tomorrow", "Tomorrow"},
        {local(16, 10, 0), "tonight", "Tonight"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MoveWhenSheet::firstChoice(c.hint, MoveWhenSheet::choices(c.now)), c.chosen)
            << c.hint.value_or("none").toStdString() << " at " << c.now.toString().toStdString();
}

TEST(MoveWhen, SummaryHandPicksAndTheRequestBody) {
    // The expected texts hold English day and month names, so the default locale is fixed rather
    // than taken from the machine. It is process-wide, which is why each test that reads such
    // texts sets it itself.
    QLocale::setDefault(QLocale::c());
    const QDateTime late = local(16, 23, 50);
    // An hour after 23:50 is 00:50 on the 17th. The wording goes by calendar date, so a time only
    // an hour away already reads "Tomorrow".
    EXPECT_EQ(MoveWhenSheet::describe({dueOf(MoveWhenSheet::choices(late), "In an hour")}, late), "Tomorrow, 12:50 am");
    EXPECT_EQ(MoveWhenSheet::describe({local(18, 9, 0)}, local(16, 10, 0)), "Fri 18 Dec, 9:00 am")
        << "the day after tomorrow reads with its date";
    EXPECT_EQ(MoveWhenSheet::describe({local(16, 21, 30)}, local(16, 10, 0)), "Today, 9:30 pm");

    // A pick counts as gone until it is more than a minute ahead: exactly 60 seconds is too close,
    // 61 seconds is enough.
    EXPECT_TRUE(MoveWhenSheet::gone({local(16, 10, 1)}, local(16, 10, 0)));
    EXPECT_FALSE(MoveWhenSheet::gone({local(16, 10, 1, 1)}, local(16, 10, 0)));

    // Today picked by hand: the next whole hour; from 23:00 that is midnight.
    EXPECT_EQ(MoveWhenSheet::withDate({local(17, 9, 0)}, QDate(2026, 12, 16), local(16, 14, 20)).dueAt, local(16, 15, 0));
    EXPECT_EQ(MoveWhenSheet::withDate({local(17, 9, 0)}, QDate(2026, 12, 16), local(16, 23, 10)).dueAt, local(17, 0, 0));
    EXPECT_EQ(MoveWhenSheet::withDate({local(17, 9, 0)}, QDate(2026, 12, 20), local(16, 14, 20)).dueAt, local(20, 9, 0))
        << "another day keeps the pick's time";
    EXPECT_EQ(MoveWhenSheet::withTime({local(20, 9, 0)}, 21, 35).dueAt, local(20, 21, 35));

    // Built in UTC so that the expected text is the same in any machine time zone. The body
    // carries milliseconds and a trailing Z.
    const MoveWhenPick utc{QDateTime(QDate(2026, 12, 16), QTime(17, 0), QTimeZone::utc())};
    EXPECT_EQ(utc.toBody().value("due_at").toString(), "2026-12-16T17:00:00.000Z");
    EXPECT_EQ(utc.toBody().value("has_time").toBool(), true);
}

TEST(MoveWhen, TheDialogKeepsItsPresetsWhileOpen) {
    QLocale::setDefault(QLocale::c());
    // The sheet reads the time from this clock, so the test can let time pass while the dialog
    // stays open. The manual clock is in force for the scope of this object.
    platform::ScopedManualClock clock(platform::Timestamp::fromDateTime(local(16, 16, 50)));
    MoveWhenSheetState sheet;
    sheet.open("Take a walk", "");
    // At 16:50 "Later today" is still 70 minutes off, so it is offered and preselected.
    EXPECT_EQ(sheet.chip(), "Later today");
    EXPECT_EQ(sheet.summary(), "Reminder: Today, 6:00 pm");
    EXPECT_EQ(sheet.dateLabel(), "Pick a date");

    // Choices worked out afresh at 18:00 would no longer hold "Later today". Selecting it still
    // works because the sheet kept its list, but its 18:00 is now, so the pick is reported as
    // gone.
    clock->setNow(platform::Timestamp::fromDateTime(local(16, 18, 0)));
    sheet.selectChip("Later today");
    EXPECT_TRUE(sheet.gone()) << "the presets are fixed when the dialog opens";
    EXPECT_EQ(sheet.summary(), "That time has passed. Pick a later one.");

    sheet.selectChip("Tomorrow");
    // A date picked by hand keeps the 9:00 of the "Tomorrow" preset and clears the chip, since the
    // pick no longer matches a preset.
    sheet.chooseDate(QDate(2026, 12, 20));
    EXPECT_EQ(sheet.chip(), "");
    EXPECT_EQ(sheet.dateLabel(), "Sun 20 Dec");
    EXPECT_EQ(sheet.timeLabel(), "9:00 am");
    sheet.chooseTime(19, 30);
    EXPECT_EQ(sheet.summary(), "Reminder: Sun 20 Dec, 7:30 pm");
    // The 20th and 19:30 chosen by hand must not leak into the preset, which goes back to the 17th
    // at 9:00.
    sheet.selectChip("Tomorrow");
    EXPECT_EQ(sheet.pick().dueAt, local(17, 9, 0)) << "a preset again restores its own time";
}

// The strip's cards are laid out inside it: 250 wide while all fit, else the cards seen at once
// fill the strip exactly (down to 200 wide), so no card is cut at the pane's edge.
TEST(JournalMoves, MoveCardsFitTheStripWhole) {
    // When the cards do not all fit at 250, the number seen is how many 200-wide cards and their
    // 10-wide gaps fit, and the width is the rest shared out and rounded down. For 700 and four
    // cards, 710 / 210 gives 3, and (700 - 20) / 3 gives 226. For 520, 530 / 210 gives 2, and (520
    // - 10) / 2 gives 255.
    const struct {
        double strip;
        int count;
        double card;
        int wholeSeen;
    } cases[] = {
        {780, 3, 250, 3},  // 3 × 250 + 2 × 10 = 770: every card at its width
        {700, 3, 226, 3},  // 1920 × 1080's column: three at 226 instead of the third cut
        {700, 4, 226, 3},
        {520, 4, 255, 2},  // two whole cards a little wider; three would be under 200
        {640, 4, 206, 3},
        {230, 2, 230, 1},  // narrower than one card: one, the strip's width
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.strip);
        const double w = EnergyBlockLayout::moveCardWidth(c.strip, c.count);
        EXPECT_EQ(w, c.card);
        const double pitch = w + EnergyBlockLayout::MoveCardSpacing;
        // One gap is added to the strip because the last card has none after it: 710 / 236 gives 3
        // whole cards.
        EXPECT_EQ(int((c.strip + EnergyBlockLayout::MoveCardSpacing) / pitch), c.wholeSeen);
        // What is left at the edge is less than a gap and a pixel a card: no card shows in part.
        EXPECT_LT(c.strip - (c.wholeSeen * w + (c.wholeSeen - 1) * EnergyBlockLayout::MoveCardSpacing), pitch - w + c.wholeSeen);
    }
}

// The text stays empty until at least one move is done, so an untouched or empty strip shows no
// count.
TEST(JournalMoves, TheStripHeaderCountsTheDoneMoves) {
    const QVariantMap open{{"done", false}}, done{{"done", true}};
    EXPECT_EQ(EnergyBlockLayout::movesDoneText({open, open}), "");
    EXPECT_EQ(EnergyBlockLayout::movesDoneText({done, open, open}), "1 of 3 done");
    EXPECT_EQ(EnergyBlockLayout::movesDoneText({done, done}), "2 of 2 done");
    EXPECT_EQ(EnergyBlockLayout::movesDoneText({}), "");
}

TEST(JournalMoves, CardsNameTheirKindAndRefusalsTheirReason) {
    EXPECT_EQ(DesktopJournalPageState::moveIcon("ship"), "rocket_launch");
    EXPECT_EQ(DesktopJournalPageState::moveIcon("reflect"), "self_improvement");
    EXPECT_EQ(DesktopJournalPageState::moveIcon("rest"), "bedtime");
    EXPECT_EQ(DesktopJournalPageState::moveIcon("sleep"), "bolt");

    // A refusal's own words are shown only when the reply is JSON whose detail is a string with
    // something left after trimming. Blank text, a number or an HTML error page gives this
    // standard sentence.
    const QString standard = "Could not add it to your list. Try again.";
    EXPECT_EQ(DesktopJournalPageState::serverReason(R"({"detail": "  "})"), standard);
    EXPECT_EQ(DesktopJournalPageState::serverReason(R"({"detail": "  Your list is full. "})"), "Your list is full.");
    EXPECT_EQ(DesktopJournalPageState::serverReason(R"({"detail": 3})"), standard);
    EXPECT_EQ(DesktopJournalPageState::serverReason("<html>"), standard);
}

// Each test starts signed in and unlocked, with one entry, e1, holding two moves. The page is made
// by the test itself, so a test can change the journal or lock it before the page first reads it.
class JournalMovesOnThePage : public SignedInCloudTest {
protected:
    JournalMovesOnThePage() {
        signIn("u1");
        home = platform::Registry::instance().put(std::make_shared<HomeController>());
        settle();  // its first load of the (empty) journal ends before the entry goes in
        // The controller and the fixture share this object, so tests can read what the page wrote
        // into the entry, or edit it in place.
        entry = std::make_shared<Analysis>(Analysis::fromJson(Json{
            {"id", "e1"},
            {"date", "2026-12-16T08:00:00.000Z"},
            {"title", "A quiet start"},
            {"entry", "Tea at dawn"},
            {"next_moves",
             {{{"id", "m1"}, {"text", "Walk"}, {"kind", "body"}, {"status", "open"}},
              {{"id", "m2"}, {"text", "Call Sam"}, {"kind", "connect"}, {"when", "tonight"}}}}}));
        home->insertEntry(entry);
        // A journal opens locked; the screen lock lets the person in.
        runTask(JournalPrivacyService::to().unlockForReading());
    }
    // Members are constructed before the constructor's body runs, so this lock already exists when
    // unlockForReading is called there.
    test::PassingScreenLock screenLock;
    // Reads the move afresh from what the page shows at each call. An index out of range gives an
    // empty map, whose flags all read false.
    QVariantMap move(const DesktopJournalPageState &page, int i) const {
        return page.shown().value("moves").toList().value(i).toMap();
    }

    std::shared_ptr<HomeController> home;
    std::shared_ptr<Analysis> entry;
};

TEST_F(JournalMovesOnThePage, AddingToTheListShowsAtOnceAndIsUndoneWhenRefused) {
    DesktopJournalPageState page;
    ASSERT_EQ(page.shown().value("id").toString(), "e1");
    EXPECT_EQ(move(page, 1).value("when").toString(), "tonight");

    // The refusal is set up before the press, because the request goes out as soon as the move is
    // added.
    server.on("POST", "/journal/move/e1/list").replyJson(409, Json{{"detail", "Already on your list."}});
    QStringList toasts;
    QObject::connect(&page, &DesktopJournalPageState::toast, [&](const QString &m) { toasts << m; });
    const QVariantMap pick{{"due_at", "2026-12-16T21:00:00.000Z"}, {"has_time", true}};
    page.addMoveToList("m2", pick);
    EXPECT_TRUE(move(page, 1).value("listed").toBool()) << "shown at once";
    EXPECT_TRUE(move(page, 1).value("busy").toBool());
    // The first request is still open here, and the count of one checked below shows that this
    // press sent nothing.
    page.addMoveToList("m2", pick);  // busy: a second press does nothing
    ASSERT_TRUE(waitUntil([&] { return !move(page, 1).value("busy").toBool(); }));
    ASSERT_EQ(server.requestsTo("POST", "/journal/move/e1/list").size(), 1);
    const Json sent = server.requestsTo("POST", "/journal/move/e1/list").first().json();
    EXPECT_EQ(sent, (Json{{"move_id", "m2"}, {"due_at", "2026-12-16T21:00:00.000Z"}, {"has_time", true}}));
    EXPECT_FALSE(move(page, 1).value("listed").toBool()) << "a refusal puts it back";
    // The page and the stored entry are separate checks: a flag put back only on the page would
    // leave the entry wrongly marked as listed.
    EXPECT_FALSE(entry->nextMoves->at(1).listed) << "so no later save stores it";
    EXPECT_FALSE(move(page, 1).value("busy").toBool());
    EXPECT_EQ(toasts, QStringList{"Already on your list."}) << "the refusal's own words";

    // The same route now accepts, which also shows that a refused move can be tried again.
    server.on("POST", "/journal/move/e1/list").replyJson(200, Json::object());
    page.addMoveToList("m2", pick);
    ASSERT_TRUE(waitUntil([&] { return !move(page, 1).value("busy").toBool(); }));
    EXPECT_TRUE(move(page, 1).value("listed").toBool());
    EXPECT_TRUE(entry->nextMoves->at(1).listed);
    EXPECT_EQ(toasts.size(), 1) << "no toast on success";
}

TEST_F(JournalMovesOnThePage, ARefusedToggleIsPutBack) {
    DesktopJournalPageState page;
    server.on("POST", "/journal/move/e1").reply(500);
    // The mark shows before the reply, as the next line checks, and the 500 must then take it back
    // both on the page and in the entry's single status.
    page.toggleMove("m1");
    EXPECT_TRUE(move(page, 0).value("done").toBool());
    ASSERT_TRUE(waitUntil([&] { return !move(page, 0).value("busy").toBool(); }));
    EXPECT_FALSE(move(page, 0).value("done").toBool());
    // An unset status counts as open here, so the rollback may leave the field empty or set it to
    // "open".
    EXPECT_EQ(entry->nextMoveStatus.value_or("open"), "open");

    server.on("POST", "/journal/move/e1").replyJson(200, Json::object());
    page.toggleMove("m1");
    ASSERT_TRUE(waitUntil([&] { return !move(page, 0).value("busy").toBool(); }));
    EXPECT_TRUE(move(page, 0).value("done").toBool());
    EXPECT_EQ(entry->nextMoveStatus, "done") << "the first move mirrors into the single-move status";
    // The refused request was recorded on this route as well, so the last one is read.
    EXPECT_EQ(server.requestsTo("POST", "/journal/move/e1").last().json()["source"], "desktop");
}

TEST_F(JournalMovesOnThePage, TheRightSideSaysLockedOnlyWithEntriesAndNamesANoMatchSearch) {
    DesktopJournalPageState page;
    EXPECT_EQ(page.pane(), "entry");
    // The journal stays unlocked and e1 is still there, so the empty pane comes from the search
    // alone and its title must say so.
    page.setQuery("nothing like this");
    EXPECT_EQ(page.pane(), "empty");
    EXPECT_EQ(page.emptyTitle(), "No matching entries") << "entries exist; the search found none";
    page.setQuery("");
    EXPECT_EQ(page.footerText(), "That’s everything — 1 entry");

    JournalPrivacyService::to().lockNow();
    EXPECT_EQ(page.pane(), "locked");
    // The journal is still locked at this point; with its only entry removed, "empty" has to win
    // over "locked".
    home->removeEntries("e1");
    EXPECT_EQ(page.pane(), "empty") << "a person with nothing written is not met by a lock";
    EXPECT_EQ(page.emptyTitle(), "No entries yet");
    EXPECT_EQ(page.footerText(), "That’s everything — 0 entries");
}

TEST_F(JournalMovesOnThePage, AfterSignOutAndSignInThePageShowsTheNewJournal) {
    // This one page lives through the sign-out and the new sign-in, so it must let go of the old
    // controller and follow the new one by itself.
    DesktopJournalPageState page;
    ASSERT_EQ(page.rowCount(), 1);
    signOut();
    platform::Registry::instance().remove<HomeController>({}, true);
    // The fixture holds a reference of its own; without dropping it the old controller would live
    // on after leaving the registry.
    home.reset();
    settle();
    EXPECT_EQ(page.rowCount(), 0) << "nothing of the person who left";

    // As at start-up: the controller is made when first asked for.
    platform::Registry::instance().lazyPut<HomeController>([] { return std::make_shared<HomeController>(); });
    signIn("u1");
    settle();
    // Takes the registered controller rather than making a second one, so the entry inserted below
    // reaches the one the page listens to.
    home = platform::Registry::instance().find<HomeController>();
    settle();
    home->insertEntry(std::make_shared<Analysis>(Analysis::fromJson(Json{{"id", "e9"}, {"date", "2026-12-17T08:00:00.000Z"}, {"title", "Back"}})));
    settle();
    ASSERT_EQ(page.rowCount(), 1) << "the new controller's entries, without a restart";
    EXPECT_EQ(page.rowModel().at(0).title, "Back");
}

TEST_F(JournalMovesOnThePage, LockedRowsAreVeiledAndHidingLeavesTheListWithAnUndo) {
    auto older = std::make_shared<Analysis>(Analysis::fromJson(Json{
        {"id", "e0"}, {"date", "2026-12-15T08:00:00.000Z"}, {"title", "Earlier"}, {"entry", "A walk"}}));
    // Inserting puts an entry in front whatever its date, so row 0 is e0 although it is a day
    // older than e1.
    home->insertEntry(older);
    JournalPrivacyService &privacy = JournalPrivacyService::to();
    privacy.lockNow();
    DesktopJournalPageState page;
    QList<std::pair<QString, QString>> toasts;
    // The signal carries a message and the id an undo needs; the other test that listens takes
    // only the message.
    QObject::connect(&page, &DesktopJournalPageState::toast, [&](const QString &m, const QString &undo) { toasts.append({m, undo}); });
    const auto row = [&](int i) { return page.rowModel().at(i); };

    ASSERT_TRUE(page.locked());
    EXPECT_TRUE(page.shown().isEmpty()) << "nothing is read while locked";
    EXPECT_TRUE(row(0).obscured && row(1).obscured);
    EXPECT_EQ(row(0).title, "Earlier") << "titles stay";

    // Unlocking ends later than this call, so the test waits for the entry to be shown before it
    // checks that the veil is gone.
    page.select("e0");
    ASSERT_TRUE(waitUntil([&] { return page.shown().value("id") == "e0"; })) << "picking a row unlocks, then shows it";
    EXPECT_FALSE(row(0).obscured);

    page.toggleHidden("e0");
    ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts.last(), std::make_pair(QString("Entry hidden"), QString("e0")));
    EXPECT_EQ(page.rowCount(), 1);
    EXPECT_EQ(page.shown().value("id"), "e1") << "the newest visible entry is shown instead";

    page.undoHide("e0");
    EXPECT_EQ(page.rowCount(), 2);
    EXPECT_FALSE(privacy.isEntryHidden(QString("e0")));

    // Hidden through the service this time, then revealed: the row comes back but is marked
    // hidden, which makes the next toggle show the entry again instead of hiding it.
    ASSERT_TRUE(runTask(privacy.setEntryHidden("e0", true)));
    ASSERT_TRUE(runTask(privacy.setRevealHidden(true)));
    ASSERT_EQ(page.rowCount(), 2);
    EXPECT_TRUE(row(0).hidden);
    page.toggleHidden("e0");
    // The earlier "Entry hidden" toast is still in the list, so last() has a value from the start
    // and the wait ends only on the new message.
    ASSERT_TRUE(waitUntil([&] { return toasts.last().first == "Entry visible again"; }));
    // Locking also ends the reveal, so hidden entries do not reappear in the list at the next
    // unlock.
    privacy.lockNow();
    EXPECT_TRUE(page.locked());
    EXPECT_FALSE(privacy.revealHidden());
}

TEST_F(JournalMovesOnThePage, ALongJournalMakesItsRowsAsTheListNearsItsEnd) {
    // 150 entries in front of e1: the list reads n149 … n0, e1.
    for (int i = 0; i < 150; ++i)
        home->insertEntry(std::make_shared<Analysis>(Analysis::fromJson(Json{
            {"id", "n" + std::to_string(i)}, {"date", "2026-12-15T08:00:00.000Z"}, {"title", i % 2 ? "A walk" : "Tea"}})));
    DesktopJournalPageState page;
    const auto ids = [&] {
        QStringList out;
        for (int i = 0; i < page.rowCount(); ++i) out << page.rowModel().at(i).id;
        return out;
    };
    // The counts below need FirstRows to be at most 75, so that two batches fit into 151 entries,
    // and at least 51 if a third batch of that size is to reach the end.
    const int first = DesktopJournalPageState::FirstRows;
    ASSERT_EQ(page.rowCount(), first);
    EXPECT_EQ(ids().first(), "n149");
    EXPECT_EQ(page.footerText(), "That’s everything — 151 entries") << "the footer counts the list, not the rows made";
    EXPECT_EQ(page.subtitle(), "151 entries");

    page.scrolled(1000, 5000);
    EXPECT_EQ(page.rowCount(), first) << "far from the end nothing more is made";
    page.scrolled(4800, 5000);
    ASSERT_EQ(page.rowCount(), 2 * first);
    // Row k holds n(149 - k), so the last row of the first batch is n(150 - first) and the next is
    // n(149 - first). Reading across the join shows that no entry is skipped or repeated.
    EXPECT_EQ(ids().mid(first - 1, 2), (QStringList{QString("n%1").arg(150 - first), QString("n%1").arg(149 - first)}))
        << "the next rows follow on in the list's order";
    page.scrolled(4800, 5000);
    ASSERT_EQ(page.rowCount(), 151);
    EXPECT_EQ(ids().last(), "e1");
    // With all 151 rows made, another scroll to the end must add nothing.
    page.scrolled(4800, 5000);
    EXPECT_EQ(page.rowCount(), 151);

    // The fixture's e1 has a move called "Walk" but is not among the 75 matches: the text of moves
    // is not searched.
    page.setQuery("walk");
    EXPECT_EQ(page.rowCount(), first) << "a search shows its own first page";
    EXPECT_EQ(page.footerText(), "That’s everything — 75 entries");
    EXPECT_EQ(page.subtitle(), "75 of 151 entries");
    // n1 is the last of the 75 matches, since they run n149, n147 down to n1.
    page.select("n1");
    EXPECT_EQ(page.shown().value("id"), "n1") << "an entry beyond the rows made can still be shown";
}

TEST_F(JournalMovesOnThePage, AShownSearchFollowsEntriesEditedAddedAndRemoved) {
    const auto made = [](const char *id, const char *date, const char *title, const char *text) {
        return std::make_shared<Analysis>(Analysis::fromJson(Json{{"id", id}, {"date", date}, {"title", title}, {"entry", text}}));
    };
    auto toast = made("e3", "2026-12-14T08:00:00.000Z", "Toast", "tea and toast");
    auto rain = made("e2", "2026-12-15T08:00:00.000Z", "Rain", "A walk in the rain");
    home->insertEntry(toast);
    home->insertEntry(rain);  // the list reads e2, e3, e1
    DesktopJournalPageState page;
    const auto ids = [&] {
        QStringList out;
        for (int i = 0; i < page.rowCount(); ++i) out << page.rowModel().at(i).id;
        return out;
    };
    // Spaces around the words and their case do not matter: e3 matches by "tea and toast" and e1
    // by "Tea at dawn".
    page.setQuery(" Tea ");
    EXPECT_EQ(ids(), (QStringList{"e3", "e1"}));
    EXPECT_EQ(page.subtitle(), "2 of 3 entries");
    page.select("e1");
    ASSERT_TRUE(waitUntil([&] { return page.shown().value("id") == "e1"; }));

    // Edited in place: one now holds the words, the shown one no longer does.
    rain->entry = "tea in the rain";
    entry->entry = "Coffee at dawn";
    // The edits above went straight into the shared entries, so this call is what tells the page
    // to look at them again.
    home->update();
    EXPECT_EQ(ids(), (QStringList{"e2", "e3"}));
    EXPECT_EQ(page.subtitle(), "2 of 3 entries");
    EXPECT_EQ(page.shown().value("id"), "e2") << "the picked entry left the list: the first match is shown";

    home->removeEntries("e3");
    EXPECT_EQ(ids(), QStringList{"e2"});
    EXPECT_EQ(page.subtitle(), "1 of 2 entries");
    EXPECT_EQ(page.footerText(), "That’s everything — 1 entry");
    // The text is empty, so this entry can only be found by its title.
    home->insertEntry(made("e4", "2026-12-17T08:00:00.000Z", "Green tea", ""));
    EXPECT_EQ(ids(), (QStringList{"e4", "e2"})) << "a new entry in front is found in its place";

    // Shorter than the index's runs of three, and words found nowhere.
    struct Case {
        const char *query;
        QStringList ids;
        const char *subtitle;
    };
    // "t" and "ra" are too short for a run of three and must still be found. "a w" stood in e2's
    // first text, "A walk in the rain", so finding nothing shows that the words replaced by the
    // edit are no longer matched.
    for (const Case &c : {Case{"t", {"e4", "e2", "e1"}, "3 of 3 entries"}, Case{"ra", {"e2"}, "1 of 3 entries"},
                          Case{"a w", {}, "0 of 3 entries"}, Case{"rain", {"e2"}, "1 of 3 entries"}, Case{"zq", {}, "0 of 3 entries"}}) {
        page.setQuery(c.query);
        EXPECT_EQ(ids(), c.ids) << c.query;
        EXPECT_EQ(page.subtitle(), c.subtitle) << c.query;
    }
}

TEST_F(JournalMovesOnThePage, ASearchLeavesHiddenEntriesOutAndListsARepeatedIdOnce) {
    const auto made = [](const char *id, const char *title) {
        return std::make_shared<Analysis>(Analysis::fromJson(Json{{"id", id}, {"date", "2026-12-17T08:00:00.000Z"}, {"title", title}}));
    };
    home->insertEntry(made("e5", "Tea, hidden"));
    JournalPrivacyService &privacy = JournalPrivacyService::to();
    ASSERT_TRUE(runTask(privacy.setEntryHidden("e5", true)));
    DesktopJournalPageState page;
    page.setQuery("tea");
    ASSERT_EQ(page.rowCount(), 1);
    EXPECT_EQ(page.rowModel().at(0).id, "e1");
    EXPECT_EQ(page.subtitle(), "1 of 1 entry") << "a hidden entry is neither found nor counted";
    // The page is already open with its search, so the hidden entry must join the matches without
    // the query being set again.
    ASSERT_TRUE(runTask(privacy.setRevealHidden(true)));
    ASSERT_EQ(page.rowCount(), 2);
    EXPECT_TRUE(page.rowModel().at(0).hidden);
    EXPECT_EQ(page.subtitle(), "2 of 2 entries");
    ASSERT_TRUE(runTask(privacy.setRevealHidden(false)));

    // A second entry with e1's id (a stale copy): one row, and the header and the footer agree.
    home->insertEntry(made("e1", "More tea"));
    ASSERT_EQ(page.rowCount(), 1);
    EXPECT_EQ(page.rowModel().at(0).title, "More tea");
    EXPECT_EQ(page.footerText(), "That’s everything — 1 entry");
    EXPECT_EQ(page.subtitle(), "1 of 1 entry");
    page.setQuery("");
    EXPECT_EQ(page.subtitle(), "1 entry");
}

// Side by side while the analysis column keeps its room beside a 300-wide wave; stacked below that.
TEST(JournalMoves, TheEnergyBlockStacksWhenTheAnalysisWouldBeSqueezed) {
    struct Case {
        double width;
        bool stacked;
        // Side by side, a gap of 24 lies between the columns: 414 + 24 + 462 = 900. At 564 the
        // wave is at 300 and the analysis at 240, which with the gap use the width exactly, so 563
        // stacks and each part gets the full width.
        double energyWidth, rightWidth;
    } cases[] = {
        {900, false, 414, 462},
        {564, false, 300, 240},
        {563, true, 563, 563},
        {280, true, 280, 280},
    };
    for (const Case &c : cases) {
        const EnergyBlockLayout::Sizes s = EnergyBlockLayout::sizes(c.width, 7, true, 60, true);
        EXPECT_EQ(s.stacked, c.stacked) << c.width;
        EXPECT_DOUBLE_EQ(s.energyWidth, c.energyWidth) << c.width;
        EXPECT_DOUBLE_EQ(s.rightWidth, c.rightWidth) << c.width;
        if (c.stacked) EXPECT_DOUBLE_EQ(s.stripHeight, 205) << "under the wave the strip keeps its own height";
    }
    // The same 280 stacks in the table above; here, without energy, there is no wave to put on
    // top.
    EXPECT_FALSE(EnergyBlockLayout::sizes(280, 0, true, 60, false).stacked) << "no energy, nothing to stack";
}
