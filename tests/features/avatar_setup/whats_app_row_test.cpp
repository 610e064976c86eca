/*
 * Checks the state objects behind the WhatsApp row and its two sheets, and the labels of connected
 * social accounts, without loading any QML. A scripted service takes the place of the process-wide
 * invoke function, records the calls it gets, and returns or throws whatever the test has
 * currently assigned. Tests run a coroutine to its end, then read the object's properties, its
 * signals or the last recorded call. State objects keep their values from one step to the next, so
 * the order of steps within a test matters.
 */
#include <gtest/gtest.h>
#include "features/avatar_setup/social_connections_state.h"
#include "features/avatar_setup/whats_app_avatar_row_state.h"
#include "services/loops/model/post_review.h"
#include "run_task.h"

using namespace qh;

namespace {

// The installed lambda holds this pointer, so the object must not be copied or moved. Tests
// declare it before the state objects, so it is destroyed after them.
struct ScriptedService {
    AvatarWhatsApp::Invoke saved = AvatarWhatsApp::invoke();
    QList<std::pair<QString, Json>> calls;
    // Read anew on each call, so a test can change the answer between steps without installing the
    // function again.
    std::function<Json(const QString &, const Json &)> answer = [](const QString &, const Json &) { return Json::object(); };
    ScriptedService() {
        AvatarWhatsApp::invoke() = [this](QString method, Json params, std::chrono::seconds) -> QCoro::Task<Json> {
            // Recorded before the answer is made, so a call whose answer throws is still in the
            // list. The exception then travels through the task to whoever awaits it.
            calls.append({method, params});
            co_return answer(method, params);
        };
    }
    ~ScriptedService() { AvatarWhatsApp::invoke() = saved; }
};

// Wraps one account in the shape that whatsapp.status returns.
Json accountsOf(Json account) { return Json{{"accounts", Json::array({std::move(account)})}}; }

TEST(WhatsAppConnectSheet, NumbersCodesAndCountdown) {
    // True means refused, and only digits count: 7 and 16 are refused, while 8 and 15 are
    // accepted. Spaces, brackets, hyphens and the plus sign do not matter.
    EXPECT_TRUE(WhatsAppConnectSheetState::numberRefusal("123 4567"));
    EXPECT_TRUE(WhatsAppConnectSheetState::numberRefusal("+1 (234) 567-8901-23456"));
    EXPECT_FALSE(WhatsAppConnectSheetState::numberRefusal("+1 234-5678"));
    EXPECT_FALSE(WhatsAppConnectSheetState::numberRefusal("123456789012345"));
    // 65 seconds read as one minute and a zero-padded 05; zero counts as expired.
    EXPECT_EQ(WhatsAppConnectSheetState::countdownOf(65), "Valid for 1:05 · waiting for WhatsApp...");
    EXPECT_EQ(WhatsAppConnectSheetState::countdownOf(0), "This code expired.");

    ScriptedService service;
    WhatsAppConnectSheetState sheet;
    sheet.setProperty("avatarId", "a1");
    sheet.setProperty("avatarName", "This avatar");

    test::runTask(sheet._getCode("12345"));
    EXPECT_EQ(sheet.error(), "Enter the WhatsApp number with its country code.");
    EXPECT_TRUE(service.calls.isEmpty()) << "a wrong length is refused before any call";

    service.answer = [](const QString &, const Json &) { return Json{{"code", "AB12-CD34"}}; };
    test::runTask(sheet._getCode("+91 98765 43210"));
    EXPECT_EQ(service.calls.last().second.value("avatarName", ""), "This avatar");
    EXPECT_EQ(sheet.code(), "AB12-CD34");
    // The plain form drops the hyphen from the code on show.
    EXPECT_EQ(sheet.plainCode(), "AB12CD34");
    // 160 s is two minutes and forty seconds, hence 2:40.
    EXPECT_EQ(sheet.countdown(), "Valid for 2:40 · waiting for WhatsApp...") << "no expiry given counts 160 s";
    EXPECT_EQ(sheet.error(), "");

    // A failure under a code on show keeps the code with the error under it.
    service.answer = [](const QString &, const Json &) -> Json { throw std::runtime_error("not running"); };
    test::runTask(sheet._getCode("+91 98765 43210"));
    EXPECT_EQ(sheet.code(), "AB12-CD34");
    // The thrown text is replaced by a sentence of the sheet's own, unlike a refused assignment,
    // whose reason is shown.
    EXPECT_EQ(sheet.error(), "Your computer did not answer. Open Quarnhold on it, then try again.");

    // The failed call above left the old code on show, so it is cleared first; otherwise the empty
    // code checked below would prove nothing about this answer.
    sheet.reset();
    service.answer = [](const QString &, const Json &) { return Json{{"alreadyLinked", true}}; };
    test::runTask(sheet._getCode("+91 98765 43210"));
    EXPECT_TRUE(sheet.done());
    EXPECT_EQ(sheet.code(), "") << "an already linked number shows no code";
}

TEST(WhatsAppConnectSheet, UsingAFreeAccount) {
    ScriptedService service;
    WhatsAppConnectSheetState sheet;
    sheet.setProperty("avatarId", "a1");
    sheet.setProperty("avatarName", "Mia");
    // The "RpcError: " prefix is stripped before the reason reaches the person.
    service.answer = [](const QString &, const Json &) -> Json { throw std::runtime_error("RpcError: belongs to Leo"); };
    test::runTask(sheet._use("w2"));
    EXPECT_EQ(service.calls.last().first, "whatsapp.assign");
    // Compares the whole object, so an extra or missing parameter fails as well.
    EXPECT_EQ(service.calls.last().second, (Json{{"account", "w2"}, {"avatar", "a1"}, {"avatarName", "Mia"}}));
    EXPECT_EQ(sheet.error(), "belongs to Leo");
    EXPECT_FALSE(sheet.done());
    // A failure must also clear the busy mark, so the same sheet can try again, as the next step
    // does.
    EXPECT_EQ(sheet.busy(), "");
    service.answer = [](const QString &, const Json &) { return Json::object(); };
    test::runTask(sheet._use("w2"));
    EXPECT_TRUE(sheet.done());
}

TEST(WhatsAppAvatarRow, ActionsByStateAndTheBlankName) {
    ScriptedService service;
    Json status = accountsOf(Json{{"account", "w"}, {"avatar", "a1"}, {"linked", true}});
    // Captures status by reference: assigning a new account list below changes what the next
    // refresh reads. The computer stays offline throughout.
    service.answer = [&](const QString &method, const Json &) -> Json {
        if (method == "whatsapp.status") return status;
        return Json{{"state", "offline"}};
    };
    WhatsAppAvatarRowState row;
    // A name of spaces only counts as no name, and the fallback also turns up in the message
    // checked further down.
    row.setAvatarName("  ");
    EXPECT_EQ(row.name(), "This avatar");
    EXPECT_EQ(row.stateName(), "checking");
    row.setAvatarId("a1");
    test::runTask(row._refresh());
    EXPECT_EQ(row.stateName(), "computerOffline");
    EXPECT_EQ(row.actionLabel(), "Reconnect");
    EXPECT_FALSE(row.canManage());

    // The computer is still offline here, yet the label changes from "Reconnect" to "Link again":
    // a logged-out account takes precedence over an offline computer.
    status = accountsOf(Json{{"account", "w"}, {"avatar", "a1"}, {"linked", true}, {"loggedOut", true}, {"number", "14155550123"}});
    test::runTask(row._refresh());
    EXPECT_EQ(row.actionLabel(), "Link again");
    EXPECT_TRUE(row.relink());
    EXPECT_EQ(row.phone(), "14155550123");
    int opened = 0;
    QObject::connect(&row, &WhatsAppAvatarRowState::openConnect, [&] { ++opened; });
    row.act();
    EXPECT_EQ(opened, 1);

    QStringList said;
    QObject::connect(&row, &WhatsAppAvatarRowState::message, [&](const QString &m) { said << m; });
    row.connectClosed(true);
    EXPECT_EQ(said, QStringList{"This avatar's WhatsApp is connected."});
    row.connectClosed(false);
    EXPECT_EQ(said.size(), 1) << "a sheet closed without Done says nothing";

    // A status call that throws is a state apart from a computer that answers "offline", with its
    // own words and action.
    service.answer = [](const QString &, const Json &) -> Json { throw std::runtime_error("not running"); };
    test::runTask(row._refresh());
    EXPECT_EQ(row.words(), "Couldn't check");
    EXPECT_EQ(row.actionLabel(), "Try again");
}

TEST(WhatsAppManageSheet, ReadingSwitchUndoneOnFailureAndPersonalOnly) {
    ScriptedService service;
    // Builds the view from an avatar id, a computer state and an account list given directly, so
    // no service call is needed.
    AvatarWhatsAppView view = AvatarWhatsAppView::decide(
        "a1", Json{{"state", "online"}, {"credential", {{"paired", true}, {"valid", true}}}},
        accountsOf(Json{{"account", "personal"}, {"avatar", "a1"}, {"linked", true}, {"connected", true}, {"label", "Mine"}}));
    WhatsAppManageSheetState sheet;
    sheet.takeView("a1", "Mia", view);
    EXPECT_TRUE(sheet.personal());
    EXPECT_EQ(sheet.accountLine(), "Mine");
    EXPECT_EQ(sheet.stateLine(), "Connected. Mia can read your chats when you ask.");

    service.answer = [](const QString &, const Json &) -> Json { throw std::runtime_error("settings refused"); };
    QStringList said;
    QObject::connect(&sheet, &WhatsAppManageSheetState::message, [&](const QString &m) { said << m; });
    test::runTask(sheet._setAwareness(true));
    EXPECT_FALSE(sheet.awareness()) << "the switch moves back";
    // The service's own words are passed on unchanged as the message.
    EXPECT_EQ(said, QStringList{"settings refused"});

    int closed = 0;
    QObject::connect(&sheet, &WhatsAppManageSheetState::closeSheet, [&] { ++closed; });
    // The throwing answer from the switch step is still in place, so this removal fails.
    test::runTask(sheet._remove());
    EXPECT_EQ(closed, 0) << "a failed remove keeps the sheet open";
    service.answer = [](const QString &, const Json &) { return Json::object(); };
    test::runTask(sheet._remove());
    EXPECT_EQ(service.calls.last().first, "whatsapp.unassign");
    EXPECT_EQ(closed, 1);

    Json work = Json{{"account", "work"}, {"avatar", "a1"}, {"linked", true}};
    // Replaces the earlier view in the same sheet. This account has no label, so its id is shown
    // instead, and without "connected" it counts as linked but still waiting.
    sheet.takeView("a1", "Mia", AvatarWhatsAppView::decide("a1", Json{{"state", "online"}, {"credential", {{"paired", true}, {"valid", true}}}}, accountsOf(work)));
    EXPECT_FALSE(sheet.personal());
    EXPECT_EQ(sheet.accountLine(), "work");
    EXPECT_EQ(sheet.stateLine(), "Linked, waiting for WhatsApp. Keep your phone online.");
    // Earlier steps have already recorded calls, so only a change in the count matters.
    const qsizetype before = service.calls.size();
    sheet.setAwareness(true);
    sheet.learn();
    EXPECT_EQ(service.calls.size(), before) << "reading and learning belong to the personal account";
}

TEST(SocialConnections, AccountRows) {
    // Covers an alias beside its proper id, where "@mia" under x wins over "@old" under twitter. A
    // blank handle gives no row, nor do the whatsapp, tiktok and house entries. An empty page name
    // falls back on the avatar's name, and "/r/cooking" loses its leading slash.
    const Json handles = Json::parse(R"({
        "twitter": "@old", "x": "@mia", "whatsapp": "+4915112345678", "quarnhold": "mia",
        "reddit": {"account": "mia_r", "subreddit": "/r/cooking"}, "linkedin": "me",
        "facebook": {"pageAssetId": "123", "name": ""}, "youtube": "UCabcdefghijklmnopqrstuv",
        "instagram": "  ", "tiktok": "@mia"})");
    QStringList shown;
    for (const auto &row : SocialConnectionsState::accountRows(handles, "Mia")) shown << row.id + "=" + row.label;
    // The rows have a fixed order of their own, neither that of the text above nor alphabetical.
    EXPECT_EQ(shown, (QStringList{"youtube=Mia's channel", "facebook=Mia's page", "x=@mia", "linkedin=your own profile",
                                  "reddit=u/mia_r in r/cooking"}));
    // A handle stored only under an alias is looked up under the normalised id.
    EXPECT_TRUE(SocialConnectionsState::accountRows(Json{{"twitter", "@old"}}, "Mia").isEmpty());
    EXPECT_TRUE(SocialConnectionsState::accountRows(Json::object(), "Mia").isEmpty());
    // "name" wins over "channelName". The avatar's name is blank in this call and the next, where
    // the fallback becomes "this avatar's".
    EXPECT_EQ(PostReview::accountLabel("youtube", Json{{"channelName", "Cooks"}, {"name", "Mia Cooks"}}, " ").value_or(""), "Mia Cooks");
    EXPECT_EQ(PostReview::accountLabel("facebook", Json{{"account", "p1"}}, " ").value_or(""), "this avatar's page");
    // This label is built from the account, so a name alone gives none.
    EXPECT_FALSE(PostReview::accountLabel("reddit", Json{{"name", "only a name"}}, "Mia"));
}

} // namespace
