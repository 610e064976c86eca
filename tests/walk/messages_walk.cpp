// Two people on one computer's server write to each other's avatars through the real
// application: Orla signs up and leaves; Ada signs up, finds Orla's avatar under "New message"
// in the inbox and writes to it; Orla signs in again, finds Ada's message in her inbox and
// answers; Ada signs in again, reads the answer, reaches the same conversation from Orla's
// profile, and deletes it for good.
#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>
#include <QTest>
#include <memory>

#include "base/cloud/app_cloud.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/registry/navigator.h"
#include "server/sign_in_browser.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

constexpr const char *kPassPhrase = "a long pass phrase 42";
const QString kHello = QStringLiteral("Hello Orla! Are you painting the harbour today?");
const QString kAnswer = QStringLiteral("Yes, the old one by the lighthouse. Come and see.");

// Settings → Log out → confirm, back at the welcome screen.
void signOut(Walk &walk) {
    walk.click("railItem_16");
    ASSERT_TRUE(walk.wait("settingsView")) << walk.screen().toStdString();
    walk.scrollTo(walk.wait("settingsLogout"));
    walk.click("settingsLogout");
    ASSERT_TRUE(walk.wait("logoutConfirm"));
    walk.click("logoutConfirm");
    ASSERT_TRUE(walk.wait("welcomeLoginScreen", 30s)) << walk.screen().toStdString();
}

// From the welcome screen into the shell as a person who already has an account and an avatar:
// no onboarding a second time.
void signInAndEnter(Walk &walk, const QString &email) {
    SignInBrowserStandIn browser;
    walk.click("browserSignInButton");
    ASSERT_TRUE(walk.waitFor([&] { return browser.page()().has_value(); })) << walk.screen().toStdString();
    const QUrl page = *browser.page()();
    SignInBrowser signIn(page.toString(QUrl::RemovePath | QUrl::RemoveQuery));
    const SignInBrowser::Page form = signIn.openUrl(page);
    ASSERT_EQ(form.status, 200);
    const SignInBrowser::Page confirm = signIn.credentials(form.csrf, "sign_in", email, kPassPhrase);
    ASSERT_EQ(confirm.status, 200) << confirm.html.toStdString();
    ASSERT_FALSE(confirm.csrf.isEmpty()) << confirm.html.toStdString();
    ASSERT_EQ(signIn.post({{"csrf", confirm.csrf}, {"action", "allow"}}).status, 200);
    walk.waitAhead([] {
        platform::cloud::CloudAuth *auth = AppCloud::auth();
        return auth && auth->currentUser().has_value();
    });
    passPermissions(walk);
    ASSERT_TRUE(walk.wait("desktopNavRail", 30s)) << "an existing person lands in the shell; " << walk.screen().toStdString();
    EXPECT_FALSE(walk.find("avatarNameField")) << "no onboarding for a person who has done it";
}

void openInbox(Walk &walk) {
    walk.click("railItem_13");
    ASSERT_TRUE(walk.wait("logView", 20s)) << walk.screen().toStdString();
}

// The inbox row of the one conversation, once its preview reads `text`.
QQuickItem *conversationShowing(Walk &walk, const QString &text) {
    QQuickItem *card = nullptr;
    walk.waitFor([&] {
        card = walk.findPrefix("inboxCard_");
        const QQuickItem *preview = card ? walk.find("inboxCardPreview", card) : nullptr;
        return preview && preview->property("text").toString().contains(text);
    }, 40s);
    if (!card || !walk.showsText(text)) ADD_FAILURE() << "no conversation showing \"" << text.toStdString() << "\"\n  " << walk.screen().toStdString();
    return card;
}

// Sent with the button, or with Return as a person at a keyboard does.
void write(Walk &walk, const QString &text, bool byReturn = false) {
    walk.type("chatComposerField", text);
    if (byReturn) walk.key(Qt::Key_Return);
    else walk.click("chatSend");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(text); }, 20s)) << walk.screen().toStdString();
}

