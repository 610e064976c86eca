// Stories through the real application: a new person, past sign-up and onboarding, plays a
// story against a character another person made public: the opening beat, an offered move,
// a line of their own, the story's settings, and the thread again after leaving it.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QTest>

#include "assistive.h"
#include "base/cloud/app_cloud.h"
#include "cloud_admin.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/upload_task.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "services/theme/app_theme_service.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

FakeReply beatReply(const QString &beat, const Json &choices) {
    const Json answer{{"beat", beat.toStdString()}, {"score", 0.8}, {"choices", choices}};
    return FakeReply::jsonValue(200, {{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", answer.dump()}}},
                                                    {"finish_reason", "stop"}}}}});
}

// The request's system prompt: the text of its first message when that is the system's.
QString systemPrompt(const Json &sent) {
    const Json *messages = json::member(sent, "messages");
    if (!messages || !messages->is_array() || messages->empty()) return {};
    const Json &first = messages->front();
    return json::string(first, "role") == u"system" ? json::string(first, "content") : QString();
}

// Whether one of the person's messages in the request opens with `words`.
bool personOpensWith(const Json &sent, const QString &words) {
    const Json *messages = json::member(sent, "messages");
    if (!messages || !messages->is_array()) return false;
    return std::any_of(messages->begin(), messages->end(), [&](const Json &m) {
        return json::string(m, "role") == u"user" && json::string(m, "content").startsWith(words);
    });
}

// The answer to a request that is no part of the story: one the app makes on its own time,
// such as the companion's first look a minute after the start, which comes in the middle of
// a walk on a busy machine. The companion keeps silent.
FakeReply silence() {
    const Json decision{{"should_send", false}, {"reason", "nothing to add"}, {"next_check_reason", "later"}};
    return FakeReply::jsonValue(200, {{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", decision.dump()}}},
                                                    {"finish_reason", "stop"}}}}});
}

void bothLooks(Walk &walk, const QString &name) {
    AppThemeService &theme = AppThemeService::fromRegistry();
    const int brightness = theme.brightnessModeIndex();
    walk.shot(name);
    theme.setBrightnessModeIndex(theme.isLightMode() ? 0 : 1);
    walk.shot(name + "b-other-brightness");
    theme.setBrightnessModeIndex(brightness);
}

