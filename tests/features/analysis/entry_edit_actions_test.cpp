/*
 * Drives editing and deleting a journal entry from the action object through to the server's
 * documents, the device cache, the home controller's list and the visible messages. The fixture
 * puts one entry in these places, and tests compare them after a save or delete that succeeds,
 * fails at once or is refused later. A save updates the screen and cache first and learns the
 * server's answer afterwards, so tests wait before reading stored documents. Time runs on a manual
 * clock that a test advances itself. The last tests go through the navigator and the QML files,
 * where dialogs and messages appear.
 */
#include <gtest/gtest.h>

#include <QQuickWindow>

#include "base/config/env_config.h"
#include "shell/workspace/journal/desktop_journal_page_state.h"
#include "fake_server.h"
#include "gallery.h"
#include "qml_harness.h"
#include "features/home/home_controller.h"
#include "features/analysis/entry_edit_actions.h"
#include "platform/registry/message_host.h"
#include "platform/registry/modal_host.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/text/text_forms.h"
#include "services/privacy/journal_privacy_service.h"
#include "services/storage/store_fixture.h"

using namespace qh;
using namespace qh::test;
using platform::Timestamp;

namespace {

struct Said {
    QString message;
    QString tone;
    int ms = 0;
};

// A signed-in person whose home controller holds one entry, "e1", stored in its day document.
class EntryEdit : public StoreTest {
protected:
    platform::ScopedManualClock clock{Timestamp::fromMicros(1'714'599'007'123'456)};  // 2024-05-01T21:30:07.123456Z
    FakeServer server;
    // Needs the server's address, so it must stay below server: members are initialised in order
    // of declaration.
    EnvConfig::ScopedOverride origin{server.baseUrl().toString(), std::nullopt};
    std::shared_ptr<HomeController> home = platform::Registry::instance().put(std::make_shared<HomeController>());
    std::shared_ptr<Analysis> shown;
    EntryEditActions actions;
    QList<Said> said;
    int sheetClosed = 0;
    int left = 0;

    EntryEdit() {
        // A delete sends this request near its end, so the fixture answers it at once unless a
        // test sets another reply.
        server.on("DELETE", "/journal/embedding/{uid}/{id}").reply(200, "{}");
        // The same entry goes into the day document, the cache and the home controller, so a later
        // difference between them comes from the action under test.
        const Json stored = entry("e1", "2024-05-01T09:00:00.000Z", {{"entry", "first words"}, {"publicId", "pub1"}});
        admin.set("users/u1/journal_entries/2024-05-01", CloudMap{{"entries", qh::test::cloud(Json::array({stored}))}});
        admin.set("users/u1", CloudMap{{"journal_entry_migrated", true}, {"journal_entry_total_count", 3}, {"prompts", 3}});
        setCache(Json::array({stored}));
        shown = std::make_shared<Analysis>(Analysis::fromJson(stored));
        // shown is the very object the controller holds, which lets tests compare pointers and see
        // edits made in place.
        home->insertEntry(shown);
        actions.setEntryId("e1");
        QObject::connect(&actions, &EntryEditActions::snackbar, [this](const QString &m, const QString &t, int ms) { said << Said{m, t, ms}; });
        QObject::connect(&actions, &EntryEditActions::closeEditSheet, [this] { ++sheetClosed; });
        QObject::connect(&actions, &EntryEditActions::leave, [this] { ++left; });
    }
    ~EntryEdit() override { platform::Registry::instance().remove<HomeController>(); }

    QString lastSaid() const { return said.isEmpty() ? QString() : said.last().message; }
    // Reads what the server holds, not the cache, and expects the day to have at least one entry.
    Json storedEntry() { return dayEntries("2024-05-01").at(0); }
};

} // namespace

TEST_F(EntryEdit, ASavedEditReachesTheStoreTheListAndTheCopiesThatStillExist) {
    // Just the feed post exists at first, so the edit has one copy to update and one to leave
    // absent.
    admin.set("quarn_feed_posts/pub1", CloudMap{{"content", "first words"}, {"likes", 4}});
    ASSERT_TRUE(runTask(JournalPrivacyService::to().unlockForReading()));
    DesktopJournalPageState page;
    ASSERT_EQ(page.rowCount(), 1);
    EXPECT_EQ(page.rowModel().at(0).snippet, "first words");
    // The shared journal copy was deleted earlier: an edit must not bring it back.
    run(actions._saveEditedEntry("  second thoughts \n"));
    // The save does not wait for the server's answer, so this comes before the stored documents
    // are read.
    acknowledged();

    EXPECT_EQ(storedEntry()["entry"], "second thoughts");
    EXPECT_EQ(storedEntry()["isEdited"], true);
    EXPECT_EQ(cache()[0]["entry"], "second thoughts");
    EXPECT_EQ(cache()[0]["edited_at"], "2024-05-01T21:30:07.123456Z");

    // The copies name their fields differently: the feed post has content and editedAt, the
    // journal copy entry and edited_at. likes and userId must survive, so an edit may change
    // fields but not replace the document.
    const CloudMap post = *admin.read("quarn_feed_posts/pub1");
    EXPECT_EQ(post.value("content"), CloudValue("second thoughts"));
    EXPECT_EQ(post.value("isEdited"), CloudValue(true));
    EXPECT_EQ(post.value("editedAt"), CloudValue("2024-05-01T21:30:07.123456Z"));
    EXPECT_EQ(post.value("likes"), CloudValue(4));
    EXPECT_EQ(post.value("updatedAt").type(), CloudValue::Type::Timestamp);
    EXPECT_FALSE(admin.read("journals/pub1")) << "a deleted public copy stays deleted";

    // The home controller's own object changed, and the views were told.
    ASSERT_EQ(home->entries().size(), 1);
    // The edit changes the existing object rather than putting a new one in the list, so holders
    // of the pointer see it.
    EXPECT_EQ(home->entries()[0], shown);
    EXPECT_EQ(shown->entry, "second thoughts");
    EXPECT_TRUE(shown->isEdited);
    EXPECT_EQ(actions.editText(), "second thoughts");
    EXPECT_EQ(page.rowModel().at(0).snippet, "second thoughts") << "the list shows the edit at once";
    EXPECT_EQ(page.shown().value("text"), "second thoughts");
    EXPECT_EQ(page.shown().value("edited"), true);
    EXPECT_EQ(lastSaid(), "Entry updated.");
    EXPECT_EQ(said.last().tone, "success");
    EXPECT_EQ(said.last().ms, 2000);
    EXPECT_EQ(sheetClosed, 1);
    EXPECT_FALSE(actions.saving());

    // Both copies present: both follow the next edit.
    admin.set("journals/pub1", CloudMap{{"entry", "second thoughts"}, {"userId", "u1"}});
    run(actions._saveEditedEntry("third"));
    acknowledged();
    EXPECT_EQ(admin.read("journals/pub1")->value("entry"), CloudValue("third"));
    EXPECT_EQ(admin.read("journals/pub1")->value("edited_at"), CloudValue("2024-05-01T21:30:07.123456Z"));
    EXPECT_EQ(admin.read("journals/pub1")->value("userId"), CloudValue("u1"));
    EXPECT_EQ(admin.read("quarn_feed_posts/pub1")->value("content"), CloudValue("third"));
}

TEST_F(EntryEdit, TextsThatAreNotSaved) {
    struct Case {
        const char *text;
        QString said;
        int closes;
    };
    // Blank text is refused and the sheet stays open. Text that matches after trimming closes the
    // sheet without a message and does not mark the entry as edited.
    const Case cases[] = {
        {"   \n", "Entry cannot be empty.", 0},
        {"  first words  ", "", 1},  // only the surrounding spaces differ
    };
    for (const Case &c : cases) {
        said.clear();
        sheetClosed = 0;
        run(actions._saveEditedEntry(c.text));
        EXPECT_EQ(lastSaid(), c.said) << c.text;
        EXPECT_EQ(sheetClosed, c.closes) << c.text;
    }
    EXPECT_EQ(storedEntry()["entry"], "first words");
    EXPECT_FALSE(shown->isEdited);

    // The day document is named after the entry's date, so an undated entry cannot be saved.
    shown->date.reset();
    run(actions._saveEditedEntry("new"));
    EXPECT_EQ(lastSaid(), "Unable to edit this entry right now.");
    EXPECT_EQ(said.last().ms, 4000);
}

TEST_F(EntryEdit, TheSheetOpensWithTheCleanedTextAndSavingItStoresThatText) {
    shown->entry = "Tea &amp; toast";
    EXPECT_EQ(actions.editText(), "Tea & toast");
    // The sheet's text has the HTML entity decoded. It differs from the raw entry, so saving it
    // untouched still counts as a change and stores the decoded form.
    run(actions._saveEditedEntry(actions.editText()));
    acknowledged();
    EXPECT_EQ(storedEntry()["entry"], "Tea & toast");
    EXPECT_EQ(lastSaid(), "Entry updated.");
}

TEST_F(EntryEdit, AnEditSavedOfflineClosesTheSheetAtOnceAndReachesTheServerWhenTheLinkIsBack) {
    run(db->doc("users/u1/journal_entries/2024-05-01").get());  // the journal read it, as the app's does
    admin.goOffline();
    // Before, the save waited for the server's answer: the spinner never stopped.
    runTask(actions._saveEditedEntry("written on the train"), std::chrono::seconds(5));

    EXPECT_EQ(sheetClosed, 1);
    EXPECT_FALSE(actions.saving());
    EXPECT_EQ(lastSaid(), "Entry updated.");
    EXPECT_EQ(shown->entry, "written on the train");
    EXPECT_EQ(cache()[0]["entry"], "written on the train") << "on disk for the next start";
    EXPECT_GE(db->unsentWriteCount(), 1);
    EXPECT_EQ(storedEntry()["entry"], "first words") << "nothing reached the server yet";

    admin.goOnline();
    ASSERT_TRUE(waitUntil([&] { return dayEntries("2024-05-01").at(0)["entry"] == "written on the train"; }));
    // The server holds it before its answer reaches this computer: the queue empties with the answer.
    EXPECT_TRUE(waitUntil([&] { return db->unsentWriteCount() == 0; })) << db->unsentWriteCount() << " still unsent";
}

TEST_F(EntryEdit, AnEditThatCannotBeSavedIsTakenBack) {
    // Refused here (no avatar): nothing is queued and the sheet stays open to try again.
    currentAvatar.reset();
    // Clearing the current avatar alone may not be enough, as the entry can carry one of its own.
    shown->avatarId.reset();
    run(actions._saveEditedEntry("never stored"));
    EXPECT_TRUE(lastSaid().startsWith("Failed to update entry: ")) << lastSaid().toStdString();
    EXPECT_EQ(sheetClosed, 0);
    EXPECT_FALSE(actions.saving());
    EXPECT_EQ(cache()[0]["entry"], "first words");

    // Refused by the server after the screen showed it: the entry reads as stored again.
    currentAvatar = QStringLiteral("av1");
    said.clear();
    // In force before the save, so the edit is accepted locally, shows as a success and is refused
    // afterwards.
    admin.denyPath("users/u1/journal_entries", false, true);
    run(actions._saveEditedEntry("refused later"));
    EXPECT_EQ(sheetClosed, 1);
    ASSERT_TRUE(waitUntil([&] { return lastSaid().startsWith("Failed to update entry: "); })) << lastSaid().toStdString();
    EXPECT_EQ(said.last().tone, "error");
    EXPECT_EQ(said.last().ms, 3000);
    // Taking an edit back covers the text, the edited mark, its time and the cache; missing one
    // would leave screen and store in disagreement.
    EXPECT_EQ(shown->entry, "first words");
    EXPECT_FALSE(shown->isEdited) << "no \"Edited\" mark for an edit that was not saved";
    EXPECT_FALSE(shown->editedAt);
    EXPECT_EQ(cache()[0]["entry"], "first words") << "the next start shows what is stored";
    EXPECT_EQ(storedEntry()["entry"], "first words");
}

TEST_F(EntryEdit, ADeleteRemovesTheEntryAndLeavesHalfASecondLater) {
    // confirmDelete returns before the work is done; the message is the sign that it has ended.
    actions.confirmDelete();
    ASSERT_TRUE(waitUntil([&] { return !said.isEmpty(); }));
    EXPECT_EQ(lastSaid(), "Story entry deleted successfully");
    EXPECT_EQ(said.last().ms, 2000);
    EXPECT_TRUE(home->entries().isEmpty());
    EXPECT_EQ(dayEntries("2024-05-01"), Json::array());
    EXPECT_EQ(admin.read("users/u1")->value("prompts"), CloudValue(2));
    EXPECT_FALSE(actions.deleting());

    // The leave delay is 500 ms: at 499 nothing may happen, and one more millisecond triggers it.
    // Draining events between the two gives an early timer its chance to fire.
    clock->advance(std::chrono::milliseconds(499));
    drainEvents();
    EXPECT_EQ(left, 0);
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return left == 1; }));
}

