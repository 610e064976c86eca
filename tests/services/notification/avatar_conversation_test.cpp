/*
 * Sends "avatar_message" taps through NotificationService and checks whether the chat opens at
 * once, a dialog asks to switch avatar first, or the journal opens instead. A test writes
 * documents through admin, calls tap, and reads the result from the navigator's pages, its modals
 * and the steps kept by RecordingRoutes. The navigator under test is installed as the process-wide
 * instance, so its lifetime and the service's are tied together in the fixture. Timed steps run on
 * a clock the tests move themselves, while the avatar switch also waits for a real server reply.
 */
#include <gtest/gtest.h>

#include "base/api/home_controller_port.h"
#include "message_capture.h"
#include "platform/registry/navigator.h"
#include "recording_routes.h"
#include "services/notification/avatar_switch_dialog_model.h"
#include "services/notification/notification_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using namespace std::chrono_literals;

namespace {

// The imageUrl key is present even when no picture is given, as an empty string. A test that needs
// a missing key has to build the map by hand, as the "bare" conversation does.
CloudMap participant(const char *uid, const char *avatarId, const char *name, const char *picture = "") {
    return CloudMap{{"userId", uid}, {"avatarId", avatarId}, {"avatarName", name}, {"imageUrl", picture}};
}

// A home controller whose current avatar is fixed.
class FixedHome : public HomeControllerPort {
public:
    // Public so that a test can change it between two taps; getCurrentAvatar hands out whatever it
    // holds at that moment.
    Json avatar;
    // Stays true even while avatar is an empty object, which is the state the second half of the
    // home controller test sets up.
    bool hasCurrentAvatar() const override { return true; }
    QCoro::Task<std::optional<Json>> getCurrentAvatar(bool) override { co_return avatar; }
    QString getCombinedUserId() const override { return {}; }
    QCoro::Task<bool> setCurrentAvatar(Json) override { co_return false; }
};

// A person signed in as "me" on a screen with one page, the routing's neighbours recorded.
class AvatarConversation : public SignedInCloudTest {
protected:
    // Declared before routes and service, so it is destroyed after them. It uses the shared
    // registry, the same one the home controller is put into.
    platform::Navigator nav{platform::Registry::instance()};
    std::unique_ptr<RecordingRoutes> routes;
    std::unique_ptr<NotificationService> service;

    // The navigator is installed before the routes and the service are created; they are held by
    // pointer so that this order can be spelled out here.
    AvatarConversation() {
        nav.setRoutes({platform::Route{.pattern = "/home"}, platform::Route{.pattern = "/chat"}});
        platform::Navigator::setInstance(&nav);
        routes = std::make_unique<RecordingRoutes>();
        service = std::make_unique<NotificationService>();
        // A service holds back taps handed to it before this mark, so it is set before any test
        // runs.
        service->markStartupNavigationComplete();
        // The switch posts to this path. SwitchAndOpen counts the requests that reach it.
        server.on("POST", "/users/cache/avatar").reply(200, "{}");
        signIn("me");
        // Gives the dialog a screen to appear on. The depth therefore starts at 1, and chat pages
        // are stacked above this one.
        nav.push("/home");
    }
    // The service goes first, while its navigator is still installed. The global pointer is
    // cleared last, before nav is destroyed as a member, so it never points at a dead navigator.
    ~AvatarConversation() override {
        service.reset();
        nav.modals().clear();
        platform::Navigator::setInstance(nullptr);
    }

