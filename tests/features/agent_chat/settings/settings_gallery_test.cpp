/*
 * Loads the settings pages in a QML harness and checks what they show, with a fake server
 * answering their requests. The fixture scripts the common replies; a test signs in, adds or
 * replaces its own data, and only then loads a page, so that the first fetch already meets the
 * final data. Most tests pass a callback to renderGalleryBoth and do their waiting and checking
 * there, while one drives the harness itself to count reloads. The panels fill in asynchronously,
 * so checks poll with waitUntil before they read an item.
 */
#include <gtest/gtest.h>
#include <QQuickItem>
#include <QQuickWindow>

#include "base/config/env_config.h"
#include "features/agent_chat/settings/agents_panel_state.h"
#include "gallery.h"
#include "qml_harness.h"
#include "signed_in_cloud.h"

using namespace qh;

namespace {

// gtest builds a new fixture for each test, so the replies below are scripted anew every time and
// a test may replace one without touching the others.
class SettingsGallery : public test::SignedInCloudTest {
protected:
    // Runs before the test body, so the routes are in place before signIn and before a page asks
    // for them.
    SettingsGallery() {
        // The website's routes come from the same fake server.
        EnvConfig::overrideOrigins(server.baseUrl().toString(), server.baseUrl().toString());
        // One model for each of four categories. The default image id "img-a" belongs to the model
        // labelled "Sketch", and the settings sheet test expects that label, so the id, the
        // default and the label have to change together.
        server.on("GET", "/api/studio/models").reply(200, R"({"models":[
            {"id":"qwen3","label":"qwen3","category":"agent","priceLabel":"no credits"},
            {"id":"img-a","label":"Sketch","category":"image","resolutions":["1K","2K"],"pricing":{"resolutionPricing":{"1K":4,"2K":8}}},
            {"id":"vid-a","label":"Motion","category":"video","resolutions":["720p"],"durations":[5,8],"pricing":{"perSecondByResolution":{"720p":12}}},
            {"id":"tts-a","label":"Narrator","category":"tts","priceLabel":"2 cr"}],"defaults":{"image":"img-a"}})");
        server.on("POST", "/api/studio/approval-policy").reply(200, R"({"policy":{"mode":"careful","publish":"ask","max_spend":150}})");
        // An empty list with status 200, not an error: the connections page answers it with its
        // connections_empty item.
        server.on("GET", "/api/v1/connectors").reply(200, R"({"connectors":[]})");
        // The detail sentence is compared word for word with the text of email_error below, so
        // change both together. The email forwarding test scripts this same route again to get a
        // working status.
        server.on("GET", "/api/v1/asks/email/status")
            .reply(501, R"({"detail":"Email forwarding needs a mail service, which this computer does not run."})");
    }
};

// Models and agents are waited for separately, since either may arrive first. An ASSERT that fails
// in the callback leaves only the callback, not the whole test.
TEST_F(SettingsGallery, TheSettingsSheetWithItsPanels) {
    signIn("ada");
    test::renderGalleryBoth(test::testQmlPage("features/agent_chat/settings", "SettingsSheetGallery.qml"), "agent-settings-sheet", {},
                            [&](test::QmlHarness &h) {
                                ASSERT_TRUE(test::waitUntil([&] {
                                    // The item can be missing while the page is still loading, so
                                    // the pointer is tested before its visibility.
                                    auto *rows = h.find<QQuickItem>("models_rows");
                                    return rows && rows->isVisible();
                                }));
                                ASSERT_TRUE(test::waitUntil([&] { return h.find<QQuickItem>("agent_row_0") != nullptr; }));
                                // The picker shows the label, not the id: the default "img-a" is
                                // looked up among the models and comes out as "Sketch".
                                auto *image = h.find<QQuickItem>("model_image");
                                ASSERT_TRUE(image);
                                EXPECT_EQ(image->property("text").toString(), "Sketch");
                                h.waitForFrames(3);
                            });
}

// The agents panel reads its agents again once the scope sheet closes, whether or not the
// person saved there.
TEST_F(SettingsGallery, ClosingTheScopeSheetRefreshesTheAgents) {
    signIn("ada");
    test::QmlHarness h;
    ASSERT_TRUE(h.load(test::testQmlPage("features/agent_chat/settings", "SettingsSheetGallery.qml")))
        << h.errors().join('\n').toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return h.find<QQuickItem>("agent_row_0") != nullptr; }));
    // The state object is reached through the card's "panel" property. The cast gives null if the
    // property holds another type, which the assertion after it catches.
    QObject *panelCard = h.findObject("agents_panel");
    ASSERT_TRUE(panelCard);
    auto *panel = qvariant_cast<AgentsPanelState *>(panelCard->property("panel"));
    ASSERT_TRUE(panel);
    // Counting has to start from rest: a first load still under way could signal again while
    // loading and be taken for a refresh.
    ASSERT_TRUE(test::waitUntil([&] { return !panel->loading(); }));
    int refreshes = 0;
    // Adds one for a change signalled while loading and nothing for one signalled after it. A
    // reload that signals at its start and at its end therefore counts as 1, not 2.
    QObject::connect(panel, &AgentsPanelState::changed, [&] { refreshes += panel->loading() ? 1 : 0; });
    QObject *scope = h.findObject("scope_sheet");
    ASSERT_TRUE(scope);
    QMetaObject::invokeMethod(scope, "open");
    ASSERT_TRUE(test::waitUntil([&] { return scope->property("opened").toBool(); }));
    // Opening the sheet must not reload anything. It is checked before the close, so that a reload
    // on opening can't pass for the one on closing.
    EXPECT_EQ(refreshes, 0);
    QMetaObject::invokeMethod(scope, "close");
    // Waits for exactly one reload and for its end; a second one starting before that would leave
    // the count at 2 and let the wait run out.
    ASSERT_TRUE(test::waitUntil([&] { return refreshes == 1 && !panel->loading(); }));
}

