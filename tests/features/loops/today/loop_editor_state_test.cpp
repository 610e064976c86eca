/*
 * Tests the loop editor from its date rules up to its sheet on screen. The static rules are called
 * directly, and the field tests start an editor under a fixed clock, change it and read back the
 * labels. The save tests go through a real controller and a local server into an embedded store,
 * then read the stored document. An editor needs start before its fields are used, and a save ends
 * either with closeRequested or with an error text. The last tests load QML pages and measure
 * where the items lie.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include "gallery.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "run_task.h"

#include "cloud_admin.h"
#include "server/server_fixture.h"

#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "common/app_fonts.h"
#include "features/loops/board/assignee_directory.h"
#include "features/loops/board/loops_controller.h"
#include "services/loops/model/loop.h"
#include "features/loops/today/loop_editor_state.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"

using namespace qh;
using platform::Timestamp;
using platform::cloud::CloudMap;

namespace {

// Built from local date and time, as the expected values are, so the tests do not depend on the
// computer's time zone.
Timestamp localTime(int y, int mo, int d, int h, int mi) { return Timestamp::fromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi))); }

LoopPtr editorCard(const QString &id, Json doc) {
    if (!doc.contains("text")) doc["text"] = "Water the plants";
    return std::make_shared<const Loop>(Loop::fromFirestore(id, doc));
}

// Returns a list rather than one label, so that two chips selected at once would fail the
// comparison.
QStringList quickLabelsChosen(const LoopEditorState &e) {
    QStringList out;
    for (const QVariant &v : e.quickTimes())
        if (v.toMap().value("selected").toBool()) out << v.toMap().value("label").toString();
    return out;
}

} // namespace

TEST(LoopEditorQuickTimes, LaterTodayMovesOnFromFiveAndCrossesMidnight) {
    struct Case {
        int hour, minute;
        QDateTime later;
    };
    const QDate day(2026, 6, 3);
    // Before five the answer is a fixed 18:00. From then on it is two hours after the current hour
    // with the minutes dropped: 17:30 gives 19:00, 22:05 gives 00:00 and 23:10 gives 01:00, the
    // last two on the next day.
    const QList<Case> cases = {
        {10, 0, QDateTime(day, QTime(18, 0))},
        {17, 30, QDateTime(day, QTime(19, 0))},
        {22, 5, QDateTime(day.addDays(1), QTime(0, 0))},
        {23, 10, QDateTime(day.addDays(1), QTime(1, 0))},
    };
    for (const Case &c : cases) {
        const auto quick = LoopEditorState::quickTimesAt(QDateTime(day, QTime(c.hour, c.minute)));
        // Must stop the test on failure, because the lines after it index into the list.
        ASSERT_EQ(quick.size(), 5);
        EXPECT_EQ(quick[0].at, c.later) << c.hour << ":" << c.minute;
    }
    // The positions matter as well as the times, since pickQuick takes them as its argument: 1 is
    // tonight, 2 tomorrow, 3 a week ahead and 4 no date.
    const auto quick = LoopEditorState::quickTimesAt(QDateTime(day, QTime(10, 0)));
    EXPECT_EQ(quick[1].at, QDateTime(day, QTime(21, 0)));
    EXPECT_EQ(quick[2].at, QDateTime(day.addDays(1), QTime(9, 0)));
    EXPECT_EQ(quick[3].at, QDateTime(day.addDays(7), QTime(9, 0)));
    EXPECT_EQ(quick[4].label, "No date");
    EXPECT_FALSE(quick[4].at);
}

class LoopEditorFields : public ::testing::Test {
protected:
    // Declared before the editor, so the fixed time already holds when the editor is built and
    // lasts until it is gone.
    platform::ScopedManualClock clock{localTime(2026, 6, 3, 10, 0)};  // a Wednesday
    LoopEditorState editor;
    // A fatal failure here keeps the test body from running on an editor that never started.
    void SetUp() override { ASSERT_TRUE(editor.start(nullptr)); }
};

TEST_F(LoopEditorFields, ANewCardStartsEmptyAndChipsFollowTheDueTime) {
    EXPECT_FALSE(editor.isEdit());
    EXPECT_EQ(editor.kind(), "reflect");
    EXPECT_EQ(editor.repeatFreq(), "none");
    EXPECT_EQ(quickLabelsChosen(editor), QStringList{"No date"});
    EXPECT_EQ(editor.dateLabel(), "Pick a date");
    EXPECT_EQ(editor.timeLabel(), "Add a time");
    EXPECT_EQ(editor.primaryLabel(), "Add");

    // Picking a quick time sets the due time and marks it as having a time of day. Picking "No
    // date" takes both away again.
    editor.pickQuick(2);
    EXPECT_EQ(quickLabelsChosen(editor), QStringList{"Tomorrow"});
    EXPECT_TRUE(editor.hasTime());
    EXPECT_EQ(editor.timeLabel(), "9:00 AM");
    editor.pickQuick(4);
    EXPECT_FALSE(editor.hasDue());
    EXPECT_FALSE(editor.hasTime());
}

TEST_F(LoopEditorFields, RepeatChoicesSetATimeOnlyWhenThereIsNone) {
    editor.pickRepeat("weekly");
    EXPECT_EQ(editor.due(), QDateTime(QDate(2026, 6, 4), QTime(9, 0))) << "at 10:00, today's 09:00 has gone: tomorrow's";
    EXPECT_TRUE(editor.hasTime());
    EXPECT_EQ(editor.weekdays(), QList<int>{3}) << "the due day's weekday, Monday 0";
    // Starting from {3}, adding 0 gives {0, 3}, toggling 3 again removes it, and adding 5 leaves
    // {0, 5}.
    editor.toggleWeekday(0);
    editor.toggleWeekday(3);
    editor.toggleWeekday(5);
    EXPECT_EQ(editor.weekdays(), (QList<int>{0, 5}));

    // The due time is now 21:00 today, so the next repeat choice finds one already there and must
    // not move it to nine o'clock.
    editor.pickQuick(1);  // tonight
    editor.pickRepeat("daily");
    EXPECT_EQ(editor.due(), QDateTime(QDate(2026, 6, 3), QTime(21, 0))) << "daily keeps an existing time";
    EXPECT_EQ(editor.weekdays(), (QList<int>{0, 5})) << "the weekdays stay for another frequency";
    editor.pickQuick(4);
    EXPECT_EQ(editor.repeatFreq(), "daily") << "No date leaves the frequency";
    EXPECT_FALSE(editor.hasDue());
}

// Nine o'clock sharp already counts as gone: at 08:00 on the 3rd a daily card runs that day, at
// 09:00 the next. "weekdays" also skips the weekend, so Friday the 5th at 10:00 and Saturday the
// 6th at 08:00 both lead to Monday the 8th.
TEST(LoopEditorRepeat, TheFirstRunIsTheNextNineOClock) {
    const struct {
        int day, hour;  // June 2026: the 3rd a Wednesday, the 6th a Saturday
        const char *freq;
        QDate expected;
    } cases[] = {
        {3, 8, "daily", QDate(2026, 6, 3)},    {3, 9, "daily", QDate(2026, 6, 4)},
        {3, 10, "monthly", QDate(2026, 6, 4)}, {5, 10, "weekdays", QDate(2026, 6, 8)},
        {6, 8, "weekdays", QDate(2026, 6, 8)},
    };
    for (const auto &c : cases) {
        // Clock and editor are made anew for each row, the clock first, so no due time from the
        // row before can be kept by pickRepeat.
        platform::ScopedManualClock clock{localTime(2026, 6, c.day, c.hour, 0)};
        LoopEditorState editor;
        ASSERT_TRUE(editor.start(nullptr));
        editor.pickRepeat(c.freq);
        EXPECT_EQ(editor.due(), QDateTime(c.expected, QTime(9, 0))) << c.freq << " on the " << c.day << " at " << c.hour;
    }
}

TEST_F(LoopEditorFields, DateAndTimePickers) {
    // With nothing due, the pickers propose today and nine o'clock without setting a due time.
    EXPECT_EQ(editor.pickerDate(), QDate(2026, 6, 3));
    EXPECT_EQ(editor.pickerHour(), 9);
    editor.pickDate(QDate(2026, 7, 14));
    // The due value needs some time, so it holds 09:00, but hasTime stays false and the label goes
    // on offering to add one. Code that shows a time has to ask hasTime, not look at the due
    // value.
    EXPECT_EQ(editor.due(), QDateTime(QDate(2026, 7, 14), QTime(9, 0)));
    EXPECT_FALSE(editor.hasTime());
    EXPECT_EQ(editor.timeLabel(), "Add a time") << "a date alone has no time of day";
    EXPECT_EQ(editor.dateLabel(), QLocale().toString(QDate(2026, 7, 14), "ddd d MMM yyyy"));

    editor.pickTime(16, 5);
    EXPECT_EQ(editor.due(), QDateTime(QDate(2026, 7, 14), QTime(16, 5)));
    EXPECT_EQ(editor.timeLabel(), "4:05 PM");
    editor.pickDate(QDate(2026, 7, 20));
    EXPECT_EQ(editor.due(), QDateTime(QDate(2026, 7, 20), QTime(16, 5))) << "a new date keeps the time of day";
    EXPECT_EQ(editor.pickerHour(), 16);
}

TEST_F(LoopEditorFields, LongTitlesAndDetailsAreRefusedWithTheirCounts) {
    int closed = 0;
    // Counts the requests to close across all the saves in this test; none of them may close the
    // editor.
    QObject::connect(&editor, &LoopEditorState::closeRequested, [&closed] { ++closed; });
    editor.setText("    ");
    editor.save();
    EXPECT_TRUE(editor.error().isEmpty()) << "a blank title does nothing";
    EXPECT_FALSE(editor.saving());

    // The limit applies to the trimmed title: this text has 285 characters with its spaces, and
    // the message says 281.
    editor.setText("  " + QString(281, 'a') + "  ");
    editor.save();
    EXPECT_EQ(editor.error(), "Titles hold up to 280 characters (281 now) — keep a short title and put the rest in the detail.");
    EXPECT_FALSE(editor.saving());

    // Exactly 280 characters pass, so the next save gets beyond the title and is refused for the
    // detail instead.
    editor.setText(QString(280, 'a'));
    editor.setNote(QString(2001, 'b'));
    editor.save();
    EXPECT_EQ(editor.error(), "The detail holds up to 2,000 characters (2001 now).");
    EXPECT_FALSE(editor.saving());
    EXPECT_EQ(closed, 0);
}

TEST(LoopEditorOpening, CardsMadeFromARequestAreNeverEdited) {
    LoopEditorState editor;
    // A refused start leaves the editor out of edit mode, and the same object can then be started
    // with an ordinary card.
    EXPECT_FALSE(editor.start(editorCard("ar_evt1", {{"source_ref", "gate:evt1"}})));
    EXPECT_FALSE(editor.isEdit());
    EXPECT_TRUE(editor.start(editorCard("c1", {})));
    EXPECT_TRUE(editor.isEdit());
    EXPECT_EQ(editor.primaryLabel(), "Save");
}

TEST(LoopEditorOpening, AnExistingCardFillsEveryField) {
    platform::ScopedManualClock clock{localTime(2026, 6, 3, 10, 0)};
    LoopEditorState editor;
    // Weekday 4 is a Friday when Monday is 0, which fits the due date, 5 June 2026. The assignee
    // is an id no directory here knows, and it must come through unchanged.
    ASSERT_TRUE(editor.start(editorCard("c1", {{"text", "Swim"},
                                         {"note", "50 lengths"},
                                         {"kind", "body"},
                                         {"due_at", "2026-06-05T07:30:00Z"},
                                         {"has_time", true},
                                         {"repeat", {{"freq", "weekly"}, {"weekdays", {4}}}},
                                         {"assignee", "someone_gone"},
                                         {"state", "proposed"},
                                         {"origin", "journal"},
                                         {"context", {{"avatars", {{{"id", "av1"}}}}}}})));
    EXPECT_EQ(editor.text(), "Swim");
    EXPECT_EQ(editor.note(), "50 lengths");
    EXPECT_EQ(editor.kind(), "body");
    // Compared in UTC, as the stored text is, so the result does not change with the local time
    // zone.
    EXPECT_EQ(editor.due()->toUTC(), QDateTime(QDate(2026, 6, 5), QTime(7, 30), Qt::UTC));
    EXPECT_EQ(editor.repeatFreq(), "weekly");
    EXPECT_EQ(editor.weekdays(), QList<int>{4});
    EXPECT_EQ(editor.assigneeValue(), "someone_gone");
    EXPECT_EQ(editor.avatarIds(), QStringList{"av1"});
    EXPECT_EQ(editor.provenance(), "Suggested by your companion, from your journal");
}

TEST(LoopEditorRules, StatusBannerOfARun) {
    struct Case {
        const char *name;
        Json run;
        QString line, tone;
    };
    // A run that asks or fails shows its own words, and a failure without any gets a fixed line. A
    // completed run has neither line nor tone, so no banner is left behind.
    const QList<Case> cases = {
        {"asks", {{"status", "needs_input"}, {"needs_kind", "question"}, {"needs", "Which venue?"}}, "Which venue?", "user"},
        {"failed", {{"status", "failed"}, {"error", "The model was unreachable"}}, "The model was unreachable", "failed"},
        {"failed, no words", {{"status", "failed"}}, "This run failed", "failed"},
        {"running", {{"status", "running"}}, "Working on this now", "working"},
        {"queued", {{"status", "queued"}}, "Queued — it runs on your desktop", "working"},
        {"done", {{"status", "completed"}}, "", ""},
    };
    for (const Case &c : cases) {
        const LoopEditorState::Status s = LoopEditorState::statusOf(*editorCard("c", {{"run", c.run}}));
        EXPECT_EQ(s.line, c.line) << c.name;
        EXPECT_EQ(s.tone, c.tone) << c.name;
    }
    // A card that has no run at all gives an empty line too.
    EXPECT_TRUE(LoopEditorState::statusOf(*editorCard("c", {})).line.isEmpty());
}

// The state "proposed" changes the opening from "Added" to "Suggested", and the origin picks the
// ending. A card made by hand gets no text.
TEST(LoopEditorRules, ProvenanceOnlyForKnownOrigins) {
    EXPECT_EQ(LoopEditorState::provenanceOf(*editorCard("c", {{"origin", "chat"}})), "Added by your companion, from a conversation");
    EXPECT_EQ(LoopEditorState::provenanceOf(*editorCard("c", {{"origin", "nightly"}, {"state", "proposed"}})),
              "Suggested by your companion, from last night's review");
    EXPECT_TRUE(LoopEditorState::provenanceOf(*editorCard("c", {{"origin", "manual"}})).isEmpty());
}

TEST(LoopEditorRules, AssigneeEntries) {
    const QList<Assignee> everyone = {Assignee::me(), {"primary", "Companion", std::nullopt, AssigneeKind::agent},
                                      {"av1", "Nova", std::nullopt, AssigneeKind::avatar}};
    // Joins the stored value and the shown name, so a row with the right name but the wrong id
    // fails.
    auto values = [](const QVariantList &rows) {
        QStringList out;
        for (const QVariant &r : rows) out << r.toMap().value("value").toString() + "=" + r.toMap().value("name").toString();
        return out;
    };
    EXPECT_EQ(values(LoopEditorState::assigneeEntriesFor(everyone, std::nullopt)), (QStringList{"__me__=Me", "primary=Companion"}))
        << "avatars only when they are the assignee";
    EXPECT_EQ(values(LoopEditorState::assigneeEntriesFor(everyone, QString("av1"))),
              (QStringList{"__me__=Me", "primary=Companion", "av1=Nova"}));
    // An assignee missing from the list still gets an entry, and it comes first. Without one the
    // picker could not show who holds the card now.
    EXPECT_EQ(values(LoopEditorState::assigneeEntriesFor(everyone, QString("gone"))).first(), "gone=Current assignee");
}

TEST(LoopEditorRules, ContextKeepsItsKeysAndReplacesAvatars) {
    const LoopPtr c = editorCard("c", {{"context", {{"series_title", "Garden diary"}, {"avatars", {{{"id", "old"}}}}}}});
    // The avatar list is replaced as a whole, so "old" is gone, while keys the editor does not
    // handle, here the series title, are carried over.
    const Json context = LoopEditorState::contextFor(c.get(), {"av2", "av3"});
    EXPECT_EQ(context.value("series_title", ""), "Garden diary") << context.dump();
    EXPECT_EQ(context.value("avatars", Json()), Json::parse(R"([{"id":"av2"},{"id":"av3"}])"));
    // A new card has no context to start from and gets just an empty avatar list, the same value
    // the save test below finds in the store.
    EXPECT_EQ(LoopEditorState::contextFor(nullptr, {}), Json::parse(R"({"avatars":[]})"));
}

namespace {

// The editor's saves against the product server on this computer, both on one embedded store.
class LoopEditorSaves : public test::ServerFixture {
protected:
    // Optional because the override needs the server's address, which is known only after start
    // has run in SetUp.
    std::optional<EnvConfig::ScopedOverride> origin;
    LoopsController controller;

    // The server has to be started first, since both the origin and the store are taken from it.
    // The user "ann" matches the path under which the helpers below read and write cards.
    void SetUp() override {
        start();
        origin.emplace(server->origin(), server->origin());
        AppCloud::setDb(&cloud().db());
        idTokenFor(QStringLiteral("ann"));
        // Starting a run is replaced by nothing, so a save that assigns a card cannot set off real
        // work.
        controller.startRunForTesting = [](Loop) {};
    }
    // AppCloud was given a pointer to this fixture's store, so it is reset before the fixture goes
    // away.
    void TearDown() override {
        platform::Registry::instance().clear();
        AppCloud::setDb(nullptr);
    }
    // Writes the document and builds the card from the same JSON, so the editor starts from just
    // what the store holds.
    LoopPtr store(const QString &id, Json doc) {
        if (!doc.contains("text")) doc["text"] = "x";
        test::CloudAdmin(cloud().db()).set("users/ann/loops/" + id, CloudMap::fromJson(doc));
        return std::make_shared<const Loop>(Loop::fromFirestore(id, doc));
    }
    // Only for a card that is already stored, because the result of the read is dereferenced.
    Json stored(const QString &id) { return platform::cloud::toJson(*test::CloudAdmin(cloud().db()).read("users/ann/loops/" + id)); }
    // The counter is passed by reference because the signal handler raises it while this loop
    // processes events. True only means that the save has ended one way or the other, so callers
    // still check which; false means 400 rounds brought neither.
    bool waitClosedOrError(LoopEditorState &e, int &closed) {
        for (int i = 0; i < 400 && closed == 0 && e.error().isEmpty(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return closed != 0 || !e.error().isEmpty();
    }
};

} // namespace

TEST_F(LoopEditorSaves, ANewCardWithOnlyATitle) {
    LoopEditorState editor;
    editor.setController(&controller);
    ASSERT_TRUE(editor.start(nullptr));
    int closed = 0;
    QObject::connect(&editor, &LoopEditorState::closeRequested, [&closed] { ++closed; });
    editor.setText("  Buy stamps ");
    editor.save();
    // Checked before any events are processed, while the save is still under way.
    EXPECT_TRUE(editor.saving());
    EXPECT_EQ(editor.primaryLabel(), "Saving…");
    ASSERT_TRUE(waitClosedOrError(editor, closed));
    ASSERT_EQ(closed, 1) << editor.error().toStdString();
    const auto docs = test::CloudAdmin(cloud().db()).dump("users/ann/loops");
    ASSERT_EQ(docs.size(), 1u);
    Json doc = platform::cloud::toJson(docs.front().second);
    EXPECT_EQ(doc["text"], "Buy stamps");
    EXPECT_EQ(doc["kind"], "reflect");
    // A field may be absent or stored as null; both mean that it is not set, so only a real value
    // fails.
    EXPECT_FALSE(doc.contains("due_at") && !doc["due_at"].is_null());
    EXPECT_EQ(doc["context"]["avatars"], Json::array());
    EXPECT_FALSE(doc.contains("assignee") && !doc["assignee"].is_null());
}

TEST_F(LoopEditorSaves, AnEditWritesTheFieldsAndAKeptAssignee) {
    const LoopPtr c = store("c1", {{"text", "Swim"}, {"assignee", "someone_gone"}, {"context", {{"series_title", "Pool season"}}}});
    LoopEditorState editor;
    editor.setController(&controller);
    ASSERT_TRUE(editor.start(c));
    int closed = 0;
    QObject::connect(&editor, &LoopEditorState::closeRequested, [&closed] { ++closed; });
    editor.setText("Swim 40 lengths");
    // This test fixes no clock, so the weekday chosen depends on the day it runs. That is why only
    // the number of stored weekdays is checked below.
    editor.pickRepeat("weekly");
    editor.pickKind("body");
    editor.save();
    ASSERT_TRUE(waitClosedOrError(editor, closed));
    ASSERT_EQ(closed, 1) << editor.error().toStdString();
    Json doc = stored("c1");
    EXPECT_EQ(doc["text"], "Swim 40 lengths");
    EXPECT_EQ(doc["kind"], "body");
    EXPECT_EQ(doc["repeat"]["freq"], "weekly");
    EXPECT_EQ(doc["repeat"]["weekdays"].size(), 1u);
    EXPECT_EQ(doc["assignee"], "someone_gone") << "an id the directory does not know is kept";
    EXPECT_EQ(doc["context"]["series_title"], "Pool season");
}

TEST_F(LoopEditorSaves, ARefusedEditStaysOpenWithTheReason) {
    const LoopPtr done = store("d1", {{"text", "Old"}, {"state", "done"}});
    LoopEditorState editor;
    editor.setController(&controller);
    ASSERT_TRUE(editor.start(done));
    int closed = 0;
    QObject::connect(&editor, &LoopEditorState::closeRequested, [&closed] { ++closed; });
    // Giving a finished card an assignee would ask for new work on it, and that is what gets
    // refused.
    editor.pickAssignee("primary");
    editor.save();
    ASSERT_TRUE(waitClosedOrError(editor, closed));
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(editor.error(), "Create a new task to assign more work.");
    EXPECT_FALSE(editor.saving());
    EXPECT_EQ(editor.text(), "Old") << "everything stays as entered";
}

namespace {

// The time picker opens under its own button, clear of the date button, and a typed minute counts.
TEST(LoopWhenPicker, OpensUnderItsButtonAndKeepsATypedMinute) {
    test::QmlHarness h;
    QObject *root = h.load(test::testQmlPage("features/loops/today", "WhenPickerFixture.qml"));
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    QMetaObject::invokeMethod(root, "openTime");
    auto *picker = h.find<QObject>("picker");
    ASSERT_TRUE(test::waitUntil([&] { return picker->property("opened").toBool(); }));
    auto *date = h.find<QQuickItem>("dateButton");
    auto *time = h.find<QQuickItem>("timeButton");
    // The background's parent is the item that covers the whole popup, so its size and place are
    // those of what is shown.
    auto *popup = picker->property("background").value<QQuickItem *>()->parentItem();
    const QRectF shown = popup->mapRectToScene(QRectF(0, 0, popup->width(), popup->height()));
    EXPECT_FALSE(shown.intersects(date->mapRectToScene(QRectF(0, 0, date->width(), date->height())))) << "the date button stays in sight";
    // The popup's top must lie at or below the lower edge of the time button, both taken in scene
    // coordinates.
    EXPECT_GE(shown.top(), time->mapToScene(QPointF(0, time->height())).y());

    // Typed into the minute field, then "Set time" at once: no Tab, no Enter.
    auto *minute = h.find<QQuickItem>("loopWhenMinute");
    ASSERT_TRUE(minute);
    // Changes the text inside the field rather than the field's own value, so the number is not
    // yet taken over when "Set time" is clicked.
    minute->property("contentItem").value<QQuickItem *>()->setProperty("text", "45");
    test::clickItem(h.find<QQuickItem>("loopWhenSet"));
    // The wait ends once the picked minute is no longer negative, which makes zero a valid pick
    // too.
    ASSERT_TRUE(test::waitUntil([&] { return root->property("pickedMinute").toInt() >= 0; }));
    EXPECT_EQ(root->property("pickedHour").toInt(), 9);
    EXPECT_EQ(root->property("pickedMinute").toInt(), 45);
}

// On a short window the fields scroll and the sheet's buttons stay inside it, never below.
TEST(LoopEditorSheet, CancelAndAddStayInSightOnAShortWindow) {
    // Text sizes decide how tall the fields become, so the fonts are loaded before the page is
    // laid out.
    AppFonts::loadApplicationFonts();
    test::QmlHarness h;
    QObject *root = h.load(test::testQmlPage("features/loops/today", "EditorSheetFixture.qml"));
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    QVariant opened;
    QMetaObject::invokeMethod(root, "openNew", Q_RETURN_ARG(QVariant, opened));
    ASSERT_TRUE(opened.toBool());
    auto *sheet = h.find<QObject>("sheet");
    ASSERT_TRUE(test::waitUntil([&] { return sheet->property("opened").toBool(); }));
    // Positions are read only after two more frames, so the layout has had time to settle after
    // the sheet opened.
    ASSERT_TRUE(h.waitForFrames(2));
    auto *popup = sheet->property("background").value<QQuickItem *>()->parentItem();
    EXPECT_LE(popup->mapRectToScene(QRectF(0, 0, popup->width(), popup->height())).bottom(), 700);
    // What is drawn of the sheet's content: the fields scroll (and clip) inside it.
    auto *content = sheet->property("contentItem").value<QQuickItem *>();
    const QRectF shown = content->mapRectToScene(QRectF(0, 0, content->width(), content->height()));
    for (const char *name : {"loopEditorCancel", "loopEditorSave"}) {
        auto *button = h.find<QQuickItem>(name);
        ASSERT_TRUE(button) << name;
        const QRectF at = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        // The whole button has to lie within the content area; one that is partly cut off fails as
        // well.
        EXPECT_TRUE(shown.contains(at)) << name << " lies at " << at.y() << " in a sheet ending at " << shown.bottom();
    }
    auto *title = h.find<QQuickItem>("loopEditorTitle");
    ASSERT_TRUE(title);
    EXPECT_TRUE(shown.contains(title->mapRectToScene(QRectF(0, 0, title->width(), title->height())))) << "the title field opens in sight";
    // The page has room for the fields down to the note on who runs a card: none of it is cut.
    auto *note = h.find<QQuickItem>("loopEditorAssigneeNote");
    auto *fields = h.find<QQuickItem>("loopEditorFields");
    ASSERT_TRUE(note && fields);
    const QRectF noteAt = note->mapRectToScene(QRectF(0, 0, note->width(), note->height()));
    // The note is held against the visible area of the scrolling fields, not the whole sheet,
    // since it would be clipped at that edge.
    const QRectF inSight = fields->mapRectToScene(QRectF(0, 0, fields->width(), fields->height()));
    EXPECT_TRUE(inSight.contains(noteAt)) << "the note ends at " << noteAt.bottom() << " in fields shown down to " << inSight.bottom();
    // Saves a picture only when QH_SHOTS names a folder; the checks above do not depend on it.
    if (qEnvironmentVariableIsSet("QH_SHOTS")) h.grab().save(qEnvironmentVariable("QH_SHOTS") + "/loop-editor-1000x700.png");
}

} // namespace