    // Writes only the pointer in the user document; the avatar's own documents come from own, and
    // a switch needs those.
    void setCurrent(const char *id, const char *name) {
        admin.set("users/me", {{"currentAvatar", CloudMap{{"id", id}, {"name", name}}}});
    }
    // An avatar of the person, in both copies the switch reads.
    void own(const char *id, const char *name) {
        admin.set(QStringLiteral("users/me/avatars/") + id, {{"name", name}, {"imageUrl", "https://pics.example/a.png"}});
        admin.set(QStringLiteral("avatars/") + id, {{"userId", "me"}, {"name", name}});
    }
    // Clears the steps first, so what a test reads afterwards belongs to this tap alone. Work that
    // waits on a timer is not finished on return and needs advance.
    void tap(const char *conversationId) {
        routes->steps.clear();
        service->processNotificationData({{"type", "avatar_message"}, {"conversationId", conversationId}});
        settle();
    }
    // The conversation ids of the avatar chat pages, bottom to top.
    QStringList chats() const {
        QStringList ids;
        for (const platform::Page &p : nav.pages()) {
            if (p.name != "/chat") continue;
            const QVariantMap args = p.arguments.toMap();
            // Checked here so that each test that lists the chats also verifies the mode flags of
            // their pages. ASSERT would not compile in this function, because it returns a value.
            EXPECT_TRUE(args.value("isAvatarMode").toBool());
            EXPECT_FALSE(args.value("isCharacterOrScenarioMode").toBool());
            ids << args.value("conversationId").toString();
        }
        return ids;
    }
    // Gives null when no modal is open or when the top one carries no such model, so callers
    // assert before using it. The model goes away after its modal closes; fetch it again rather
    // than keep the pointer.
    AvatarSwitchDialogModel *dialog() {
        const platform::Modal *m = nav.modals().find(nav.modals().topId());
        return m ? qobject_cast<AvatarSwitchDialogModel *>(m->properties.value("dialog").value<QObject *>()) : nullptr;
    }
};

// State carries over from case to case: each opened chat stays on the stack. The checks therefore
// compare with the depth before the tap or look at the topmost chat only.
TEST_F(AvatarConversation, TheConversationsAvatarDecidesBetweenTheDialogAndTheChat) {
    struct Case {
        const char *name;
        std::optional<CloudMap> conversation;  // none: no such document
        // The id and name of the current avatar; none means the user document is written without a
        // pointer.
        std::optional<std::pair<const char *, const char *>> current;
        bool asks;
    };
    // The other person's entry comes first, so picking the first participant instead of the
    // signed-in person's would offer "o1".
    const CloudArray work{participant("other", "o1", "Bob"), participant("me", "work", "Work")};
    // The dialog is expected only when the person took part and none of the avatars used is
    // current: with "work" in the conversation, current "home" asks and current "work" does not.
    // Data that can't be read opens the chat without asking. One bad entry is enough for that: the
    // last case holds a valid "work" entry and no current avatar, which would ask if "x" were not
    // beside it.
    const Case cases[] = {
        {"no such conversation", std::nullopt, std::pair{"home", "Home"}, false},
        {"through the current avatar", CloudMap{{"participants", work}}, std::pair{"work", "Work"}, false},
        {"through another avatar", CloudMap{{"participants", work}}, std::pair{"home", "Home"}, true},
        {"with no current avatar", CloudMap{{"participants", work}}, std::nullopt, true},
        {"without the person", CloudMap{{"participants", CloudArray{participant("a", "x", "A"), participant("b", "y", "B")}}},
         std::pair{"home", "Home"}, false},
        {"without participants", CloudMap{{"title", "t"}}, std::nullopt, false},
        // Any avatar of the person that took part will do; the last one is the one offered.
        {"through one of two", CloudMap{{"participants", CloudArray{participant("me", "home", "Home"), participant("me", "work", "Work")}}},
         std::pair{"home", "Home"}, false},
        {"malformed participants", CloudMap{{"participants", "me"}}, std::nullopt, false},
        {"a participant that is no map", CloudMap{{"participants", CloudArray{participant("me", "work", "W"), "x"}}}, std::nullopt, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Incremented before use, so the ids run from c1 and no case reuses the conversation of
        // another.
        const QString id = QStringLiteral("c%1").arg(++n);
        if (c.conversation) admin.set("conversations/" + id, *c.conversation);
        // Without a current avatar the document is still written, so that the pointer of the case
        // before does not decide this one.
        if (c.current) setCurrent(c.current->first, c.current->second);
        else admin.set("users/me", {{"name", "Me"}});
        const int pagesBefore = nav.depth();
        // The temporary byte array lives until the end of this statement, so the pointer stays
        // valid for the whole call.
        tap(id.toUtf8().constData());
        if (c.asks) {
            ASSERT_NE(dialog(), nullptr) << c.name;
            EXPECT_EQ(nav.depth(), pagesBefore) << c.name;
            EXPECT_TRUE(routes->steps.isEmpty()) << c.name;
            // Closes the dialog so that the next case starts with no modal; the check at the end
            // of the loop confirms it.
            dialog()->cancel();
            settle();
        } else {
            EXPECT_EQ(nav.modals().count(), 0) << c.name;
            EXPECT_EQ(routes->steps, QStringList{"clear avatar chat"}) << c.name;
            // With no chats the index is -1, for which value gives an empty string instead of
            // failing, so the check reports a plain mismatch.
            EXPECT_EQ(chats().value(chats().size() - 1), id) << c.name;
        }
        EXPECT_EQ(nav.modals().count(), 0) << c.name;
    }
}

TEST_F(AvatarConversation, WithoutAConversationOrAPersonTheJournalOpens) {
    routes->steps.clear();
    service->processNotificationData({{"type", "avatar_message"}});
    settle();
    EXPECT_EQ(routes->steps, QStringList{"go journal"});
    // An empty id is treated like a missing one.
    tap("");
    EXPECT_EQ(routes->steps, QStringList{"go journal"});
    // With nobody signed in, even a tap that carries an id leads to the journal.
    signOut();
    tap("c1");
    EXPECT_EQ(routes->steps, QStringList{"go journal"});
    EXPECT_TRUE(chats().isEmpty());
}

TEST_F(AvatarConversation, AConversationReadForAPersonWhoLeftOpensNothing) {
    admin.set("conversations/c", {{"participants", CloudArray{participant("me", "work", "Work")}}});
    // Keeps the read outstanding when tap returns, so the sign-out falls between the request and
    // its answer. Advancing 100 ms then goes past the 50 ms delay.
    admin.setReadDelay(platform::Micros(50ms));
    tap("c");
    signOut();
    advance(100ms);
    EXPECT_TRUE(chats().isEmpty());
    EXPECT_EQ(nav.modals().count(), 0);
    // Not even the journal opens, unlike a tap made after the sign-out.
    EXPECT_TRUE(routes->steps.isEmpty());
}

TEST_F(AvatarConversation, TheDialogNamesBothSidesWithDefaults) {
    admin.set("conversations/named", {{"participants", CloudArray{participant("other", "o1", "Bob"),
                                                                 participant("me", "work", "Work", "https://pics.example/w.png")}}});
    // Built by hand without a name, a picture or a second participant, so both names in the
    // message fall back to "Avatar".
    admin.set("conversations/bare", {{"participants", CloudArray{CloudMap{{"userId", "me"}, {"avatarId", "work"}}}}});
    setCurrent("home", "Home");
    tap("named");
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->title(), "Switch Avatar");
    EXPECT_EQ(dialog()->avatarName(), "Work");
    EXPECT_EQ(dialog()->imageUrl(), "https://pics.example/w.png");
    EXPECT_EQ(dialog()->message(), "This chat with \"Bob\" requires switching to \"Work\".");
    EXPECT_EQ(dialog()->question(), "Would you like to switch avatars?");
    EXPECT_TRUE(nav.modals().find(nav.modals().topId())->dismissible) << "a click outside closes it";
    // The first dialog must be gone before the next tap, or dialog() could return the model
    // already checked.
    dialog()->cancel();
    settle();
    tap("bare");
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->avatarName(), "Avatar");
    EXPECT_EQ(dialog()->imageUrl(), "");
    EXPECT_EQ(dialog()->message(), "This chat with \"Avatar\" requires switching to \"Avatar\".");
}

