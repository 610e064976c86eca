/*
 * Checks how an avatar's WhatsApp row gets its state and words, and how its actions reach the
 * local service and the product server. The view tests pass hand-made status maps straight to the
 * deciding and wording functions. The tests with calls run each task to its end with test::runTask
 * while ScriptedPeers stands in for the shared invoke and post hooks and keeps a list of what went
 * through invoke. Those hooks outlive a test, so whatever replaces one has to restore it. The last
 * test leaves the hooks alone and registers the real posting services in a temporary home.
 */
#include <gtest/gtest.h>
#include "run_task.h"
#include "platform/registry/registry.h"
#include "services/device/browser/posting_services.h"
#include "services/device/browser/social_post_browser.h"
#include "services/local/local_service.h"
#include "services/local/node_auto_join.h"
#include "services/whatsapp/avatar_whats_app.h"
#include "temp_home.h"

using namespace qh;

namespace {

// Swaps the local service and the product server for scripted ones, and puts them back.
struct ScriptedPeers {
    // Member initialisers run before the constructor body, so this copy is taken while the
    // original hook is still in place. Moving the copy into the body after the assignment would
    // save the scripted hook and restore the wrong one.
    AvatarWhatsApp::Invoke savedInvoke = AvatarWhatsApp::invoke();
    AvatarWhatsApp::Post savedPost = AvatarWhatsApp::post();
    QList<std::pair<QString, Json>> calls;
    // Set this before anything goes through invoke: calling an empty std::function throws
    // std::bad_function_call. A test that uses nothing but post can leave it empty.
    std::function<Json(const QString &, const Json &)> answer;
    ScriptedPeers() {
        // The lambda holds a pointer to this object, so tasks that use the hook have to finish
        // before the object goes out of scope.
        AvatarWhatsApp::invoke() = [this](QString method, Json params, std::chrono::seconds) -> QCoro::Task<Json> {
            // Recorded before answer runs, so a call whose answer throws is still found in the
            // list.
            calls.append({method, params});
            co_return answer(method, params);
        };
    }
    ~ScriptedPeers() {
        AvatarWhatsApp::invoke() = savedInvoke;
        AvatarWhatsApp::post() = savedPost;
    }
};

// Grouping depends on the digit count. Eleven digits starting with 1 are split 3-3-4 after the
// country code. Longer numbers are cut from the right, ten digits in two fives: 4915112345678
// gives 491, 51123 and 45678. Eight or ten digits just get a plus, and the four in " 12-34 " are
// too few to be treated as a phone number, so the text comes back trimmed but otherwise as typed.
TEST(AvatarWhatsAppView, FormatPhone) {
    const std::vector<std::pair<std::optional<QString>, QString>> cases = {
        {QString("+91 98765 43210"), "+91 98765 43210"},
        {QString("14155550123"), "+1 415 555 0123"},
        {QString("12345678"), "+12345678"},
        {QString("(0)44-123-4567"), "+0441234567"},
        {QString("4915112345678"), "+491 51123 45678"},
        {QString(" 12-34 "), "12-34"},
        {std::nullopt, ""},
    };
    for (const auto &[number, shown] : cases) EXPECT_EQ(AvatarWhatsAppView::formatPhone(number), shown) << number.value_or("null").toStdString();
}

TEST(AvatarWhatsAppView, DecideAndWords) {
    // A healthy mesh link: online, paired, its credential valid.
    const Json online{{"state", "online"}, {"credential", {{"paired", true}, {"valid", true}}}};
    // Adds two neighbours to the account under test: a bare string, which decide has to step over
    // without failing, and a linked account held by no avatar, which is the one that can be
    // offered as free.
    const auto status = [](Json account) { return Json{{"accounts", Json::array({std::move(account), "skipped", Json{{"account", "spare"}, {"linked", true}}})}}; };
    const Json mine{{"account", "personal"}, {"avatar", "a1"}, {"linked", true}, {"connected", true}, {"number", "919876543210"}};

    // No WhatsApp status at all.
    AvatarWhatsAppView v = AvatarWhatsAppView::decide("a1", online, std::nullopt);
    EXPECT_EQ(v.state, WhatsAppRowState::unknown);
    EXPECT_EQ(v.words(), "Couldn't check");

    v = AvatarWhatsAppView::decide("a1", online, status(mine));
    EXPECT_EQ(v.state, WhatsAppRowState::connected);
    EXPECT_EQ(v.words(), "+91 98765 43210");
    EXPECT_TRUE(v.free.isEmpty()) << "free accounts are only offered when connecting";

    // The base map is const and shared by the cases below, so each variation edits its own copy.
    // Without a number the words fall back to the bare state.
    Json noNumber = mine;
    noNumber.erase("number");
    EXPECT_EQ(AvatarWhatsAppView::decide("a1", online, status(noNumber)).words(), "Connected");

    Json waiting = mine;
    waiting["connected"] = false;
    EXPECT_EQ(AvatarWhatsAppView::decide("a1", online, status(waiting)).words(), "+91 98765 43210 · Waiting for WhatsApp");

    // Logged out wins over linked; unreadable counts as logged out.
    Json out = mine;
    // The linked and connected flags are still true in this copy, so the result shows that
    // loggedOut outranks both.
    out["loggedOut"] = true;
    v = AvatarWhatsAppView::decide("a1", online, status(out));
    EXPECT_EQ(v.state, WhatsAppRowState::loggedOut);
    // Just the spare account is offered; the avatar's own logged-out one is not in the list.
    // ASSERT stops the test here on an empty list, before the index below would run past its end.
    ASSERT_EQ(v.free.size(), 1);
    EXPECT_EQ(v.free[0].id, "spare");
    Json unreadable = mine;
    unreadable["unreadable"] = true;
    EXPECT_EQ(AvatarWhatsAppView::decide("a1", online, status(unreadable)).state, WhatsAppRowState::loggedOut);

    // The stored number still leads the words after the link is gone, so the row keeps saying
    // which phone it was.
    Json unlinked = mine;
    unlinked["linked"] = false;
    v = AvatarWhatsAppView::decide("a1", online, status(unlinked));
    EXPECT_EQ(v.state, WhatsAppRowState::notConnected);
    EXPECT_EQ(v.words(), "+91 98765 43210 · Not connected");

    // Off the mesh, or no mesh answer: the computer is offline.
    EXPECT_EQ(AvatarWhatsAppView::decide("a1", std::nullopt, status(mine)).state, WhatsAppRowState::computerOffline);
    EXPECT_EQ(AvatarWhatsAppView::decide("a1", Json{{"state", "connecting"}}, status(mine)).words(),
              "+91 98765 43210 · Not connected to Quarnhold");
    // Another shared hook, which ScriptedPeers does not cover, so it is saved and restored by
    // hand. The check in between has to stay an EXPECT: a failing ASSERT would return from the
    // test and leave the forced answer in place for later ones.
    const auto savedRepair = AvatarWhatsApp::needsRepair();
    AvatarWhatsApp::needsRepair() = [](const Json &) { return true; };
    EXPECT_EQ(AvatarWhatsAppView::decide("a1", online, status(mine)).state, WhatsAppRowState::computerOffline);
    AvatarWhatsApp::needsRepair() = savedRepair;

    // Another avatar's account: not connected, with the unheld linked one offered.
    v = AvatarWhatsAppView::decide("a2", online, status(mine));
    EXPECT_EQ(v.state, WhatsAppRowState::notConnected);
    EXPECT_FALSE(v.account);
    // The account in mine is linked but held by a1, so it is not offered to a2; the one entry is
    // the spare.
    ASSERT_EQ(v.free.size(), 1);

    // Two accounts held by one avatar: the first decides.
    const Json two{{"accounts", Json::array({Json{{"id", "w1"}, {"avatar", "a1"}, {"linked", false}}, mine})}};
    // The first account is unlinked and the second is connected, so a connected result would mean
    // the later one had been picked.
    EXPECT_EQ(AvatarWhatsAppView::decide("a1", online, two).state, WhatsAppRowState::notConnected);
    EXPECT_EQ(AvatarWhatsAppView::checking().words(), "Checking...");
}

// The values are of mixed quality on purpose. A numeric id becomes text, a blank number becomes no
// number, and the avatar id is trimmed so that it can match the id the row asks for. The last
// check shows that the account name serves as label when none is given.
TEST(AvatarWhatsAppAccount, FieldsAreReadStrictly) {
    const WhatsAppAccount a = WhatsAppAccount::fromJson(
        Json{{"id", 7}, {"label", "Work"}, {"number", "  "}, {"linked", "true"}, {"awareness", true}, {"avatar", " a1 "}});
    EXPECT_EQ(a.id, "7");
    EXPECT_EQ(a.label, "Work");
    EXPECT_FALSE(a.number);
    EXPECT_FALSE(a.linked) << "only the boolean true counts";
    EXPECT_TRUE(a.awareness);
    EXPECT_EQ(a.avatar.value_or(""), "a1");
    EXPECT_FALSE(a.isPersonal());
    EXPECT_EQ(WhatsAppAccount::fromJson(Json{{"account", "personal"}}).label, "personal");
}

// An exception name in front of a readable sentence is cut off and the sentence kept. Timeouts and
// a service that is not running share one text that sends the user to the computer. Technical
// leftovers such as "socket hang up" become a plain request to retry, and an empty text and a null
// give the same words.
TEST(AvatarWhatsApp, LinkErrorWords) {
    const std::vector<std::pair<Json, QString>> cases = {
        {"RpcError: Too many link attempts. Wait an hour.", "Too many link attempts. Wait an hour."},
        {"LocalServiceException: That number already has a link.", "That number already has a link."},
        {"Try again: device tool failed", "Could not get a code right now. Try again in a minute."},
        {"whatsapp.link timed out after 60s", "Your computer did not answer. Open Quarnhold on it, then try again."},
        {"The Quarnhold local service is not running on this computer.",
         "Your computer did not answer. Open Quarnhold on it, then try again."},
        {"", "Could not get a code. Is Quarnhold open on your computer?"},
        {Json(), "Could not get a code. Is Quarnhold open on your computer?"},
        {"socket hang up", "Could not get a code right now. Try again in a minute."},
    };
    for (const auto &[raw, words] : cases) EXPECT_EQ(AvatarWhatsApp::linkErrorWords(raw), words) << raw.dump();
}

TEST(AvatarWhatsApp, CallsTheLocalServiceAndNeverThrows) {
    ScriptedPeers peers;
    // Failures come in two shapes here, a thrown exception and a reply with _ok set to false,
    // because callers have to turn both into a result. Methods not named get an empty object,
    // which counts as success.
    peers.answer = [](const QString &method, const Json &) -> Json {
        if (method == "whatsapp.status") return Json{{"accounts", Json::array({Json{{"account", "w"}, {"avatar", "a1"}, {"linked", true}}})}};
        if (method == "link.status") throw std::runtime_error("Lost contact with the local service: reset");
        if (method == "whatsapp.link") return Json{{"_ok", false}, {"error", "RpcError: Enter the country code first"}};
        if (method == "whatsapp.unlink") throw std::runtime_error("not linked");
        return Json::object();
    };
    // A failed mesh status leaves the WhatsApp status standing: the computer counts as offline.
    EXPECT_EQ(test::runTask(AvatarWhatsApp::view("a1")).state, WhatsAppRowState::computerOffline);

    const Json linked = test::runTask(AvatarWhatsApp::link("a1", "Mia", "+91 (98765) 43210"));
    EXPECT_EQ(linked.value("_error", ""), "Enter the country code first");
    // A reference into the call list. The next call appends to that list and may move its
    // elements, so it has to be read before another task runs. The phone has been reduced to its
    // digits by then.
    const Json &sent = peers.calls.last().second;
    EXPECT_EQ(sent, (Json{{"avatar", "a1"}, {"avatarName", "Mia"}, {"phone", "919876543210"}}));

    EXPECT_EQ(test::runTask(AvatarWhatsApp::unlink("w")).value_or(""), "not linked");
    // No value means no error, the reverse of what a boolean result would say.
    EXPECT_FALSE(test::runTask(AvatarWhatsApp::setAwareness("w", true)));
    EXPECT_EQ(peers.calls.last().second, (Json{{"account", "w"}, {"awareness", true}}));

    // Without a local service on this computer every status reads as unknown.
    AvatarWhatsApp::invoke() = peers.savedInvoke;
    EXPECT_EQ(test::runTask(AvatarWhatsApp::view("a1")).state, WhatsAppRowState::unknown);
}

TEST(AvatarWhatsApp, LearnReportsWhatTheServerSaid) {
    ScriptedPeers peers;
    QList<Json> bodies;
    std::pair<int, QByteArray> reply;
    // Installed after peers has saved the original, so its destructor puts that back. The lambda
    // reads reply by reference when it is called, which is why assigning reply below changes what
    // the next request gets.
    AvatarWhatsApp::post() = [&](QString path, Json body, std::chrono::seconds timeout) -> QCoro::Task<std::pair<int, QByteArray>> {
        // EXPECT and not ASSERT, because ASSERT expands to a plain return, which a coroutine may
        // not contain.
        EXPECT_EQ(path, "/api/agent/tools/whatsapp_learn/execute");
        EXPECT_EQ(timeout, std::chrono::seconds(90));
        bodies << body;
        co_return reply;
    };
    reply = {200, R"({"success":true,"result":{"message":"Reading the last 90 days."}})"};
    EXPECT_EQ(test::runTask(AvatarWhatsApp::learn("a1")), "Reading the last 90 days.");
    EXPECT_EQ(bodies.last(), (Json{{"arguments", Json::object()}, {"origin", "user_ui"}, {"avatar_id", "a1"}}));

    // The status is still 200: success inside the body decides, and the text then comes from error
    // in place of message.
    reply = {200, R"({"success":false,"result":{"error":"No WhatsApp linked on this computer."}})"};
    EXPECT_EQ(test::runTask(AvatarWhatsApp::learn("")), "No WhatsApp linked on this computer.");
    // An empty avatar id is left out of the body, not sent as an empty string.
    EXPECT_FALSE(bodies.last().contains("avatar_id"));

    // Success without a message gets a default text, while the detail of the 501 below is not
    // shown to the user.
    reply = {200, R"({"success":true})"};
    EXPECT_EQ(test::runTask(AvatarWhatsApp::learn("a1")), "Started.");
    reply = {501, R"({"detail":"No WhatsApp here."})"};
    EXPECT_EQ(test::runTask(AvatarWhatsApp::learn("a1")), "Couldn't start that just now.");
    // Valid JSON with status 200, but a list where an object is needed, so tool gives no value.
    reply = {200, "[1]"};
    EXPECT_FALSE(test::runTask(AvatarWhatsApp::tool("a1")));
}

} // namespace

namespace {

// The posting services start-up registers reach this computer's own local service, which has
// no WhatsApp link: the row then reads "Couldn't check" with the service's own reason.
TEST(AvatarWhatsAppOnThisComputer, TheRowAsksTheLocalServiceItself) {
    // Declared first so that the temporary home still stands when the service is stopped at the
    // end.
    test::TempHome home;
    auto &registry = platform::Registry::instance();
    registry.put(std::make_shared<PostingServices>(SocialPostBrowser::postingServices()));
    const Json answer = test::runTask(AvatarWhatsApp::_local("whatsapp.status"), std::chrono::seconds(60));
    EXPECT_EQ(answer.value("_error", std::string()), "This computer's local service has no WhatsApp link.");
    const AvatarWhatsAppView row = test::runTask(AvatarWhatsApp::view("a1"), std::chrono::seconds(60));
    EXPECT_EQ(row.words(), "Couldn't check");
    // The mesh's own rule decides repairs: an online link that was never paired needs one.
    EXPECT_TRUE(AvatarWhatsApp::needsRepair()(Json{{"state", "online"}}));
    // Both are single instances that outlive the test, so a running service or a leftover
    // registration would carry over into later tests of the same process.
    LocalService::instance().stop();
    registry.clear();
}

} // namespace
