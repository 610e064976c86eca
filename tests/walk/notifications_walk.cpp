// A new person's notifications, through the real application and a real notification server
// (dunst on a bus of the walk's own): from an empty home folder they sign up, ask the Companion
// to tell them when a job is done, answer the desktop notification with one of its buttons,
// click a second one open into its thread, find both in Notifications with what became of them,
// and save their notification preferences, which read back after a restart.
#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "dunst_session.h"
#include "fake_model_provider.h"
#include "platform/json_fields.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

constexpr const char *kNotificationsHomeVariable = "QH_NOTIFICATIONS_WALK_HOME";
constexpr const char *kFocus = "Remind me to stretch between calls";

// The endpoint's side: each request of the person is answered with one notify_user call (with
// buttons when they ask to choose), and the tool's result with a short line.
class PingingModel {
public:
    explicit PingingModel(FakeModelProvider &provider) {
        provider.completions().handle([this](const RecordedRequest &request) { return answer(request.json()); });
    }
    QStringList toolResults;

private:
    FakeReply answer(const Json &body) {
        const Json *messages = json::member(body, "messages");
        const Json last = messages && messages->is_array() && !messages->empty() ? messages->back() : Json::object();
        FakeReply reply;
        if (json::string(last, "role") == u"tool") {
            toolResults << json::string(last, "content");
            reply.stream = FakeModelProvider::textReply({QStringLiteral("I sent it to your desktop.")}).stream();
            return reply;
        }
        const bool choose = json::string(last, "content").contains(QStringLiteral("choose"));
        Json args{{"title", choose ? "Report ready" : "Backup finished"},
                  {"body", choose ? "The weekly report is done. Send it now?" : "Your photos are backed up."}};
        if (choose) args["options"] = Json::array({"Send it now", "Tomorrow"});
        reply.stream = ProviderChunks()
                           .role()
                           .toolCallStart(0, QStringLiteral("call_ping"), QStringLiteral("notify_user"))
                           .toolCallArguments(0, QString::fromStdString(args.dump()))
                           .finish(QStringLiteral("tool_calls"))
                           .done()
                           .stream();
        return reply;
    }
};

// The notification server's count of what it shows now.
int notificationsShown(const DunstSession &dunst) { return dunst.dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}).toInt(); }