TEST(StoriesWalk, PlayAStoryAgainstACharacter) {
    ASSERT_TRUE(QDir(TempHome::current()->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "the walk starts from an empty home folder";
    ConfiguredModelEndpoint endpoint;
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("stories.walk@example.com"));
    if (HasFatalFailure()) return;
    const QString uid = SignedInUser::uid();
    namespace cloud = platform::cloud;
    CloudAdmin admin(*AppCloud::db());
    // Nell's picture, kept where the server keeps the pictures of characters.
    QImage image(600, 600, QImage::Format_RGB32);
    image.fill(QColor(0x2E, 0x6F, 0x9E));
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
    const auto stored = cloud::CloudProject::instance()->storage().ref(QStringLiteral("character_display_images/nell.png"));
    runTask(stored.putData(png, cloud::SettableMetadata{QStringLiteral("image/png"), std::nullopt, {}})->result());
    admin.set(QStringLiteral("characters/nell"),
              cloud::CloudMap::fromJson(Json{{"name", "Nell"}, {"tagline", "Keeps the lighthouse"}, {"creator_id", "second-person_av"},
                                             {"isPublic", true}, {"ai_message", "You came through the storm."},
                                             {"picture", "nell.png"}}));
    admin.set(QStringLiteral("avatars/av"), cloud::CloudMap::fromJson(Json{{"name", "Wren"}, {"userId", "second-person"}}));

    // Each beat after the opening reads the story so far and the person's move or line.
    const QString storyteller = QStringLiteral("You are the storyteller");
    endpoint.require({.kind = "story beat after a move", .recognisedBy = storyteller, .fromPerson = {"Thank her for the light"},
                      .earlier = {"flickers* above you"}});
    endpoint.require({.kind = "story beat after a typed line", .recognisedBy = storyteller, .fromPerson = {"Can I stay the night"},
                      .earlier = {"flickers* above you", "Thank her for the light", "Nobody thanks the light"}});
    // Asked for a post, the agent reads the story it names: what it gets back is the story.
    QString postThread;
    endpoint.require({.kind = "post from a story, after reading it", .carries = {"She hands you a cup of tea"},
                      .never = {"No such story thread", "No avatar is selected"}});
    // Told apart by who asks: the storyteller (one request a beat), the agent asked for a post,
    // and whatever else comes on the app's own time.
    int beats = 0;
    int reads = 0;
    endpoint.provider().completions().handle([&beats, &postThread, &reads, &storyteller](const RecordedRequest &request) {
        const Json sent = request.json();
        if (systemPrompt(sent).startsWith(storyteller)) {
            ++beats;
            if (beats == 1)
                return beatReply("The lamp *flickers* above you. \"You came through the storm,\" Nell says, and waits.",
                                 Json::array({Json{{"energy", "heart"}, {"text", "Thank her for the light"}},
                                              Json{{"energy", "throat"}, {"text", "Ask why she stays"}}}));
            if (beats == 2)
                return beatReply("Nell smiles. **Nobody thanks the light**, she says.", Json::array({Json{{"energy", "mind"}, {"text", "Look at the sea"}}}));
            return beatReply("She hands you a cup of tea.", Json::array());
        }
        if (postThread.isEmpty() || !personOpensWith(sent, "Make a post from my conversation with \"Nell\" (story thread " + postThread + ")"))
            return silence();
        // The agent, asked for a post from the story, calls `stories` until it has run (a first
        // call loads the tool's group).
        const Json last = sent.contains("messages") && !sent["messages"].empty() ? sent["messages"].back() : Json::object();
        const bool stillToRead = last.value("role", "") != "tool" || last.value("content", "").find("\"not_run\":true") != std::string::npos;
        if (reads < 3 && stillToRead) {
            ++reads;
            const Json call{{"id", "call_read"}, {"type", "function"},
                            {"function", {{"name", "stories"}, {"arguments", Json{{"action", "read"}, {"conversation_id", postThread.toStdString()}}.dump()}}}};
            return FakeReply::jsonValue(200, {{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", nullptr}, {"tool_calls", {call}}}},
                                                            {"finish_reason", "tool_calls"}}}}});
        }
        return FakeReply::jsonValue(200, {{"choices", {{{"index", 0},
                                                        {"message", {{"role", "assistant"}, {"content", "Here are three beats to choose from."}}},
                                                        {"finish_reason", "stop"}}}}});
    });

    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/character/nell")), QStringLiteral("walk"));
    ASSERT_TRUE(walk.wait("storyScreen", 20s));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Nell") && walk.find("storyMoveCard") != nullptr; }, 60s))
        << walk.screen().toStdString();
    EXPECT_TRUE(walk.waitFor([&] { return walk.find("storyProse") != nullptr; }, 10s));
    // Who made the character, its tagline under the portrait, and dictation beside the field.
    EXPECT_TRUE(walk.waitFor([&] { return walk.showsText("by Wren"); }, 10s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Keeps the lighthouse"));
    EXPECT_TRUE(walk.find("storyMic") != nullptr);
    EXPECT_TRUE(walk.find("storyCosmicField") != nullptr);
    EXPECT_TRUE(walk.waitFor([&] { return walk.find("storyBackdropPicture") != nullptr; }, 10s)) << "the picture shows behind the story";
    // The title bar names the story shown, not the section under it.
    EXPECT_TRUE(walk.waitFor([&] {
        const QQuickItem *crumb = walk.find("breadcrumbPage");
        return crumb && crumb->isVisible() && crumb->property("text").toString() == "Nell";
    }, 10s)) << walk.screen().toStdString();
    bothLooks(walk, "s01-opening-beat");

    // An offered move.
    walk.click("storyMoveCard");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Thank her for the light") && walk.find("storyMoveText")
                                          && walk.find("storyMoveText")->property("text").toString() == "Look at the sea"; }, 60s))
        << walk.screen().toStdString();
    EXPECT_EQ(beats, 2);

    // A line of the person's own, sent with Return.
    walk.type("storyInput", "Can I stay the night");
    walk.key(Qt::Key_Return);
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Can I stay the night"); }, 10s));
    ASSERT_TRUE(walk.waitFor([&] { return beats == 3 && walk.find("storyUnfold") && walk.find("storyMoveCard") == nullptr; }, 60s))
        << walk.screen().toStdString();
    bothLooks(walk, "s02-played");
    // Scrolled back, the beats stay below the see-through bar, never under the back arrow.
    {
        QQuickItem *thread = walk.find("storyThread");
        QQuickItem *back = walk.find("storyBack");
        ASSERT_TRUE(thread && back);
        thread->setProperty("contentY", thread->property("originY").toDouble() - thread->property("topMargin").toDouble());
        const double threadTop = thread->mapToScene(QPointF(0, 0)).y();
        const double backBottom = back->mapToScene(QPointF(0, back->height())).y();
        EXPECT_GE(threadTop, backBottom) << "the thread's clip starts below the bar";
    }

    // The thread is kept under the person's conversations.
    QString thread;
    for (const auto &[path, data] : admin.dump(QStringLiteral("users/") + uid + QStringLiteral("/Conversations")))
        if (path.count(u'/') == 3 && data.value(QStringLiteral("characterId")).toString() == u"nell") thread = path.section(u'/', 3, 3);
    ASSERT_FALSE(thread.isEmpty());

    // The story as a screen reader meets it: every control named, apart and reachable.
    {
        QQuickItem *story = walk.wait("storyScreen");
        ASSERT_TRUE(story);
        const QStringList faults = screenFaults(story) + sameNames(story);
        EXPECT_TRUE(faults.isEmpty()) << "on the story:\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
    }
    // The settings sheet lies over the whole story, its top bar too: a press on the story's ⋮
    // behind its scrim closes the sheet and opens no menu. Escape closes it with the keyboard
    // back on the button that opened it.
    {
        QObject *storyMenu = app.window->findChild<QObject *>(QStringLiteral("storyMenu"));
        ASSERT_TRUE(storyMenu);
        QQuickItem *more = walk.wait("storyMore");
        ASSERT_TRUE(more);
        walk.click("storySettingsButton");
        QQuickItem *sheet = walk.wait("storySettingsSheet", 20s);
        ASSERT_TRUE(sheet);
        const auto keyboardInSheet = [&] {
            for (QQuickItem *up = app.window->activeFocusItem(); up; up = up->parentItem())
                if (up == sheet) return true;
            return false;
        };
        EXPECT_TRUE(walk.waitFor(keyboardInSheet, 5s)) << "the sheet opened with the keyboard outside it";
        QTest::mouseClick(app.window, Qt::LeftButton, Qt::NoModifier, more->mapToScene(QPointF(more->width() / 2, more->height() / 2)).toPoint());
        QTest::qWait(300);
        EXPECT_FALSE(storyMenu->property("visible").toBool()) << "the ⋮ behind the sheet's scrim opened its menu";
        EXPECT_TRUE(walk.waitFor([&] { return !sheet->isVisible(); }, 5s)) << "a press on the scrim left the sheet open";
        if (storyMenu->property("visible").toBool()) QMetaObject::invokeMethod(storyMenu, "close");
        walk.click("storySettingsButton");
        ASSERT_TRUE(walk.waitFor([&] { return sheet->isVisible() && keyboardInSheet(); }, 5s));
        walk.key(Qt::Key_Escape);
        EXPECT_TRUE(walk.waitFor([&] { return !sheet->isVisible(); }, 5s)) << "Escape left the story's settings open";
        EXPECT_TRUE(walk.waitFor([&] { return app.window->activeFocusItem() && app.window->activeFocusItem()->objectName() == u"storySettingsButton"; }, 5s))
            << "after Escape the keyboard is on " << (app.window->activeFocusItem() ? app.window->activeFocusItem()->objectName().toStdString() : "nothing");
    }
    // Settings: a gentler story, saved on the server at once (the thread has beats).
    walk.click("storySettingsButton");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("storySettingsSave") != nullptr; }, 20s));
    walk.click("storyIntensity_gentle");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Warm, hopeful, low pressure."); }, 5s));
    bothLooks(walk, "s03-settings");
    // The model that writes the story is the agent's own choice, set over the story's sheet.
    walk.click("storyAgentSettingsRow");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("settings_close") != nullptr; }, 10s)) << walk.screen().toStdString();
    bothLooks(walk, "s03b-agent-settings");
    walk.click("settings_close");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("settings_close") == nullptr && walk.find("storySettingsSave"); }, 10s));
    walk.click("storySettingsSave");
    const QString state = QStringLiteral("users/%1/Conversations/%2/story/state").arg(uid, thread);
    ASSERT_TRUE(walk.waitFor([&] {
        const auto doc = admin.read(state);
        return doc && cloud::toJson(*doc)["settings"]["intensity"] == "gentle";
    }, 20s)) << "the settings never reached the thread";

    // Leaving and coming back continues the same thread, at once from the cache.
    platform::Navigator::instance().back();
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("storyScreen") == nullptr; }, 20s));
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/character/nell")), QStringLiteral("walk"));
    ASSERT_TRUE(walk.wait("storyScreen", 20s));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Can I stay the night") && walk.find("storyUnfold"); }, 20s))
        << walk.screen().toStdString();
    EXPECT_EQ(beats, 3) << "no new opening for a thread that has beats";
    bothLooks(walk, "s04-reopened");

    // A new story of the same character starts a thread of its own with an opening beat.
    walk.click("storyMore");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("storyMenuNew") != nullptr; }, 10s));
    bothLooks(walk, "s04a-menu");
    walk.click("storyMenuNew");
    ASSERT_TRUE(walk.waitFor([&] { return beats == 4 && walk.find("storyProse") && !walk.showsText("Can I stay the night"); }, 60s))
        << walk.screen().toStdString();
    int threads = 0;
    for (const auto &[path, data] : admin.dump(QStringLiteral("users/") + uid + QStringLiteral("/Conversations")))
        if (path.count(u'/') == 3 && data.value(QStringLiteral("characterId")).toString() == u"nell") ++threads;
    EXPECT_EQ(threads, 2);

    // The past threads: both are listed, the open one marked; choosing the first one goes back to it.
    walk.click("storyMore");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("storyMenuThreads") != nullptr; }, 10s));
    walk.click("storyMenuThreads");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("storyThreadRow_" + thread) != nullptr; }, 20s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Your conversations"));
    bothLooks(walk, "s04b-threads");
    walk.click("storyThreadRow_" + thread);
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Can I stay the night") && walk.find("storyThreadsSheet") == nullptr; }, 20s))
        << walk.screen().toStdString();
    EXPECT_EQ(beats, 4) << "a past thread is continued, not begun again";
    // The threads hold the keyboard as a dialog does: it comes in on a thread, and Escape closes
    // them with the keyboard back on the story's menu button.
    walk.click("storyMore");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("storyMenuThreads") != nullptr; }, 10s));
    walk.click("storyMenuThreads");
    QQuickItem *sheet = nullptr;
    ASSERT_TRUE(walk.waitFor([&] {
        sheet = walk.find("storyThreadsSheet");
        QQuickItem *at = app.window->activeFocusItem();
        return sheet && sheet->isVisible() && at && sheet->isAncestorOf(at);
    }, 20s)) << "the threads took no keyboard";
    walk.key(Qt::Key_Tab);
    EXPECT_TRUE(sheet->isAncestorOf(app.window->activeFocusItem())) << "Tab left the threads";
    walk.key(Qt::Key_Escape);
    EXPECT_TRUE(walk.waitFor([&] { return !walk.find("storyThreadsSheet"); }, 5s)) << "Escape left the threads open";
    EXPECT_TRUE(walk.waitFor([&] { return app.window->activeFocusItem() == walk.find("storyMore"); }, 5s))
        << "the keyboard did not go back to the menu button";

    // A link whose id is not one plain segment shows the not-found look.
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/character/a%2Fb")), QStringLiteral("walk"));
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("storyNotFound") != nullptr; }, 20s)) << walk.screen().toStdString();

    // Messages: the newest story with Nell, a scene story and a chat with a second account's
    // avatar, all from the person's conversations in the cloud.
    const auto at = [](int minutesAgo) { return platform::Timestamp::fromMicros(platform::now().micros() - minutesAgo * 60'000'000LL); };
    admin.set(QStringLiteral("scenarios/harbour"), cloud::CloudMap::fromJson(Json{{"title", "The harbour"}, {"isPublic", true}}));
    admin.set(QStringLiteral("users/%1/Conversations/harbour-thread").arg(uid),
              cloud::CloudMap{{"type", "scenario"}, {"scenarioId", "harbour"}, {"scenarioName", "The harbour"},
                              {"last_message_preview", "Gulls circle the boats."}, {"updated_at", at(90)},
                              {"lastUpdated", platform::text::isoLocal(at(90))}});
    admin.set(QStringLiteral("users/%1/Conversations/wren-chat").arg(uid),
              cloud::CloudMap{{"type", "avatar"}, {"title", "Wren and you"}, {"last_message_preview", "See you at the lighthouse?"},
                              {"last_message", "assistant"}, {"updated_at", at(200)}, {"lastUpdated", platform::text::isoLocal(at(200))},
                              {"participants", cloud::CloudArray{cloud::CloudMap{{"userId", uid}, {"avatarId", "me"}, {"avatarName", "Me"}},
                                                                 cloud::CloudMap{{"userId", "second-person"}, {"avatarId", "wren"},
                                                                                 {"avatarName", "Wren"}}}}});
    platform::Navigator::instance().back();
    platform::Navigator::instance().back();
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("storyScreen") == nullptr && walk.find("storyNotFound") == nullptr; }, 20s))
        << walk.screen().toStdString();
    walk.click("railItem_13");
    ASSERT_TRUE(walk.wait("logView", 20s));
    // A conversation can start here: "New message" lists other people's avatars, or says why none.
    walk.click("inboxNewMessage");
    ASSERT_TRUE(walk.wait("inboxPeople")) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.findPrefix("inboxPerson_") || walk.showsText("Nobody else has an avatar on this server yet"); }, 20s))
        << walk.screen().toStdString();
    walk.click("inboxPeopleClose");
    QString newest;
    for (const auto &[path, data] : admin.dump(QStringLiteral("users/") + uid + QStringLiteral("/Conversations")))
        if (path.count(u'/') == 3 && data.value(QStringLiteral("characterId")).toString() == u"nell" && path.section(u'/', 3, 3) != thread)
            newest = path.section(u'/', 3, 3);
    ASSERT_FALSE(newest.isEmpty());
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("inboxCard_" + newest) && walk.find("inboxCard_harbour-thread")
                                          && walk.find("inboxCard_wren-chat"); }, 40s))
        << walk.screen().toStdString();
    EXPECT_TRUE(walk.find("inboxCard_" + thread) == nullptr) << "only the newest story with a character is listed";
    EXPECT_TRUE(walk.showsText("Wren"));
    EXPECT_TRUE(walk.showsText("The harbour"));
    bothLooks(walk, "s05-messages");

    // A window 540 pixels wide: the cards fit inside it.
    const QSize wide = app.window->size();
    app.window->resize(540, 900);
    const auto cardsFit = [&] {
        for (const QString &card : {"inboxCard_" + newest, QStringLiteral("inboxCard_wren-chat")}) {
            QQuickItem *item = walk.find(card);
            if (!item || !item->isVisible() || item->width() <= 0) return false;
            const QPointF left = item->mapToScene(QPointF(0, 0));
            if (left.x() < 0 || left.x() + item->width() > 540) return false;
        }
        return true;
    };
    ASSERT_TRUE(walk.waitFor(cardsFit, 20s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("See you at the lighthouse?"));
    bothLooks(walk, "s05n-messages-540");
    app.window->resize(wide);
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("inboxCard_harbour-thread") && walk.find("inboxCard_harbour-thread")->isVisible(); }, 20s))
        << walk.screen().toStdString();

    // A scene story goes: its actions, the confirmation, and it is gone from the cloud.
    QQuickItem *harbour = walk.find("inboxCard_harbour-thread");
    const QPoint middle = harbour->mapToScene(QPointF(harbour->width() / 2, harbour->height() / 2)).toPoint();
    QTest::mouseClick(app.window, Qt::RightButton, Qt::NoModifier, middle);
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("inboxDeleteChat") != nullptr; }, 10s)) << walk.screen().toStdString();
    walk.click("inboxDeleteChat");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("This will permanently delete this conversation."); }, 10s));
    bothLooks(walk, "s06-delete-confirm");
    walk.click("inboxDeleteConfirm");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("inboxCard_harbour-thread") == nullptr; }, 10s));
    ASSERT_TRUE(walk.waitFor([&] { return !admin.read(QStringLiteral("users/%1/Conversations/harbour-thread").arg(uid)); }, 20s));

    // Opening the story continues its thread.
    walk.click("inboxCard_" + newest);
    ASSERT_TRUE(walk.wait("storyScreen", 20s));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("She hands you a cup of tea"); }, 20s)) << walk.screen().toStdString();
    EXPECT_EQ(beats, 4) << "an opened thread is continued, not begun again";

    // A post from the story: the agent is asked on its own page, naming the thread.
    postThread = newest;
    walk.click("storyMore");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("storyMenuPost") != nullptr; }, 10s));
    walk.click("storyMenuPost");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("storyScreen") == nullptr && walk.showsText("(story thread " + newest + ")"); }, 30s))
        << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Here are three beats to choose from."); }, 30s)) << "the agent answers the request";
    bothLooks(walk, "s07-post-asked");
}

