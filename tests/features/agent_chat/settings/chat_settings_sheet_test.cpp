/*
 * Checks the chat settings sheet, which matches a person's stored model choices with a catalogue
 * of models. The catalogue comes from a replaceable callback, while the choices live in the
 * signed-in account's cloud document. A test prepares that document, runs the load, and then
 * compares the rows on screen with what the document holds. The two can differ on purpose, because
 * a fallback is shown but not written.
 */
#include <gtest/gtest.h>
#include "features/agent_chat/settings/agent_chat_settings_sheet_state.h"
#include "signed_in_cloud.h"

using namespace qh;

namespace {

// Image has a default model and tts has none, to cover both ways of falling back. The two image
// models share no resolution, so a change of model always shows in the resolution text. The last
// voice belongs to another computer and is not ready.
StudioModelCatalog catalogue() {
    return StudioModelCatalog::parse(Json::parse(R"({
        "models": [
            {"id": "img-a", "label": "Image A", "category": "image", "resolutions": ["1K", "2K"]},
            {"id": "img-b", "label": "Image B", "category": "image", "resolutions": ["4K"]},
            {"id": "tts-a", "label": "Voice A", "category": "tts", "priceLabel": "2 cr"},
            {"id": "tts-far", "label": "Voice Far", "category": "tts", "local": {"nodeName": "studio-pc", "ready": false}}
        ],
        "defaults": {"image": "img-a"}})"));
}

class ChatSettingsSheetTest : public test::SignedInCloudTest {
protected:
    AgentChatSettingsSheetState sheet;
    ChatSettingsSheetTest() {
        // Set in the constructor so that each test starts with a catalogue that loads. A test can
        // replace it before it calls _load().
        sheet.fetchCatalogue = []() -> QCoro::Task<std::optional<StudioModelCatalog>> { co_return catalogue(); };
    }
    // An unknown kind gives an empty map, so a missing row shows up as an empty text in the
    // comparison.
    QVariantMap row(const QString &kind) {
        for (const QVariant &r : sheet.rows())
            if (r.toMap().value("kind") == kind) return r.toMap();
        return {};
    }
};

TEST_F(ChatSettingsSheetTest, AStaleStoredModelShowsTheDefaultWithoutRewritingIt) {
    signIn("ada");
    // Neither the model nor the resolution is in the catalogue. They must be stored before the
    // load, which reads them.
    admin.set("users/ada", platform::cloud::CloudMap::fromJson(Json{{"automationImageModel", "gone"}, {"automationImageResolution", "8K"}}));
    test::runTask(sheet._load());
    EXPECT_EQ(row("image").value("modelText").toString(), "Image A");
    EXPECT_EQ(row("image").value("resolutionText").toString(), "1K") << "a resolution the model lacks falls back to its first";
    // The fallback is for display only, so the stored choice is still there should the model come
    // back.
    EXPECT_EQ(admin.read("users/ada")->toJson()["automationImageModel"], "gone");
    EXPECT_EQ(row("tts").value("modelText").toString(), "Voice A — 2 cr") << "no default: the first model";
    const QVariantList voices = sheet.modelOptions("tts");
    ASSERT_EQ(voices.size(), 2);
    // A model that is not ready stays in the list, disabled and with the reason, and is not
    // hidden.
    EXPECT_FALSE(voices[1].toMap().value("enabled").toBool());
    EXPECT_EQ(voices[1].toMap().value("subtitle").toString(), "Needs setup on studio-pc");
}

TEST_F(ChatSettingsSheetTest, AFailedWriteTakesTheChoiceBackAndSaysSo) {
    signIn("ada");
    test::runTask(sheet._load());
    QStringList messages;
    QObject::connect(&sheet, &AgentChatSettingsSheetState::message, [&](const QString &m) { messages << m; });

    sheet.pickModel("image", "img-b");
    // The row is marked as saving while the write runs, so the document is compared only once that
    // mark is gone.
    EXPECT_TRUE(test::waitUntil([&] { return !row("image").value("saving").toBool(); }));
    EXPECT_EQ(row("image").value("modelText").toString(), "Image B");
    EXPECT_EQ(admin.read("users/ada")->toJson()["automationImageModel"], "img-b");
    EXPECT_TRUE(messages.isEmpty());

    // Image B is stored by now and is not the default. Returning to it therefore proves that the
    // choice was taken back and not just replaced by the default, which is the very model picked
    // here.
    admin.failNext(test::CloudOp::Set, "users/ada", "unavailable");
    sheet.pickModel("image", "img-a");
    EXPECT_TRUE(test::waitUntil([&] { return !messages.isEmpty(); }));
    EXPECT_EQ(messages, QStringList{"Could not save that. Nothing changed."});
    EXPECT_EQ(row("image").value("modelText").toString(), "Image B") << "the screen shows what the document holds";
    // Only Image B offers 4K, so the resolution has to go back together with the model.
    EXPECT_EQ(row("image").value("resolutionText").toString(), "4K");
    EXPECT_EQ(admin.read("users/ada")->toJson()["automationImageModel"], "img-b");
}

// Nobody signs in here: the failed catalogue alone must lead to an empty list and the offer to
// retry.
TEST_F(ChatSettingsSheetTest, ACatalogueThatFailsOffersRetry) {
    sheet.fetchCatalogue = []() -> QCoro::Task<std::optional<StudioModelCatalog>> { co_return std::nullopt; };
    test::runTask(sheet._load());
    EXPECT_TRUE(sheet.loadFailed());
    EXPECT_TRUE(sheet.rows().isEmpty());
    EXPECT_EQ(sheet.agentText(), "Auto") << "no chat controller";
}

} // namespace