TEST(NotificationsWalk, AskAnswerOpenAndKeepPreferences) {
    if (!qEnvironmentVariableIsEmpty(kNotificationsHomeVariable)) GTEST_SKIP() << "the restarted half runs in its own process";
    const QString home = TempHome::current()->path();
    ASSERT_TRUE(QDir(home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << "the walk starts from an empty home folder";

    DunstSession dunst;
    ASSERT_TRUE(dunst.isUp()) << dunst.error().toStdString();
    // The app's session bus is the one dunst serves, as on a desktop.
    qputenv("DBUS_SESSION_BUS_ADDRESS", dunst.address().toUtf8());

    ConfiguredModelEndpoint endpoint;
    PingingModel model(endpoint.provider());
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("notifications.walk@example.com"));
    if (HasFatalFailure()) return;

    // The Companion is asked to say when the report is done, with a choice to make.
    walk.click("railItem_2");
    ASSERT_TRUE(walk.wait("desktopAgentView"));
    walk.type("composer_field", "Tell me when the report is done and let me choose when to send it");
    walk.key(Qt::Key_Return);
    ASSERT_TRUE(walk.waitFor([&] { return notificationsShown(dunst) == 1; }, 40s))
        << "no desktop notification; the model was told: " << model.toolResults.join(QStringLiteral(" || ")).toStdString()
        << "\n  " << walk.screen().toStdString();
    walk.shot("n01-asked");

    // Its buttons, and the answer picked from them.
    const QStringList offered = dunst.pickFromMenu(QStringLiteral("Tomorrow"));
    ASSERT_TRUE(offered.filter(QStringLiteral("Send it now")).size() == 1 && offered.filter(QStringLiteral("Tomorrow")).size() == 1)
        << "the buttons offered: " << offered.join(QStringLiteral(" | ")).toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return notificationsShown(dunst) == 0; })) << "the answered notification stays";

    // A second one, clicked open: it lands in the thread that sent it.
    walk.type("composer_field", "Let me know when the backup is finished");
    walk.key(Qt::Key_Return);
    ASSERT_TRUE(walk.waitFor([&] { return notificationsShown(dunst) == 1; }, 40s)) << walk.screen().toStdString();
    walk.click("railItem_0");
    ASSERT_TRUE(walk.wait("desktopJournalView"));
    dunst.clickNewest();
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("desktopAgentView") && walk.showsText("Let me know when the backup is finished"); }, 20s))
        << "the click did not open the thread; " << walk.screen().toStdString();
    walk.shot("n02-opened");

    // Both in Notifications, with what became of them.
    walk.click("railItem_14");
    ASSERT_TRUE(walk.wait("notificationHistoryScreen"));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Report ready") && walk.showsText("Backup finished"); }, 20s))
        << walk.screen().toStdString();
    const auto statusOf = [&](const QString &title) {
        QString status;
        visit(app.window->contentItem(), [&](QQuickItem *item) {
            if (!item->objectName().startsWith(QStringLiteral("notificationCard_")) || !item->objectName().endsWith(u'|' + title))
                return false;
            if (QQuickItem *badge = walk.find(QStringLiteral("notificationStatusBadge"), item))
                visit(badge, [&](QQuickItem *part) {
                    status += part->property("text").toString();
                    return false;
                });
            return true;
        });
        return status;
    };
    EXPECT_TRUE(walk.waitFor([&] { return statusOf(QStringLiteral("Report ready")).contains(QStringLiteral("Action Taken")); }))
        << "the answered one reads " << statusOf(QStringLiteral("Report ready")).toStdString();
    EXPECT_TRUE(walk.waitFor([&] { return statusOf(QStringLiteral("Backup finished")).contains(QStringLiteral("Opened")); }))
        << "the opened one reads " << statusOf(QStringLiteral("Backup finished")).toStdString();
    walk.shot("n03-history");

    // Preferences: fewer check-ins and a focus, saved.
    if (QQuickItem *header = walk.find("companionSettingsHeader"); header && !walk.find("checkIn_rarely")) walk.click(header);
    QQuickItem *rarely = walk.wait("checkIn_rarely");
    ASSERT_TRUE(rarely);
    walk.scrollTo(rarely);
    walk.click(rarely);
    QQuickItem *focus = walk.wait("focusArea");
    walk.scrollTo(focus);
    walk.type(focus, QString::fromLatin1(kFocus));
    QQuickItem *save = walk.wait("saveNotificationSettings");
    walk.scrollTo(save);
    walk.click(save);
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Preferences updated"); }, 20s)) << walk.screen().toStdString();
    walk.shot("n04-preferences");

    restartInChild(kNotificationsHomeVariable, home, QStringLiteral("NotificationsWalk.PreferencesAfterARestart"));
}

// The second half, in its own process over the first half's home folder.
TEST(NotificationsWalk, PreferencesAfterARestart) {
    const QString home = qEnvironmentVariable(kNotificationsHomeVariable);
    if (home.isEmpty()) GTEST_SKIP() << "started by AskAnswerOpenAndKeepPreferences";
    useHome(home);

    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    ASSERT_TRUE(walk.wait("desktopShell", 40s)) << "the returning person did not reach the app";
    walk.click("railItem_14");
    ASSERT_TRUE(walk.wait("notificationHistoryScreen"));
    if (QQuickItem *header = walk.find("companionSettingsHeader"); header && !walk.find("checkIn_rarely")) walk.click(header);
    QQuickItem *focus = walk.wait("focusArea");
    ASSERT_TRUE(focus);
    ASSERT_TRUE(walk.waitFor([&] { return focus->property("text").toString() == QString::fromLatin1(kFocus); }, 20s))
        << "the focus reads " << focus->property("text").toString().toStdString();
    QQuickItem *rarely = walk.wait("checkIn_rarely");
    ASSERT_TRUE(rarely);
    EXPECT_TRUE(rarely->property("active").toBool()) << "the check-in choice did not come back";
    walk.scrollTo(focus);
    walk.shot("n05-after-restart");
}

} // namespace