TEST(MessagesWalk, TwoPeopleWriteToEachOthersAvatarsAndReadTheAnswers) {
    ASSERT_TRUE(QDir(TempHome::current()->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "the walk starts from an empty home folder";
    ConfiguredModelEndpoint endpoint;
    auto firstBrowser = std::make_unique<SignInBrowserStandIn>();
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);

    // Orla joins and leaves.
    signUpAndEnter(walk, firstBrowser->page(), QStringLiteral("orla@example.com"), QStringLiteral("Orla"));
    if (HasFatalFailure()) return;
    signOut(walk);
    if (HasFatalFailure()) return;

    // Ada joins and writes to Orla's avatar from the inbox.
    firstBrowser.reset();
    {
        SignInBrowserStandIn adaBrowser;
        signUpAndEnter(walk, adaBrowser.page(), QStringLiteral("ada@example.com"), QStringLiteral("Ada"));
        if (HasFatalFailure()) return;
    }
    openInbox(walk);
    if (HasFatalFailure()) return;
    walk.shot("m01-ada-inbox-empty");
    walk.click("inboxNewMessage");
    ASSERT_TRUE(walk.wait("inboxPeople")) << walk.screen().toStdString();
    QQuickItem *orla = nullptr;
    ASSERT_TRUE(walk.waitFor([&] { return (orla = walk.findPrefix("inboxPerson_")) != nullptr; }, 30s))
        << "Orla's avatar is offered; " << walk.screen().toStdString();
    EXPECT_TRUE(Walk::says(orla, QStringLiteral("Orla"))) << walk.screen().toStdString();
    walk.shot("m02-ada-new-message");
    walk.click(orla);
    ASSERT_TRUE(walk.wait("schatScreen", 20s));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("This is the very beginning of your conversation."); }, 30s))
        << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("You as Ada")) << walk.screen().toStdString();
    EXPECT_TRUE(walk.waitFor([&] { return walk.find("chatComposerField") && walk.find("chatComposerField")->hasActiveFocus(); }, 5s))
        << "the conversation opens with the keyboard in its field";
    write(walk, kHello);
    if (HasFatalFailure()) return;
    walk.shot("m03-ada-wrote");
    platform::Navigator::instance().back();
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("schatScreen") == nullptr; }, 20s));
    openInbox(walk);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(conversationShowing(walk, kHello)) << "Ada's own inbox lists the conversation she began";
    signOut(walk);
    if (HasFatalFailure()) return;

    // Orla comes back, finds the message waiting and answers it.
    signInAndEnter(walk, QStringLiteral("orla@example.com"));
    if (HasFatalFailure()) return;
    openInbox(walk);
    if (HasFatalFailure()) return;
    QQuickItem *fromAda = conversationShowing(walk, kHello);
    ASSERT_TRUE(fromAda);
    EXPECT_TRUE(Walk::says(walk.find("inboxCardName", fromAda), QStringLiteral("Ada"))) << walk.screen().toStdString();
    EXPECT_TRUE(walk.find("inboxCardBadge", fromAda)) << "an unread message is marked; " << walk.screen().toStdString();
    walk.shot("m04-orla-inbox");
    walk.click(fromAda);
    ASSERT_TRUE(walk.wait("schatScreen", 20s));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(kHello); }, 30s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("You as Orla")) << walk.screen().toStdString();
    write(walk, kAnswer, true);
    if (HasFatalFailure()) return;
    walk.shot("m05-orla-answered");
    platform::Navigator::instance().back();
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("schatScreen") == nullptr; }, 20s));
    signOut(walk);
    if (HasFatalFailure()) return;

    // Ada reads the answer.
    signInAndEnter(walk, QStringLiteral("ada@example.com"));
    if (HasFatalFailure()) return;
    openInbox(walk);
    if (HasFatalFailure()) return;
    QQuickItem *fromOrla = conversationShowing(walk, kAnswer);
    ASSERT_TRUE(fromOrla);
    EXPECT_TRUE(walk.find("inboxCardBadge", fromOrla)) << "the answer is unread; " << walk.screen().toStdString();
    walk.shot("m06-ada-inbox-answer");
    walk.click(fromOrla);
    ASSERT_TRUE(walk.wait("schatScreen", 20s));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(kAnswer) && walk.showsText(kHello); }, 30s)) << walk.screen().toStdString();
    walk.shot("m07-ada-reads-answer");

    // Orla's profile, from her picture in the bar: its chat button opens the same conversation.
    walk.click("chatOtherPicture");
    ASSERT_TRUE(walk.wait("profileScreen", 20s)) << walk.screen().toStdString();
    walk.click(walk.wait("profileChat"));
    ASSERT_TRUE(walk.waitFor([&] { return walk.route() == QStringLiteral("/chat") && walk.showsText(kAnswer) && walk.showsText(kHello); }, 30s))
        << "the profile's chat button reaches the conversation; " << walk.screen().toStdString();
    walk.shot("m08-ada-from-profile");

    // Ada deletes the conversation; it stays gone after she signs out and in again, when the
    // inbox is pulled whole from the cloud.
    // Back through the chat, the profile and the first chat.
    for (int i = 0; i < 4 && (walk.find("schatScreen") || walk.find("profileScreen")); ++i) {
        platform::Navigator::instance().back();
        QTest::qWait(600);
    }
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("profileScreen") == nullptr && walk.find("schatScreen") == nullptr; }, 20s));
    openInbox(walk);
    if (HasFatalFailure()) return;
    QQuickItem *card = conversationShowing(walk, kAnswer);
    ASSERT_TRUE(card);
    walk.settle(card);
    QTest::mouseClick(walk.find("logView")->window(), Qt::RightButton, Qt::NoModifier,
                      card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint());
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("inboxDeleteChat") != nullptr; }, 10s)) << walk.screen().toStdString();
    walk.click("inboxDeleteChat");
    walk.click(walk.wait("inboxDeleteConfirm"));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("No chat history found"); }, 20s)) << walk.screen().toStdString();
    signOut(walk);
    if (HasFatalFailure()) return;
    signInAndEnter(walk, QStringLiteral("ada@example.com"));
    if (HasFatalFailure()) return;
    openInbox(walk);
    if (HasFatalFailure()) return;
    QTest::qWait(3000);
    EXPECT_FALSE(walk.findPrefix("inboxCard_")) << "a deleted conversation came back; " << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("No chat history found")) << walk.screen().toStdString();
    walk.shot("m09-ada-deleted-stays-deleted");
}

} // namespace