TEST_F(EntryEdit, ADeleteThatFailsKeepsTheEntry) {
    auth.signOut();  // the store refuses without a signed-in person
    run(actions._deleteEntry());
    EXPECT_EQ(lastSaid(), "Failed to delete journal entry. Please try again.");
    EXPECT_EQ(said.last().ms, 3000);
    EXPECT_EQ(home->entries().size(), 1);
    EXPECT_EQ(left, 0);

    shown->date.reset();
    run(actions._deleteEntry());
    EXPECT_EQ(lastSaid(), "Entry date is missing");
    // The date is still missing here, yet the message names the ID: the ID is checked first.
    actions.setEntryId("");
    run(actions._deleteEntry());
    EXPECT_EQ(lastSaid(), "Entry ID is missing");
}

TEST_F(EntryEdit, ADeleteThatTakesTooLongCountsAsFailed) {
    // The delete's last request, to the server, is answered 45 s after it arrives.
    server.on("DELETE", "/journal/embedding/{uid}/{id}").reply(FakeReply::json(200, "{}").after(std::chrono::seconds(45)));
    actions.confirmDelete();
    // The clock must not move until the request has arrived, since the 45 seconds count from
    // there.
    ASSERT_TRUE(server.waitForRequest("DELETE", "/journal/embedding/{uid}/{id}"));
    EXPECT_TRUE(actions.deleting());
    // The action gives up after at most 30 seconds, while the answer is still 15 seconds away.
    clock->advance(std::chrono::seconds(30));
    ASSERT_TRUE(waitUntil([&] { return !said.isEmpty(); }));
    EXPECT_EQ(lastSaid(), "Failed to delete journal entry. Please try again.");
    EXPECT_FALSE(actions.deleting());
    EXPECT_EQ(home->entries().size(), 1);
    // 30 + 20 = 50 seconds, past the 45 of the delayed answer.
    clock->advance(std::chrono::seconds(20));  // the store finishes on its own
    // Its last step, after the server's answer, takes the entry out of the device copy: the next
    // test's store must not meet this delete still running.
    ASSERT_TRUE(waitUntil([&] { return ids(cache()).isEmpty(); }));
    drainEvents();
}

