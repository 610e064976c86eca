/*
 * Checks how characters and scenes are created, from the text helpers and the sheet's state to the
 * QML sheets, the dialogs and the create menu. The state validates the description and the avatar,
 * posts to a stub server, then opens the new story or shows a toast and stays open. Tests run
 * _create() to its end when they need its outcome, but start create() or the menu in the
 * background when a modal must be answered midway. Modals, snackbar and registry are process-wide,
 * so the fixture clears the first two after each test and a test that registers hooks removes them
 * itself.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include "features/home/home_controller.h"
#include "features/characters/character_scenario_creation.h"
#include "features/characters/story_create_sheet.h"
#include "features/agent_chat/search_agent_drawer.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "run_task.h"
#include "signed_in_cloud.h"
#include "temp_home.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;
using Sheet = StoryCreateSheetState;

namespace {

TEST(StoryCreateTexts, TheAgentRequestAndTheNewId) {
    // An idea of blanks counts as none, so the request ends without an "Idea:" part. Otherwise the
    // idea is trimmed before it is appended.
    EXPECT_EQ(Sheet::agentRequest(StoryKind::Scenario, "  "),
              "Help me create a new scenario. Use the scenario-design playbook, ask me what you need, then make it with story_create.");
    EXPECT_EQ(Sheet::agentRequest(StoryKind::Character, " A monk \n"),
              "Help me create a new character. Use the character-design playbook, ask me what you need, then make it with story_create."
              "\n\nIdea: A monk");
    // The new id may come under several keys. A plain "id" wins over "character_id", so the first
    // row gives "a" and not "b"; a number is turned into text, 7 into "7"; and an answer without a
    // known key gives an empty string.
    const struct {
        Json answer;
        const char *id;
    } cases[] = {{{{"id", "a"}, {"character_id", "b"}}, "a"}, {{{"scenario_id", "s"}}, "s"}, {{{"character_id", 7}}, "7"}, {Json::object(), ""}};
    for (const auto &c : cases) EXPECT_EQ(Sheet::createdId(c.answer), c.id) << c.answer.dump();
}

class StoryCreateSheetTest : public SignedInCloudTest {
protected:
    // Stub replies are in place before sign-in, and the avatar documents before HomeController is
    // registered, so work started by either finds its data. User u1 with current avatar a1 is what
    // yields the creator_id "u1_a1" in creation requests.
    void SetUp() override {
        server.on("POST", "/users/cache/avatar").reply(200, "{}");
        server.on("POST", "/api/v2/storage/reserve").reply(200, R"({"allowed":true,"reservation_id":"r1"})");
        server.on("POST", "/api/v2/storage/release").reply(200, "{}");
        signIn("u1");
        admin.set("avatars/a1", {{"userId", "u1"}, {"name", "Nova"}});
        admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a1"}}}});
        platform::Registry::instance().put(std::make_shared<HomeController>());
        settle();
    }
    // Modals go first and settle() last, so that whatever their closing sets in motion finishes in
    // this test and does not leak into the next.
    void TearDown() override {
        modals().clear();
        snackbar().dismiss();
        settle();
    }
    static platform::MessageHost &snackbar() { return platform::Navigator::instance().snackbar(); }
    static platform::ModalHost &modals() { return platform::Navigator::instance().modals(); }
    // The list grows over the whole test and is not reset between sheets, so a later check has to
    // allow for earlier requests.
    QList<RecordedRequest> creates(const char *path = "/character/create") const { return server.requestsTo("POST", path); }
    // A sheet whose story opens into `opened`.
    std::unique_ptr<Sheet> sheet(StoryKind kind) {
        // The callback counts finished creations, and the replaced opener records "kind:id"
        // instead of navigating. Both capture the fixture, so a sheet must not outlive the test
        // that made it.
        auto s = std::make_unique<Sheet>(kind, nullptr, [this] { ++created; });
        s->setOpenerForTesting([this](StoryKind k, const QString &id) { opened = (k == StoryKind::Scenario ? "scenario:" : "character:") + id; });
        return s;
    }
    // Writes a real 8 by 8 PNG into the temporary home and returns its path, so the upload has an
    // actual image file to work on.
    QString picture() {
        const QString dir = TempHome::current()->path() + "/pictures";
        QDir().mkpath(dir);
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        image.save(dir + "/face.png");
        return dir + "/face.png";
    }
    int created = 0;
    QString opened;
};

TEST_F(StoryCreateSheetTest, TooShortAToastTwentyCharactersAfterTrimmingCreatePrivateAndOpen) {
    server.on("POST", "/character/create").reply(200, R"({"success":true,"id":"c9"})");
    auto s = sheet(StoryKind::Character);
    // "nineteen chars okay" is 19 characters once trimmed, one below the minimum. The padding
    // would lift it over the limit if the raw text were counted.
    s->setDescription("   nineteen chars okay   ");
    runTask(s->_create());
    EXPECT_EQ(snackbar().text(), "Say a little more about who they are.");
    EXPECT_TRUE(creates().isEmpty());
    EXPECT_FALSE(s->busy());

    // Exactly 20 characters after trimming, the shortest description that is accepted; the trimmed
    // text is also what gets sent.
    s->setDescription("  exactly twenty chars \n");
    runTask(s->_create());
    ASSERT_EQ(creates().size(), 1);
    // The whole body is compared, so an extra field would fail as well. setPublic was not called,
    // which makes private the default.
    EXPECT_EQ(creates()[0].json(), (Json{{"description", "exactly twenty chars"}, {"creator_id", "u1_a1"}, {"isPublic", false}}))
        << "no picture_url without a picture";
    EXPECT_EQ(opened, "character:c9");
    EXPECT_EQ(created, 1);
    EXPECT_FALSE(s->shown()) << "a creation closes the sheet";

    // A scene that is too short gets its own wording, so the toast depends on the kind.
    auto scene = sheet(StoryKind::Scenario);
    scene->setDescription("short");
    runTask(scene->_create());
    EXPECT_EQ(snackbar().text(), "Say a little more about what happens.");
}

TEST_F(StoryCreateSheetTest, FailedCreationsKeepTheSheetAndSayWhy) {
    // Success needs both a boolean true and an id. The first row lacks the id, the second says
    // false despite having one, and the third has the string "yes", which does not count as true.
    // The server's own error text is preferred over the general message when there is one. A null
    // toast marks the row that succeeds.
    const struct {
        const char *path;
        int status;
        const char *body;
        const char *toast;
        const char *opened;
    } cases[] = {
        {"/character/create", 200, R"({"success":true})", "It couldn't be created just now. Try again.", ""},
        {"/character/create", 200, R"({"success":false,"id":"c1","error":"Too vague to build."})", "Too vague to build.", ""},
        {"/character/create", 200, R"({"success":"yes","id":"c1"})", "It couldn't be created just now. Try again.", ""},
        {"/scenario/create", 200, R"({"success":true,"scenario_id":"s4"})", nullptr, "scenario:s4"},
    };
    for (const auto &c : cases) {
        // The toast and the opened id carry over between rows. Without this reset, the third row
        // could pass on the identical toast left by an earlier one.
        snackbar().dismiss();
        opened.clear();
        server.on("POST", c.path).reply(c.status, c.body);
        auto s = sheet(QString(c.path).startsWith("/scenario") ? StoryKind::Scenario : StoryKind::Character);
        s->setDescription("A heist where my best friend is the mole");
        s->setPublic(false);
        runTask(s->_create());
        EXPECT_EQ(opened, c.opened) << c.body;
        if (c.toast) {
            // A failure must leave everything ready for another attempt: the sheet still open, not
            // busy, and the typed text kept.
            EXPECT_EQ(snackbar().text(), c.toast) << c.body;
            EXPECT_TRUE(s->shown()) << c.body;
            EXPECT_FALSE(s->busy()) << "the person can try again";
            EXPECT_EQ(s->description(), "A heist where my best friend is the mole");
        }
    }

    // No current avatar: nothing is sent.
    signIn("u3");
    admin.set("users/u3", {{"name", "no avatar"}});
    // The loop above has already posted characters, so the check compares with this count and not
    // with zero.
    const int before = creates().size();
    auto s = sheet(StoryKind::Character);
    // Long enough to pass the length check, so the missing avatar is the only thing that can stop
    // the creation.
    s->setDescription("A lighthouse keeper who never sleeps");
    runTask(s->_create());
    EXPECT_EQ(snackbar().text(), Sheet::NoAvatar);
    EXPECT_EQ(creates().size(), before);
}

TEST_F(StoryCreateSheetTest, WithoutAnImageModelTheSheetPromisesNoDrawnPicture) {
    // The reply is set before the sheet is built, because the sheet asks for the status without
    // being told to. The note changes only once the answer arrives, hence the wait.
    server.on("GET", "/api/speech/status").reply(200, R"({"pictures":"none","speech":"none","transcription":"none"})");
    auto none = sheet(StoryKind::Character);
    ASSERT_TRUE(waitUntil([&] { return none->pictureNote().startsWith("No image model is set up"); })) << none->pictureNote().toStdString();
    server.on("GET", "/api/speech/status").reply(200, R"({"pictures":"endpoint"})");
    // A fresh sheet picks up the changed status, and this answer leaves out the speech and
    // transcription keys without harm.
    auto drawn = sheet(StoryKind::Scenario);
    settle();
    EXPECT_EQ(drawn->pictureNote(), "Otherwise one is drawn with the image model in your agent settings, billed on usage.");
}

TEST_F(StoryCreateSheetTest, AnOwnPictureIsSentUntilRemovedAndCreatingWaitsForItsUpload) {
    server.on("POST", "/story/upload-image").reply(200, R"({"url":"http://stored/face.png"})");
    server.on("POST", "/character/create").reply(200, R"({"success":true,"id":"c2"})");
    auto s = sheet(StoryKind::Character);
    const QString file = picture();
    // Stands in for the file dialog and finishes with the path straight away.
    s->setPickerForTesting([file]() -> QCoro::Task<std::optional<QString>> { co_return file; });
    s->setDescription("A lighthouse keeper who never sleeps");
    s->pickPicture();
    // Checked with no wait in between: the flag has to be set by the time pickPicture() returns,
    // or a quick press on create would slip through before the upload begins.
    ASSERT_TRUE(s->checkingPicture());
    EXPECT_EQ(s->pictureLabel(), "Checking your picture…");
    // The description is valid, so only the running upload holds this back. The attempt is
    // dropped, not queued, which is why exactly one request is expected at the end.
    runTask(s->_create());
    EXPECT_TRUE(creates().isEmpty()) << "creating during an upload does nothing";
    ASSERT_TRUE(waitUntil([&] { return !s->checkingPicture(); }));
    EXPECT_EQ(s->pictureUrl(), "http://stored/face.png");
    EXPECT_EQ(s->pictureNote(), "Nothing will be drawn — your own picture is free.");

    // Removing the picture brings back the original label and must leave the sheet able to take a
    // new one, even the same file.
    s->removePicture();
    EXPECT_EQ(s->pictureLabel(), "Use your own picture");
    s->pickPicture();
    ASSERT_TRUE(waitUntil([&] { return !s->checkingPicture(); }));
    runTask(s->_create());
    ASSERT_EQ(creates().size(), 1);
    EXPECT_EQ(creates()[0].json()["picture_url"], "http://stored/face.png");

    server.on("POST", "/story/upload-image").reply(500, R"({"detail":"disk"})");
    // A new sheet starts without a picture, so an empty URL afterwards means the failed upload
    // stored nothing. The person still gets a toast about it.
    auto again = sheet(StoryKind::Character);
    again->setPickerForTesting([file]() -> QCoro::Task<std::optional<QString>> { co_return file; });
    again->pickPicture();
    ASSERT_TRUE(waitUntil([&] { return !again->checkingPicture(); }));
    EXPECT_EQ(again->pictureUrl(), "") << "a failed upload sets no picture";
    EXPECT_FALSE(snackbar().text().isEmpty());
}

TEST_F(StoryCreateSheetTest, AnyoneCreatesPrivateThenPublishesAndKeepPrivateStillOpens) {
    server.on("POST", "/character/create").reply(200, R"({"success":true,"id":"c3"})");
    // The server refuses to publish because the story names a real person. That happens after the
    // character exists, so the refusal cannot undo the creation.
    server.on("PUT", "/character/{id}/visibility").reply(409, R"({"detail":{"reason":"names_real_people","people":["Mia"]}})");
    auto s = sheet(StoryKind::Character);
    s->setDescription("A grandmother who says the thing nobody will");
    s->setPublic(true);
    EXPECT_EQ(s->visibilityNote(),
              "Anyone on Quarnhold can find it and play it, with your avatar shown as its creator. Keep real people from your life out of it.");
    // Started without waiting for its end: it pauses on the question below, and waiting here would
    // block the answer it needs.
    s->create();
    ASSERT_TRUE(waitUntil([&] { return modals().count() == 1; })) << "the real-people question";
    EXPECT_EQ(creates()[0].json()["isPublic"], false) << "created private first";
    // Answering false keeps the story private. It must still open, since the character c3 was
    // already created.
    modals().closeTop(false);
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, "character:c3");
}

TEST_F(StoryCreateSheetTest, TheSheetShowsItsPartsAndAnExampleFillsTheField) {
    auto s = sheet(StoryKind::Scenario);
    QmlHarness h;
    auto *root = qobject_cast<QQuickItem *>(h.load("StoryCreateSheet.qml", {{"sheet", QVariant::fromValue<QObject *>(s.get())}}));
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    h.window()->resize(560, 1000);
    root->setSize(QSizeF(560, 1000));
    ASSERT_TRUE(h.waitForFrames(2));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
    if (const QString dir = qEnvironmentVariable("QH_WALK_SHOTS"); !dir.isEmpty()) h.savePng(dir + "/create_scene.png");
    EXPECT_EQ(h.find<QQuickItem>("storyCreateTitle")->property("text").toString(), "New scene");
    EXPECT_EQ(h.find<QQuickItem>("storyCreateButton")->property("text").toString(), "Create and start playing");
    // The click has to travel from the QML through the state and back into the text field, so both
    // ends are checked.
    clickItem(h.find<QQuickItem>("storyCreateExample3"));
    settle();
    EXPECT_EQ(s->description(), "The last ship off a dying planet");
    EXPECT_EQ(h.find<QQuickItem>("storyCreateDescription")->property("text").toString(), "The last ship off a dying planet");
    // Visibility starts as private, so a true value can only come from this click.
    clickItem(h.find<QQuickItem>("storyCreateAnyone"));
    settle();
    EXPECT_TRUE(s->isPublic());
}

TEST_F(StoryCreateSheetTest, DesigningWithTheAgentGoesToItsPageWhereTheWindowHasOne) {
    QStringList asked;
    SearchAgentDrawer::Hooks hooks;
    // Returning true tells the caller that the agent page took the request, which keeps the chat
    // sheet from opening as well.
    hooks.askOnAgentPage = [&asked](const QString &request) {
        asked << request;
        return true;
    };
    platform::Registry::instance().put(std::make_shared<SearchAgentDrawer::Hooks>(hooks));
    auto s = sheet(StoryKind::Character);
    s->setDescription("  A monk  ");
    s->designWithAgent();
    settle();
    // The description is trimmed on this route too, so the page receives the same text as for
    // plain "A monk".
    EXPECT_EQ(asked, QStringList{Sheet::agentRequest(StoryKind::Character, "A monk")});
    EXPECT_EQ(modals().count(), 0) << "the agent page took it: no chat sheet opens";
    EXPECT_FALSE(SearchAgentDrawer::isOpen());
    // The hook holds a reference to the local list, so leaving it registered would let a later
    // test call into a dead variable.
    platform::Registry::instance().remove<SearchAgentDrawer::Hooks>();
}

TEST_F(StoryCreateSheetTest, AMenuEntryClosesTheMenuWithItsKind) {
    QVariant chosen;
    bool done = false;
    // The coroutine writes to the test's locals through references, so the test waits for done
    // before it looks at the result.
    auto waiting = [&]() -> QCoro::Task<> {
        auto showing = platform::Navigator::instance().showBottomSheet(QUrl("qrc:/Quarnhold/features/characters/CreateOptionsSheet.qml"));
        chosen = co_await std::move(showing);
        done = true;
    };
    // This runs before the click so that the Navigator has a modal to close. The harness loads the
    // same QML separately, and its entry closes the Navigator's top modal with the chosen kind,
    // which resumes the coroutine.
    platform::fireAndForget(waiting(), "menu");
    QmlHarness h;
    auto *root = qobject_cast<QQuickItem *>(h.load("CreateOptionsSheet.qml"));
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    h.window()->resize(480, 300);
    ASSERT_TRUE(h.waitForFrames(2));
    clickItem(h.find<QQuickItem>("createSceneEntry"));
    ASSERT_TRUE(waitUntil([&] { return done; })) << h.errors().join('\n').toStdString();
    EXPECT_EQ(chosen.toString(), "scenario");
}

TEST_F(StoryCreateSheetTest, TheThemeDialogPagesThemesAndGeneratesForThePageShown) {
    QVariant chosen;
    bool done = false;
    const QVariantList themes{QVariantMap{{"name", "Rivals"}, {"description", ""}},
                              QVariantMap{{"name", "Mentor"}, {"description", "A personalized theme based on your story entries."}}};
    // One set of properties serves both the modal opened through the Navigator and the copy in the
    // harness, so the two agree on the themes.
    const QVariantMap properties{{"themes", themes}, {"kindWord", "scenario"}, {"displayWord", "Scenario"}, {"accent", "#AB47BC"}};
    auto waiting = [&]() -> QCoro::Task<> {
        auto showing = platform::Navigator::instance().showDialog(QUrl("qrc:/Quarnhold/features/characters/JournalThemeDialog.qml"), properties);
        chosen = co_await std::move(showing);
        done = true;
    };
    platform::fireAndForget(waiting(), "themes");
    QmlHarness h;
    auto *root = qobject_cast<QQuickItem *>(h.load("JournalThemeDialog.qml", properties));
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    h.window()->resize(600, 800);
    root->setSize(QSizeF(600, 600));
    ASSERT_TRUE(h.waitForFrames(2));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
    EXPECT_EQ(h.find<QQuickItem>("journalThemeTitle")->property("text").toString(), "Create Your Scenario");
    EXPECT_EQ(h.find<QQuickItem>("journalThemePosition")->property("text").toString(), "1 of 2");
    QQuickItem *pages = h.find<QQuickItem>("journalThemePages");
    // Pages count from 0 here but from 1 in the label, so index 1 reads "2 of 2". Its resting
    // place is one page width along, and the wait accepts half a pixel of difference.
    pages->setProperty("currentIndex", 1);
    // The page slides in: tap once it has come to rest.
    ASSERT_TRUE(waitUntil([&] { return qAbs(pages->property("contentX").toReal() - pages->width()) < 0.5; }));
    ASSERT_TRUE(h.waitForFrames(2));
    EXPECT_EQ(h.find<QQuickItem>("journalThemePosition")->property("text").toString(), "2 of 2");
    // The button's name ends in the page index, and that index is also the result the dialog
    // closes with: 1 stands for "Mentor".
    clickItem(h.find<QQuickItem>("journalThemeGenerate1"));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // An empty result would convert to 0, so expecting 1 also rules out a dialog that closed
    // without a choice.
    EXPECT_EQ(chosen.toInt(), 1) << "the shown page's theme is chosen";

    // This dialog is only loaded, in a harness of its own, to show that it accepts its properties
    // without QML errors.
    QmlHarness progress;
    ASSERT_TRUE(progress.load("JournalIdeaProgressDialog.qml", {{"title", "Creating Scenario"}, {"message", "Based on \"Rivals\""}}))
        << progress.errors().join('\n').toStdString();
    EXPECT_TRUE(progress.errors().isEmpty()) << progress.errors().join('\n').toStdString();
}

TEST_F(StoryCreateSheetTest, TheCreateMenuAsksForAnAvatarFirstAndOpensTheChosenSheet) {
    platform::fireAndForget(CharacterScenarioCreation::showCreateOptionsMenu(), "menu");
    ASSERT_TRUE(waitUntil([&] { return modals().count() == 1; }));
    // Gives the same value as a click on the scene entry in the menu, without loading the menu's
    // QML.
    modals().closeTop(QString("scenario"));
    // The menu closes before the sheet opens, so for a moment there may be no top modal; the null
    // check covers that gap.
    ASSERT_TRUE(waitUntil([&] {
        const platform::Modal *m = modals().find(modals().topId());
        return m && m->source.toString().endsWith("StoryCreateSheet.qml");
    }));
    // The sheet's state travels in the modal's properties as a QObject pointer, so the cast also
    // confirms its type.
    auto *open = qobject_cast<Sheet *>(modals().find(modals().topId())->properties.value("sheet").value<QObject *>());
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->isScenario());
    // The sheet must be gone before the next user signs in, or the later wait for exactly one
    // modal would be met by it.
    modals().clear();
    settle();

    signIn("u3");
    // This user has no currentAvatar, so the one modal that appears is the avatar question in
    // place of the menu.
    admin.set("users/u3", {{"name", "no avatar"}});
    platform::fireAndForget(CharacterScenarioCreation::showCreateOptionsMenu(), "menu");
    ASSERT_TRUE(waitUntil([&] { return modals().count() == 1; }));
    const platform::Modal *asked = modals().find(modals().topId());
    EXPECT_EQ(asked->properties.value("title").toString(), "Avatar Required");
    EXPECT_EQ(asked->properties.value("message").toString(), "You need to select an avatar before creating a character or scene.");
}

} // namespace
