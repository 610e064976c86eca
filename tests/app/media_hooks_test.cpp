#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "app/app_bindings.h"
#include "base/config/env_config.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/turn/cards/agent_music_card_model.h"
#include "services/agent/runs/run_context.h"
#include "services/agent/tools/local_tool_dispatcher.h"
#include "signed_in_cloud.h"
#include "picture_bytes.h"

using namespace qh;
using qh::test::runTask;

namespace {

class MediaHooksTest : public test::SignedInCloudTest {
protected:
    void SetUp() override {
        signIn("ada");
        AppBindings::installMediaHooks();
    }
    // The picture service is the website's.
    EnvConfig::ScopedOverride site{server.baseUrl().toString(), server.baseUrl().toString()};
};

// The agent's picture tool, through the maker the app registers: an edit without a ratio takes
// the shape of its first reference, and storage links lose their explicit default port.
TEST_F(MediaHooksTest, TheAgentsPictureEditTakesItsReferencesShapeAndCleanLinks) {
    const QByteArray png = test::pngBytes(108, 192);
    server.on("GET", "/p.png").reply(test::FakeReply::text(200, png, "image/png"));
    server.on("POST", "/api/studio/gen-frame").reply(200, R"({"url":"https://cdn.test/new.png","modelId":"m7"})");

    const QString reference = server.url("/p.png").toString();
    const QString host = project.storage().downloadBase().host();
    ASSERT_FALSE(host.isEmpty());
    const QString stored = "https://" + host + ":443/v0/b/app/o/a.png";
    LocalToolDispatcher dispatcher;
    const Json answer = runTask(dispatcher.runLocalTool(
        RunContext(), "image_generation",
        Json{{"is_edit", true}, {"prompt", "make it blue"}, {"image_urls", toStd(reference + " , " + stored)}}, {}));

    ASSERT_EQ(answer.value("success", false), true) << answer.dump();
    EXPECT_EQ(answer["aspect_ratio"], "9:16");
    EXPECT_EQ(answer["references"], Json::array({toStd(reference), toStd("https://" + host + "/v0/b/app/o/a.png")}));
    EXPECT_EQ(answer["url"], "https://cdn.test/new.png");
    const auto sent = server.requestsTo("POST", "/api/studio/gen-frame");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].json()["aspectRatio"], "9:16");
}

// The song card's Regenerate reaches the chat that drew it: a song of the agent's own music
// run can have another take, and the chat's refusal lands in the card's tray.
TEST_F(MediaHooksTest, TheSongCardAsksTheChatForAnotherTake) {
    SearchAgentController chat;
    AgentMusicCardModel card;
    const auto song = [](const char *run) {
        return QVariantMap{{"type", "music"},
                           {"url", "https://cdn.test/a.mp3"},
                           {"title", "Night Drive"},
                           {"context", QVariantMap{{"executionId", run}, {"takes", QVariantList{"https://cdn.test/a.mp3"}},
                                                   {"style", "lo-fi"}}}};
    };
    card.setAttachment(song("agent_music_1"));
    EXPECT_FALSE(card.canRegenerate());
    card.setTakeSource(&chat);
    ASSERT_TRUE(card.canRegenerate());
    card.toggleTray();
    EXPECT_EQ(card.styleField(), "lo-fi");

    runTask(card.runRegenerate());
    // No thread is open in this chat, so the take cannot be stored anywhere.
    EXPECT_EQ(card.regenerateError(), "Open this chat again, then try once more.");
    EXPECT_FALSE(card.busy());
    EXPECT_TRUE(chat.musicTakesInFlight().isEmpty());

    card.setAttachment(song("suno_7"));
    EXPECT_FALSE(card.canRegenerate());
}

} // namespace