TEST_F(EntryEdit, OnThePhoneLayoutTheAppAsksShowsProgressAndSays) {
    auto &navigator = platform::Navigator::instance();
    actions.setProperty("phoneLayout", true);
    actions.showDeleteConfirmation();
    drainEvents();
    ASSERT_EQ(navigator.modals().count(), 1);
    EXPECT_TRUE(navigator.modals().find(navigator.modals().topId())->source.toString().endsWith("EntryDeleteDialog.qml"));
    // The value passed to closeTop is the dialog's answer: false leaves the entry alone, true
    // starts the delete.
    navigator.modals().closeTop(false);  // Cancel
    drainEvents();
    EXPECT_EQ(home->entries().size(), 1);

    actions.showDeleteConfirmation();
    drainEvents();
    navigator.modals().closeTop(true);  // Delete
    // The phone layout still emits the snackbar signal beside the navigator's own message, so said
    // works as the end mark.
    ASSERT_TRUE(waitUntil([&] { return !said.isEmpty(); }));
    EXPECT_EQ(navigator.modals().count(), 0) << "the progress dialog closes when the store answers";
    EXPECT_EQ(navigator.snackbar().current().text, "Story entry deleted successfully");
    EXPECT_EQ(navigator.snackbar().current().kind, "success");
    EXPECT_TRUE(home->entries().isEmpty());
    // The navigator is one shared instance, so a message left here could still be showing for
    // whatever comes next.
    navigator.snackbar().dismiss();

    actions.showEditSheet();
    drainEvents();
    ASSERT_EQ(navigator.modals().count(), 1);
    EXPECT_TRUE(navigator.modals().find(navigator.modals().topId())->source.toString().endsWith("EntryEditSheet.qml"));
    navigator.modals().clear();
}

