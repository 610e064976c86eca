/*
 * Exercises the edit dialog for characters and scenes against a scripted server and a cloud
 * database, then checks the requests, toasts and switch positions that result. Several tests build
 * the dialog state straight from a JSON document, call save or deleteItem, and wait for an effect
 * such as the update count, because the work finishes on the event loop. Questions to the person
 * go through the navigator's modal host, so a test answers one by closing the top modal with true
 * or false. That host and the snackbar are shared by all tests, which is why the fixture empties
 * both. The last two tests load the QML view itself.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "core/cards/character_card.h"
#include "features/characters/character_scenario_detail_drawer_state.h"
#include "features/characters/edit_dialogs.h"
#include "features/characters/story_edit_dialog_state.h"
#include "features/characters/story_edit_flows.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"
#include "gallery.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "run_task.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using Dialog = StoryEditDialogState;

namespace {

// Runs the visibility change and stores its result for a test that cannot await it. The outer
// optional says whether the call has finished; the inner one is the answer, and is itself empty
// when the change did not go through.
QCoro::Task<> publish(QObject *screen, std::optional<std::optional<bool>> *answer) {
    auto applying = story_edit::applyStoryVisibility(QPointer<QObject>(screen), StoryKind::Scenario, QStringLiteral("s1"), true);
    const std::optional<bool> now = co_await std::move(applying);
    *answer = now;
}

TEST(StoryEditTexts, NamesJoinAndTheQuestionReadsForEditingOrPublishing) {
    const struct {
        QStringList names;
        const char *joined;
        const char *subject;
    } cases[] = {{{"Mia"}, "Mia", "This person is"}, {{"Mia", "Jo"}, "Mia and Jo", "These people are"},
                 {{"A", "B", "C"}, "A, B and C", "These people are"}};
    // One name takes the singular subject, two are joined by "and", and from three on commas come
    // first, so A, B, C reads "A, B and C".
    for (const auto &c : cases) {
        EXPECT_EQ(story_edit::confirmTitle(c.names), QString("This names ") + c.joined);
        // True gives the wording for a story that is public already, false the one shown before
        // publishing.
        EXPECT_EQ(story_edit::confirmText(c.names, true),
                  QString(c.subject) + " from your own life, and this is public: anyone on Quarnhold can read it. You can edit them out instead.");
        EXPECT_EQ(story_edit::confirmText(c.names, false),
                  QString(c.subject) + " from your own life. If you publish, anyone on Quarnhold can read it. You can edit them out first.");
    }
}

// Signs in as "u1" for each test, so ownership checks compare a document's creator with that id.
class StoryEditDialogTest : public SignedInCloudTest {
protected:
    void SetUp() override { signIn("u1"); }
    // A question left open here would still be counted by the next test, which waits for exactly
    // one modal. Settling afterwards lets work that the closing started run out.
    void TearDown() override {
        modals().clear();
        snackbar().dismiss();
        settle();
    }
    static platform::MessageHost &snackbar() { return platform::Navigator::instance().snackbar(); }
    static platform::ModalHost &modals() { return platform::Navigator::instance().modals(); }
    // Gives an empty string when no modal is open, so a missing question fails the title
    // comparison instead of dereferencing null.
    static QString askedTitle() {
        const platform::Modal *m = modals().find(modals().topId());
        return m ? m->properties.value("title").toString() : QString();
    }
    // Holds the edits recorded so far in the whole test, not since the last save, so the expected
    // sizes add up from one save to the next.
    QList<RecordedRequest> patches() const { return server.requestsTo("PATCH", "/story/{kind}/{id}"); }
    // Lets requests and toasts finish.
    bool waitFor(std::function<bool()> pred) { return waitUntil(pred); }
    // Counts runs of the dialog's callback. It moves on a completed save or delete and stays put
    // on a refused, failed or cancelled one.
    int updates = 0;
    // The callback captures the fixture, so it may only be given to a dialog that does not call it
    // after the test has ended.
    std::function<void()> counted() {
        return [this] { ++updates; };
    }
};

TEST_F(StoryEditDialogTest, ACharacterLoadsWithItsFallbacksAndSendsItsTextsUntrimmedInOrder) {
    // The document is uneven on purpose: no ai_message but a greeting, traits as a plain string, a
    // number among the tags and a null tagline.
    Dialog d(StoryKind::Character, "c1",
             {{"name", " Orin "}, {"greeting", "Hello there"}, {"traits", "poetic"}, {"tags", {1, "kind"}},
              {"isPublic", true}, {"picture", "https://x/p.png"}, {"tagline", nullptr}},
             counted(), &db);
    EXPECT_EQ(d.text("ai_message"), "Hello there") << "the greeting stands in for a missing intro";
    EXPECT_TRUE(d.list("traits").isEmpty()) << "a list stored as a string starts empty";
    EXPECT_EQ(d.list("tags"), (QStringList{"1", "kind"}));
    EXPECT_TRUE(d.isPublic());
    EXPECT_EQ(d.pictureUrl(), "https://x/p.png");

    EXPECT_FALSE(d.addItem("goals", "   ")) << "a blank input is kept, nothing added";
    EXPECT_TRUE(d.addItem("goals", "  Find Home "));
    EXPECT_TRUE(d.addItem("goals", "Find Home"));
    d.addItem("goals", "Rest");
    // Removal goes by position, not by text. The list is Find Home, Find Home, Rest at this point,
    // and taking out index 1 leaves one Find Home and Rest.
    d.removeItem("goals", 1);
    d.setText("speaking_style", "  slow  ");

    const Json fields = d.fields();
    std::vector<std::string> keys;
    for (const auto &[k, v] : fields.items()) keys.push_back(k);
    // The vectors are compared position by position, so this pins the order of the keys as well as
    // their presence.
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "ai_message", "tagline", "description", "backstory", "appearance",
                                              "speaking_style", "dislikes", "goals", "quirks", "traits", "tags"}));
    EXPECT_EQ(fields["name"], " Orin ");
    EXPECT_EQ(fields["speaking_style"], "  slow  ");
    // The null from the document is sent as an empty string, not as null.
    EXPECT_EQ(fields["tagline"], "");
    EXPECT_EQ(fields["goals"], (Json{"Find Home", "Rest"})) << "trimmed on adding, duplicates allowed";
    EXPECT_EQ(fields["traits"], Json::array());

    server.on("PATCH", "/story/{kind}/{id}").reply(200, "{}");
    d.save();
    ASSERT_TRUE(waitFor([&] { return updates == 1; }));
    EXPECT_FALSE(d.shown());
    EXPECT_EQ(snackbar().text(), "Character updated successfully");
    ASSERT_EQ(patches().size(), 1);
    EXPECT_EQ(patches()[0].path, "/story/character/c1");
    EXPECT_EQ(patches()[0].json()["fields"]["ai_message"], "Hello there");
    EXPECT_TRUE(server.requestsTo("PUT", "/character/{id}/visibility").isEmpty()) << "the stored visibility did not change";
}

TEST_F(StoryEditDialogTest, ASceneTrimsItsTextsLowersItsThemesAndKeepsWhatItDoesNotShow) {
    // There is no title and no isPublic here, and the greeting is given only to show that a scene
    // does not use it.
    Dialog d(StoryKind::Scenario, "s1",
             {{"genre", "  Noir "}, {"greeting", "Hi"}, {"world_building", {"docks"}}, {"conflict_resolution", "talk"}},
             counted(), &db);
    EXPECT_EQ(d.text("title"), "Untitled Scenario");
    // Themes are trimmed and lowered, so " Courage " becomes "courage". Tags keep their capitals,
    // as "Mystery" shows below.
    d.addItem("themes", " Courage ");
    d.addItem("tags", "Mystery");
    const Json fields = d.fields();
    std::vector<std::string> keys;
    for (const auto &[k, v] : fields.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"title", "description", "genre", "setting", "tone", "summary", "ai_message",
                                              "themes", "characters", "plot_points", "world_building",
                                              "conflict_resolution", "goals", "challenges", "tags"}));
    EXPECT_EQ(fields["genre"], "Noir");
    EXPECT_EQ(fields["ai_message"], "") << "a scene has no greeting fallback";
    EXPECT_EQ(fields["themes"], (Json{"courage"}));
    EXPECT_EQ(fields["tags"], (Json{"Mystery"}));
    EXPECT_EQ(fields["world_building"], (Json{"docks"}));
    // The stored string "talk" is not a list, so it goes out as an empty one, while the real list
    // in world_building is sent unchanged.
    EXPECT_EQ(fields["conflict_resolution"], Json::array());

    // No visibility stored: the switch (off) is sent after the edit.
    server.on("PATCH", "/story/{kind}/{id}").reply(200, "{}");
    server.on("PUT", "/scenario/{id}/visibility").reply(200, "{}");
    d.save();
    ASSERT_TRUE(waitFor([&] { return updates == 1; }));
    EXPECT_EQ(snackbar().text(), "Scene updated successfully");
    EXPECT_EQ(snackbar().kind(), "info");
    ASSERT_EQ(server.requestsTo("PUT", "/scenario/{id}/visibility").size(), 1);
    EXPECT_EQ(server.requestsTo("PUT", "/scenario/{id}/visibility")[0].json()["is_public"], false);
}

// The two kinds judge an empty name differently: a scene title is trimmed before the check, so
// three spaces are refused, while a character name is refused only when it has no characters at
// all.
TEST_F(StoryEditDialogTest, SavesThatAreRefusedBeforeSendingSayWhy) {
    const struct {
        StoryKind kind;
        Json data;
        bool signedOut;
        const char *toast;
        const char *kind_;
    } cases[] = {
        {StoryKind::Character, {{"name", ""}}, false, "Please enter a character name", "info"},
        {StoryKind::Scenario, {{"title", "   "}}, false, "Scene title cannot be empty", "info"},
        {StoryKind::Scenario, {{"title", "Dusk"}}, true, "Failed to update scene", "error"},
    };
    server.on("PATCH", "/story/{kind}/{id}").reply(200, "{}");
    for (const auto &c : cases) {
        // Nothing signs in again inside the loop, so the signed-out case has to stay last; any
        // case after it would run signed out too.
        if (c.signedOut) signOut();
        Dialog d(c.kind, "x1", c.data, counted(), &db);
        d.save();
        ASSERT_TRUE(waitFor([&] { return snackbar().text() == c.toast; })) << c.toast;
        EXPECT_EQ(snackbar().kind(), c.kind_) << c.toast;
        // A refused save leaves the dialog open and no longer busy, so the person can correct the
        // text and try again.
        EXPECT_TRUE(d.shown());
        EXPECT_FALSE(d.isSaving());
    }
    // A name of spaces is a name.
    signIn("u1");
    // The stored visibility equals the switch, so the edit is the only request this save needs,
    // and the only one with a scripted reply.
    Dialog spaces(StoryKind::Character, "c2", {{"name", "  "}, {"isPublic", false}}, counted(), &db);
    spaces.save();
    ASSERT_TRUE(waitFor([&] { return updates == 1; }));
    EXPECT_EQ(patches().size(), 1) << "only the last save reached the server";
}

TEST_F(StoryEditDialogTest, RealPeopleAreAskedAboutAndAFailedVisibilityPutsTheSwitchBack) {
    const QByteArray conflict = R"({"detail":{"error":"names_real_people","people":["Mia"]}})";
    // The replies are used in order: the first edit is refused with the names, the second one,
    // sent after the question, is accepted.
    server.on("PATCH", "/story/{kind}/{id}").reply(409, conflict).reply(200, "{}");
    server.on("PUT", "/character/{id}/visibility").reply(500, R"({"detail":"Not now."})");
    Dialog d(StoryKind::Character, "c1", {{"name", "Orin"}, {"isPublic", false}}, counted(), &db);
    // The switch now differs from the stored false, so the save goes on to a visibility request
    // once the edit is accepted.
    d.setPublic(true);
    d.save();
    ASSERT_TRUE(waitFor([&] { return modals().count() == 1; }));
    EXPECT_EQ(askedTitle(), "This names Mia");
    // The save is still running while the question is open; it waits for the answer.
    EXPECT_TRUE(d.isSaving());
    modals().closeTop(true);  // "Save anyway"
    ASSERT_TRUE(waitFor([&] { return !d.isSaving(); }));
    ASSERT_EQ(patches().size(), 2);
    // The first request never claims consent. Only the repeat, after the person agreed, carries
    // confirm_people as true.
    EXPECT_EQ(patches()[0].json()["confirm_people"], false);
    EXPECT_EQ(patches()[1].json()["confirm_people"], true);
    EXPECT_EQ(snackbar().text(), "Not now.");
    EXPECT_FALSE(d.isPublic()) << "the switch goes back to the stored value";
    EXPECT_TRUE(d.shown());
    // The edit itself was accepted, but the save counts as complete only when the visibility
    // request succeeds too, so the callback has not run.
    EXPECT_EQ(updates, 0);

    // "Edit them out": no second request, the dialog stays.
    server.on("PATCH", "/story/{kind}/{id}").reply(409, conflict);
    d.save();
    ASSERT_TRUE(waitFor([&] { return modals().count() == 1; }));
    modals().closeTop(false);
    ASSERT_TRUE(waitFor([&] { return !d.isSaving(); }));
    // Two requests came from the first save and one from this one; declining adds no fourth.
    EXPECT_EQ(patches().size(), 3);
    EXPECT_TRUE(d.shown());
}

TEST_F(StoryEditDialogTest, ADeclinedPublishIsMadePrivateAndAConfirmedOneIsForced) {
    // The visibility route names the cause under "reason", where the edit route above uses
    // "error". Both must lead to the same question.
    const QByteArray held = R"({"detail":{"reason":"names_real_people","people":["Mia","Jo"]}})";
    server.on("PUT", "/scenario/{id}/visibility").reply(409, held).reply(200, "{}");
    std::optional<std::optional<bool>> answer;
    QObject screen;
    // Starts a publish, answers its question with go and waits for the result. The task is not
    // awaited directly, because it stops at the question and the test would never get to answer
    // it.
    auto run = [&](bool go) {
        answer.reset();
        platform::fireAndForget(publish(&screen, &answer), "test");
        EXPECT_TRUE(waitUntil([&] { return modals().count() == 1; }));
        EXPECT_EQ(askedTitle(), "This names Mia and Jo");
        modals().closeTop(go);
        // Only the outer optional is checked, since a finished call may carry an empty inner
        // value.
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
    };
    run(false);
    EXPECT_EQ(*answer, std::optional<bool>(false));
    auto sent = server.requestsTo("PUT", "/scenario/{id}/visibility");
    ASSERT_EQ(sent.size(), 2);
    // Declining sends a second request that sets the story private, without the confirmation flag,
    // and the call then answers false.
    EXPECT_EQ(sent[1].json(), (Json{{"is_public", false}, {"confirm_people", false}}));

    // The confirmed request is refused as well. No further question follows: the server's detail
    // becomes the toast and the answer is empty.
    server.on("PUT", "/scenario/{id}/visibility").reply(409, held).reply(409, R"({"detail":"Still no."})");
    run(true);
    EXPECT_EQ(*answer, std::nullopt);
    sent = server.requestsTo("PUT", "/scenario/{id}/visibility");
    EXPECT_EQ(sent.last().json(), (Json{{"is_public", true}, {"confirm_people", true}}));
    EXPECT_EQ(snackbar().text(), "Still no.");
}

TEST_F(StoryEditDialogTest, OnlyTheExactCreatorDeletes) {
    admin.set("characters/c1", {{"name", "Orin"}, {"creator_id", "u1_av"}});
    // The id "u10_av" begins with the signed-in "u1", so a plain prefix comparison would wrongly
    // take this character for the person's own.
    admin.set("characters/c2", {{"name", "Other"}, {"creator_id", "u10_av"}});
    Dialog mine(StoryKind::Character, "c1", {{"name", "Orin"}, {"creator_id", "u1_av"}}, counted(), &db);
    mine.deleteItem();
    ASSERT_TRUE(waitFor([&] { return modals().count() == 1; }));
    EXPECT_EQ(askedTitle(), "Confirm Delete");
    modals().closeTop(true);
    ASSERT_TRUE(waitFor([&] { return updates == 1; }));
    EXPECT_FALSE(admin.read("characters/c1"));
    EXPECT_EQ(snackbar().text(), "Character deleted successfully");

    // The question is asked here too; the refusal comes only after the person confirms, and the
    // document must survive it.
    Dialog prefix(StoryKind::Character, "c2", {{"name", "Other"}, {"creator_id", "u10_av"}}, counted(), &db);
    prefix.deleteItem();
    ASSERT_TRUE(waitFor([&] { return modals().count() == 1; }));
    modals().closeTop(true);
    ASSERT_TRUE(waitFor([&] { return snackbar().text().startsWith("Error deleting character: "); }));
    EXPECT_EQ(snackbar().text(), "Error deleting character: Exception: Failed to delete character");
    EXPECT_TRUE(admin.read("characters/c2"));
    EXPECT_TRUE(prefix.shown());
    EXPECT_FALSE(prefix.isSaving());
    // Still the one update from the first delete; the failed one must not report a change.
    EXPECT_EQ(updates, 1);

    prefix.deleteItem();  // dismissing the question deletes nothing
    ASSERT_TRUE(waitFor([&] { return modals().count() == 1; }));
    // Dismissing closes the modal without an answer, unlike closeTop(false), and must end the same
    // way: nothing deleted and the dialog not stuck in saving.
    modals().dismiss(modals().topId());
    settle();
    EXPECT_FALSE(prefix.isSaving());
}

TEST_F(StoryEditDialogTest, TheDrawerEditsOnlyForTheCreatorAndOpensTheDialogFromTheDocument) {
    const struct {
        const char *creator;
        bool canEdit;
    } cases[] = {{"u1_av", true}, {"u1", true}, {"u10_av", false}, {"u", false}, {"", false}};
    // The creator must be the user id itself or that id followed by an underscore part. "u10_av"
    // shares only its first letters, "u" is too short, and an empty creator belongs to nobody.
    for (const auto &c : cases) {
        auto card = std::make_shared<CharacterCard>(CharacterCard::fromJson({{"id", "c1"}, {"name", "Orin"}}));
        card->creatorId = QString(c.creator);
        CharacterScenarioDetailDrawerState drawer(card, {}, &db);
        EXPECT_EQ(drawer.canEdit(), c.canEdit) << c.creator;
    }

    const std::function<void()> none;
    // A document that does not exist gives a null state and a toast naming the kind, so a caller
    // has to check the pointer.
    EXPECT_EQ(runTask(EditDialogs::showEditCharacterDialog("gone", none, &db)), nullptr);
    EXPECT_EQ(snackbar().text(), "Failed to load character data");
    EXPECT_EQ(runTask(EditDialogs::showEditScenarioDialog("gone", none, &db)), nullptr);
    EXPECT_EQ(snackbar().text(), "Failed to load scene data");

    admin.set("characters/c1", {{"name", "Orin"}, {"ai_message", "Ahoy"}, {"traits", platform::cloud::CloudArray{"calm"}}, {"creator_id", "u1_av"}});
    StoryEditDialogState *state = runTask(EditDialogs::showEditCharacterDialog("c1", counted(), &db));
    ASSERT_TRUE(state);
    // One modal in total, so the two failed loads above opened none.
    EXPECT_EQ(modals().count(), 1);
    EXPECT_EQ(state->text("ai_message"), "Ahoy");

    QmlHarness h;
    auto *root = qobject_cast<QQuickItem *>(h.load("StoryEditDialog.qml", {{"dialog", QVariant::fromValue<QObject *>(state)}}));
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    h.window()->resize(560, 860);
    root->setSize(QSizeF(560, 860));
    ASSERT_TRUE(h.waitForFrames(2));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
    // The picture is written only when the environment variable names a folder; an ordinary run
    // leaves no file.
    if (const QString dir = qEnvironmentVariable("QH_WALK_SHOTS"); !dir.isEmpty()) h.savePng(dir + "/edit_character.png");
    EXPECT_EQ(h.find<QQuickItem>("storyEditHeading")->property("text").toString(), "Edit Character");
    EXPECT_EQ(h.find<QQuickItem>("storyEditText_name")->property("text").toString(), "Orin");
    // The document has no isPublic, and a missing value reads as private.
    EXPECT_EQ(h.find<QQuickItem>("storyEditVisibility")->property("text").toString(), "Private - Only visible to you");
    EXPECT_TRUE(h.find<QQuickItem>("storyEditChip_traits")) << "the stored trait shows as a chip";

    // The buttons sit below the fold: scroll there first.
    root->setHeight(3000);
    h.window()->resize(560, 3000);
    ASSERT_TRUE(h.waitForFrames(2));
    // A QPointer turns null when its object is deleted, so the check after Cancel can tell whether
    // the state is alive without touching freed memory.
    QPointer<StoryEditDialogState> held(state);
    clickItem(h.find<QQuickItem>("storyEditCancel"));
    settle();
    EXPECT_EQ(modals().count(), 0) << "Cancel closes the dialog";
    EXPECT_EQ(updates, 0);
    // The leaving view still reads its state: freed only a moment later.
    EXPECT_TRUE(held);
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

TEST_F(StoryEditDialogTest, TheSceneDialogDrawsInBothThemes) {
    Dialog d(StoryKind::Scenario, "s1",
             {{"title", "Night Market"}, {"description", "A market that opens at midnight."}, {"themes", {"trust", "courage"}},
              {"plot_points", {"A lantern goes out"}}, {"isPublic", true}},
             {}, &db);
    EXPECT_EQ(d.heading(), "Edit Scene");
    EXPECT_EQ(d.deleteLabel(), "Delete Scene");
    EXPECT_EQ(d.visibilityText(), "Public - Visible to all users");
    // The view holds only a plain pointer to the dialog, which lives on this test's stack and so
    // outlasts both renderings.
    test::renderGalleryBoth("StoryEditDialog.qml", "story-edit-scene", {{"dialog", QVariant::fromValue<QObject *>(&d)}},
                            [](QmlHarness &h) {
                                auto *root = qobject_cast<QQuickItem *>(h.findObject("storyEditDialog"));
                                // The window and the root item are both made tall, so the long
                                // form fits into one picture without scrolling.
                                h.window()->resize(560, 2200);
                                root->setSize(QSizeF(560, 2200));
                            });
}

} // namespace