TEST_F(AvatarConversation, TheHomeControllersAvatarComesBeforeTheUserDocument) {
    admin.set("conversations/c", {{"participants", CloudArray{participant("me", "work", "Work")}}});
    // On its own this pointer would lead to the dialog, so a chat opened without asking shows that
    // the controller's "work" was used.
    setCurrent("home", "Home");
    auto home = std::make_shared<FixedHome>();
    home->avatar = Json{{"id", "work"}, {"name", "Work"}};
    // The registry shares the object, so the change to home->avatar further down takes effect
    // without putting it again.
    platform::Registry::instance().put<HomeControllerPort>(home);
    tap("c");
    EXPECT_EQ(nav.modals().count(), 0);
    EXPECT_EQ(chats(), QStringList{"c"});

    home->avatar = Json::object();  // an empty map: the user document's pointer counts
    tap("c");
    EXPECT_NE(dialog(), nullptr);
}

TEST_F(AvatarConversation, SwitchAndOpenMakesTheAvatarCurrentThenOpensTheChat) {
    admin.set("conversations/c", {{"participants", CloudArray{participant("other", "o1", "Bob"), participant("me", "work", "Work")}}});
    setCurrent("home", "Home");
    own("work", "Work");
    tap("c");
    ASSERT_NE(dialog(), nullptr);
    // Becomes null when the model is deleted, which the last check relies on; a raw pointer would
    // be left dangling.
    QPointer<AvatarSwitchDialogModel> shown = dialog();
    shown->switchAndOpen();
    EXPECT_TRUE(shown->switching());
    // The switch tells the product server, which answers over the network.
    ASSERT_TRUE(waitUntil([&] { return nav.modals().count() == 0; })) << "closed once the switch is made";
    EXPECT_EQ(admin.read("users/me")->value("currentAvatar").toMap().value("id").toString(), "work");
    EXPECT_EQ(server.requestsTo("POST", "/users/cache/avatar").size(), 1u);
    EXPECT_TRUE(chats().isEmpty()) << "the chat waits a moment after the switch";
    // 99 ms and then 1 ms pin the pause between the switch and the chat to exactly 100 ms.
    advance(99ms);
    EXPECT_TRUE(chats().isEmpty());
    advance(1ms);
    EXPECT_EQ(chats(), QStringList{"c"});
    EXPECT_EQ(routes->steps, QStringList{"clear avatar chat"});
    settle();
    EXPECT_TRUE(shown.isNull()) << "the dialog's state goes with it";
}