TEST_F(EntryEdit, ThePhoneLayoutSheetAndDialogInLightAndDark) {
    // One fixed size and a few frames of settling keep the light and dark pictures comparable.
    const auto sized = [](QmlHarness &h) {
        h.window()->resize(420, 420);
        h.waitForFrames(3);
    };
    renderGalleryBoth("features/analysis/EntryEditSheet.qml", "entry-edit-sheet",
                      {{"actions", QVariant::fromValue<QObject *>(&actions)}}, [&](QmlHarness &h) {
                          sized(h);
                          EXPECT_EQ(h.find<QObject>("customTextArea")->property("text").toString(), "first words");
                      });
    renderGalleryBoth("features/analysis/EntryDeleteDialog.qml", "entry-delete-dialog", {}, sized);
    renderGalleryBoth("features/analysis/EntryDeletingDialog.qml", "entry-deleting-dialog", {}, sized);
}

// The reading's own Edit and Delete act on the entry object it holds, through the navigator.
TEST_F(EntryEdit, TheReadingsEditAndDeleteOpenTheSheetAndTheConfirmation) {
    auto &navigator = platform::Navigator::instance();
    QmlHarness h;
    // Just the id goes in; the screen has to find the entry itself, and the pointer check below
    // shows it found the same object rather than a copy.
    QObject *screen = h.load("features/analysis/DetailAnalysis.qml", {{"entryId", "e1"}});
    ASSERT_NE(screen, nullptr) << h.errors().join("\n").toStdString();
    auto *reading = screen->property("reading").value<QObject *>();
    ASSERT_NE(reading, nullptr);
    auto *readingActions = reading->property("editActions").value<EntryEditActions *>();
    ASSERT_NE(readingActions, nullptr);
    EXPECT_EQ(readingActions->entry(), shown) << "the reading's own entry object";

    // Invokes the control's tapped signal directly, so no pointer position is involved. Events are
    // drained before the count so that the modal has had time to open.
    ASSERT_TRUE(QMetaObject::invokeMethod(h.findObject("detailAnalysisEdit"), "tapped"));
    drainEvents();
    ASSERT_EQ(navigator.modals().count(), 1);
    EXPECT_TRUE(navigator.modals().find(navigator.modals().topId())->source.toString().endsWith("EntryEditSheet.qml"));
    navigator.modals().clear();
    drainEvents();

    ASSERT_TRUE(QMetaObject::invokeMethod(h.findObject("detailAnalysisDelete"), "tapped"));
    drainEvents();
    ASSERT_EQ(navigator.modals().count(), 1);
    EXPECT_TRUE(navigator.modals().find(navigator.modals().topId())->source.toString().endsWith("EntryDeleteDialog.qml"));
    // An old message with the same words would end the wait below too early.
    navigator.snackbar().dismiss();
    navigator.modals().closeTop(true);  // Delete
    // The reading owns its own actions object, which is not connected to said, so the navigator's
    // snackbar is watched instead.
    ASSERT_TRUE(waitUntil([&] { return navigator.snackbar().showing() && navigator.snackbar().text() == "Story entry deleted successfully"; }));
    EXPECT_TRUE(home->entries().isEmpty());
    navigator.snackbar().dismiss();
    navigator.modals().clear();
}