// A new person makes a character of their own through the library's create menu, plays its
// opening and a move, then makes it public from its card.
TEST(StoriesWalk, ACharacterMadeInTheLibraryIsPlayedAndMadePublic) {
    ASSERT_TRUE(QDir(TempHome::current()->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "the walk starts from an empty home folder";
    ConfiguredModelEndpoint endpoint;
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("stories.maker@example.com"));
    if (HasFatalFailure()) return;
    const QString uid = SignedInUser::uid();
    CloudAdmin admin(*AppCloud::db());

    // The model writes the character first, then the story's beats; whatever else asks is
    // answered with silence.
    int designed = 0;
    int beats = 0;
    endpoint.provider().completions().handle([&designed, &beats](const RecordedRequest &request) {
        const QString system = systemPrompt(request.json());
        if (system.startsWith(QStringLiteral("You design a new character"))) {
            ++designed;
            const Json character{{"name", "Brother Quill"}, {"tagline", "Answers with a question"},
                                 {"ai_message", "What brings you up the mountain?"},
                                 {"description", "A quiet monk who turns every question back to the asker."}, {"traits", {"patient", "wry"}}};
            return FakeReply::jsonValue(200, {{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", character.dump()}}},
                                                            {"finish_reason", "stop"}}}}});
        }
        if (!system.startsWith(QStringLiteral("You are the storyteller"))) return silence();
        if (++beats == 1)
            return beatReply("Quill sets down his brush. \"What brings you up the mountain?\"",
                             Json::array({Json{{"energy", "mind"}, {"text", "Ask what he paints"}}}));
        return beatReply("\"What do you think I paint?\" he asks.", Json::array());
    });

    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/characters-scenarios"),
                                                                 QVariantMap{{QStringLiteral("initialTab"), 0}}),
                            QStringLiteral("walk"));
    ASSERT_TRUE(walk.wait("charactersScenariosLibraryView", 20s));
    walk.click("libraryCreate");
    ASSERT_TRUE(walk.wait("createOptionsSheet", 20s)) << walk.screen().toStdString();
    walk.click("createCharacterEntry");
    ASSERT_TRUE(walk.wait("storyCreateSheet", 20s)) << walk.screen().toStdString();
    walk.type("storyCreateDescription", "A monk who answers questions with questions");
    bothLooks(walk, "s10-create-character");
    walk.click("storyCreateButton");

    // Made, it opens as a story: the opening beat, then an offered move.
    QString id;
    ASSERT_TRUE(walk.waitFor([&] {
        const auto *top = platform::Navigator::instance().top();
        const QString route = top ? top->name : QString();
        if (route.startsWith(QStringLiteral("/character/"))) id = route.mid(QStringLiteral("/character/").size());
        return !id.isEmpty() && walk.find("storyScreen") && walk.find("storyMoveCard");
    }, 60s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Brother Quill"));
    EXPECT_TRUE(walk.waitFor([&] { return walk.showsText("Yours · private"); }, 10s)) << walk.screen().toStdString();
    bothLooks(walk, "s11-own-story");
    walk.click("storyMoveCard");
    ASSERT_TRUE(walk.waitFor([&] { return designed == 1 && beats == 2 && walk.showsText("Ask what he paints") && walk.find("storyUnfold"); }, 60s))
        << walk.screen().toStdString();
    const auto made = admin.read(QStringLiteral("characters/") + id);
    ASSERT_TRUE(made);
    EXPECT_FALSE(made->value(QStringLiteral("isPublic")).toBool());

    // Back in the library the character is among the person's own; its card's Edit makes it public.
    platform::Navigator::instance().back();
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("storyScreen") == nullptr && walk.find("librarySection_My Characters"); }, 30s))
        << walk.screen().toStdString();
    walk.clickFound([&]() -> QQuickItem * {
        QQuickItem *section = walk.find(QStringLiteral("librarySection_My Characters"));
        QQuickItem *large = section ? walk.find(QStringLiteral("libraryLargeCard"), section) : nullptr;
        if (large && large->isVisible()) return large;
        QQuickItem *row = section ? walk.find(QStringLiteral("librarySmallCards"), section) : nullptr;
        auto *list = row ? row->property("contentItem").value<QQuickItem *>() : nullptr;
        return list && !list->childItems().isEmpty() ? list->childItems().first() : nullptr;
    }, QStringLiteral("the own character's card"));
    ASSERT_TRUE(walk.wait("detailDrawerEdit", 20s)) << walk.screen().toStdString();
    walk.click("detailDrawerEdit");
    ASSERT_TRUE(walk.wait("storyEditDialog", 20s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.waitFor([&] {
        const QQuickItem *crumb = walk.find("breadcrumbPage");
        return crumb && crumb->isVisible() && crumb->property("text").toString() == "Edit Character";
    }, 10s)) << walk.screen().toStdString();
    // The wheel over the dialog brings its foot into view: past the boxes of text, to the
    // visibility switch, then to Save.
    walk.scrollTo(walk.wait("storyEditPublic", 10s));
    if (HasFatalFailure()) return;
    walk.click("storyEditPublic");
    bothLooks(walk, "s12-make-public");
    walk.scrollTo(walk.wait("storyEditSave", 10s));
    if (HasFatalFailure()) return;
    walk.click("storyEditSave");
    ASSERT_TRUE(walk.waitFor([&] {
        const auto doc = admin.read(QStringLiteral("characters/") + id);
        return doc && doc->value(QStringLiteral("isPublic")).toBool();
    }, 30s)) << "the character never became public";
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("storyEditDialog") == nullptr; }, 20s)) << walk.screen().toStdString();
}

} // namespace