// Two failures with different messages: "gone" has no avatar document at all, while "unowned" is
// found in the person's list and refused later.
TEST_F(AvatarConversation, AFailedSwitchClosesTheDialogAndOpensNothing) {
    admin.set("conversations/c", {{"participants", CloudArray{participant("me", "gone", "Gone")}}});
    admin.set("conversations/d", {{"participants", CloudArray{participant("me", "unowned", "Unowned")}}});
    setCurrent("home", "Home");
    // In the person's list but not theirs in the shared copy: the switch itself refuses it.
    admin.set("users/me/avatars/unowned", {{"name", "Unowned"}});
    for (const char *id : {"c", "d"}) {
        MessageCapture log;
        tap(id);
        ASSERT_NE(dialog(), nullptr) << id;
        dialog()->switchAndOpen();
        settle();
        // Well past the 100 ms after which a successful switch would open the chat.
        advance(1s);
        EXPECT_EQ(nav.modals().count(), 0) << id;
        EXPECT_TRUE(chats().isEmpty()) << id;
        EXPECT_TRUE(routes->steps.isEmpty()) << id;
        const QString expected = QString(id) == "c" ? "Conversation avatar is no longer available"
                                                    : "Could not switch to the conversation avatar";
        EXPECT_TRUE(log.texts().contains("📬 [NOTIFICATION] Error switching avatar: " + expected)) << log.texts().join('\n').toStdString();
    }
    EXPECT_EQ(admin.read("users/me")->value("currentAvatar").toMap().value("id").toString(), "home");
}