// Uses the fixture's replies as they are: no connectors, and a 501 for the email status. The two
// come from separate requests, so each has its own wait.
TEST_F(SettingsGallery, ConnectionsWithNothingToConnect) {
    signIn("ada");
    test::renderGalleryBoth(test::testQmlPage("features/agent_chat/settings", "ConnectionsGallery.qml"), "connections", {},
                            [&](test::QmlHarness &h) {
                                ASSERT_TRUE(test::waitUntil([&] {
                                    auto *empty = h.find<QQuickItem>("connections_empty");
                                    return empty && empty->isVisible();
                                }));
                                ASSERT_TRUE(test::waitUntil([&] {
                                    auto *error = h.find<QQuickItem>("email_error");
                                    return error && error->isVisible();
                                }));
                                // The server's own sentence must reach the person unchanged, not a
                                // general error text.
                                EXPECT_EQ(h.find<QQuickItem>("email_error")->property("text").toString(),
                                          "Email forwarding needs a mail service, which this computer does not run.");
                                h.waitForFrames(3);
                            });
}

// Writes no life model for the avatar, in contrast to the next test, so the page has to settle on
// its empty state.
TEST_F(SettingsGallery, TheLifeModelBeforeItsFirstNight) {
    signIn("ada");
    test::renderGalleryBoth(test::testQmlPage("features/agent_chat/settings", "LifeModelGallery.qml"), "life-model-empty", {},
                            [&](test::QmlHarness &h) {
                                ASSERT_TRUE(test::waitUntil([&] {
                                    auto *empty = h.find<QQuickItem>("life_model_empty");
                                    return empty && empty->isVisible();
                                }));
                                h.waitForFrames(3);
                            });
}

TEST_F(SettingsGallery, TheLifeModelAfterSomeNights) {
    signIn("ada");
    // The avatar id "av1" names the memory document written next; the two must agree for the page
    // to find it. Both are written before the page loads.
    admin.set("users/ada", platform::cloud::CloudMap::fromJson(Json{{"currentAvatar", Json{{"id", "av1"}}}}));
    admin.set("users/ada/avatar_memory/av1", platform::cloud::CloudMap::fromJson(Json::parse(R"({
        "life_model": {
            "identity": "Someone who builds things at night and walks them off in the morning.",
            "areas": {"work_mission": {"trend": "rising", "summary": "The launch is two weeks out."},
                      "health_body": {"trend": "strained", "summary": "Sleep has been short."}},
            "people": [{"name": "Mia", "relation": "sister", "dynamic": "close, daily calls", "story": "She moved to Porto."}],
            "threads": [{"title": "The move", "status": "active", "arc": "From boxes to a home", "feeling": "hopeful"}],
            "truths": [{"text": "Prefers tea to coffee", "kind": "taste"}],
            "insights": [{"text": "Writes most on Sunday evenings."}],
            "memories": [{"text": "The first swim of the year", "date": "2026-06-02", "feeling": "free"}],
            "curiosities": [{"question": "What would a slow week look like?"}]},
        "life_model_meta": {"runs": 4, "last_consolidated_at": "2026-12-17T04:00:00Z"}})")));
    test::renderGalleryBoth(test::testQmlPage("features/agent_chat/settings", "LifeModelGallery.qml"), "life-model", {},
                            [&](test::QmlHarness &h) {
                                ASSERT_TRUE(test::waitUntil([&] {
                                    auto *page = h.find<QQuickItem>("life_model_page");
                                    return page && page->isVisible();
                                }));
                                EXPECT_TRUE(h.find<QQuickItem>("life_model_truth"));
                                EXPECT_TRUE(h.find<QQuickItem>("life_model_question"));
                                // Only the start is compared: "runs": 4 becomes "4 nights of
                                // learning", and what follows is left open.
                                EXPECT_TRUE(h.find<QQuickItem>("life_model_subtitle")->property("text").toString().startsWith("4 nights of learning"));
                                h.waitForFrames(3);
                            });
}

TEST_F(SettingsGallery, EmailForwardingWaitingAndAnAvatarsConnections) {
    signIn("ada");
    // Takes the place of the fixture's 501 for this route, and must do so before the page loads,
    // or the error would show and not the pill.
    server.on("GET", "/api/v1/asks/email/status")
        .reply(200, R"({"address":"ada.k3x9@asks.example","status":"waiting_for_gmail",
                       "senders":[{"sender":"billing@power.example","kind":"direct"}]})");
    test::renderGalleryBoth(test::testQmlPage("features/agent_chat/settings", "EmailAndSocialGallery.qml"), "email-and-social", {},
                            [&](test::QmlHarness &h) {
                                ASSERT_TRUE(test::waitUntil([&] {
                                    auto *pill = h.find<QQuickItem>("email_pill");
                                    return pill && pill->isVisible();
                                }));
                                // No local service on this computer: the WhatsApp row cannot check.
                                ASSERT_TRUE(test::waitUntil([&] {
                                    auto *words = h.find<QQuickItem>("whatsapp_words");
                                    return words && words->property("text").toString() == "Couldn't check";
                                }));
                                EXPECT_TRUE(h.find<QQuickItem>("social_row_x"));
                                EXPECT_TRUE(h.find<QQuickItem>("social_row_youtube"));
                                // Checks that no such row exists at all, not that it is hidden:
                                // WhatsApp has its own row, read above through whatsapp_words.
                                EXPECT_FALSE(h.find<QQuickItem>("social_row_whatsapp"));
                                h.waitForFrames(3);
                            });
}

} // namespace