TEST_F(AvatarConversation, CancelOpensNothing) {
    admin.set("conversations/c", {{"participants", CloudArray{participant("me", "work", "Work")}}});
    // The avatar could be switched to, so an unchanged user document is due to the cancel and not
    // to a failed switch.
    own("work", "Work");
    tap("c");
    ASSERT_NE(dialog(), nullptr);
    dialog()->cancel();
    advance(1s);
    EXPECT_EQ(nav.modals().count(), 0);
    EXPECT_TRUE(chats().isEmpty());
    // This test never calls setCurrent, so the document would exist only if a switch had written
    // it.
    EXPECT_FALSE(admin.read("users/me").has_value()) << "no avatar was made current";
}

TEST_F(AvatarConversation, WithNoScreenForFiveTriesTheChatOpensWithoutAsking) {
    admin.set("conversations/c", {{"participants", CloudArray{participant("me", "work", "Work")}}});
    // It knows the chat route but has no page, so its depth is 0 and there is no screen for a
    // dialog.
    platform::Navigator empty{platform::Registry::instance()};
    empty.setRoutes({platform::Route{.pattern = "/chat"}});
    platform::Navigator::setInstance(&empty);
    MessageCapture log;
    tap("c");
    // 300, 600, 900, 1200 and 1500 ms: 4.5 s in all.
    for (int wait : {300, 600, 900, 1200, 1500}) {
        EXPECT_EQ(empty.depth(), 0) << wait;
        // Stops one millisecond short of each wait, so a retry that comes early or late fails at
        // the step where it happens.
        advance(std::chrono::milliseconds(wait - 1));
        EXPECT_EQ(empty.depth(), 0) << wait;
        advance(1ms);
    }
    ASSERT_EQ(empty.depth(), 1);
    EXPECT_EQ(empty.top()->name, "/chat");
    EXPECT_EQ(empty.modals().count(), 0);
    EXPECT_TRUE(log.texts().contains("📬 [NOTIFICATION] No context available, retrying in 1500ms (attempt 5/5)"));
    EXPECT_TRUE(log.texts().contains("📬 [NOTIFICATION] No context after 5 retries, navigating directly"));

    // A screen that turns up during the waits gets the dialog.
    platform::Navigator later{platform::Registry::instance()};
    later.setRoutes({platform::Route{.pattern = "/home"}});
    platform::Navigator::setInstance(&later);
    tap("c");
    advance(300ms);
    EXPECT_EQ(later.modals().count(), 0);
    // Pushed after the 300 ms retry has found nothing; the next one, 600 ms later, finds the page
    // and shows the dialog.
    later.push("/home");
    advance(600ms);
    EXPECT_EQ(later.modals().count(), 1);
    later.modals().clear();
    // Put back before empty and later go out of scope, since the global pointer would otherwise
    // outlive them.
    platform::Navigator::setInstance(&nav);
}

TEST_F(AvatarConversation, TheChatOpensOnTopEvenOverItselfAndWithoutItsController) {
    admin.set("conversations/c", {{"participants", CloudArray{participant("me", "work", "Work")}}});
    setCurrent("work", "Work");
    tap("c");
    tap("c");
    // The extra parentheses keep the commas of the list from being read as separate macro
    // arguments.
    EXPECT_EQ(chats(), (QStringList{"c", "c"}));
    // A failure while the old conversation state is cleared is only logged; the third chat still
    // opens.
    routes->routes->prepareAvatarChat = [] { throw std::runtime_error("no controller"); };
    MessageCapture log;
    tap("c");
    EXPECT_EQ(chats().size(), 3);
    EXPECT_TRUE(log.texts().contains("📬 [NOTIFICATION] Could not clear conversation state: no controller"));
}

} // namespace
