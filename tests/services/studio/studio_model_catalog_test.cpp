/*
 * Checks how the studio's model catalogue is read from JSON, turned into price texts, merged into
 * the agent's model choices and fetched over HTTP. Parsing is lenient: unreadable entries are
 * skipped and odd values converted, so one bad model does not spoil the rest. The text tests build
 * single models from short JSON pieces and compare the exact wording shown. The fetch test sends
 * the website address to the fake server and expects no catalogue when the answer cannot be used.
 */
#include <gtest/gtest.h>
#include "services/studio/agent_model_options.h"
#include "services/studio/studio_model_catalog.h"
#include "signed_in_cloud.h"

using namespace qh;

namespace {

// Reads a single model without going through a catalogue. A typing error in the JSON throws from
// the parser and so fails the test that uses it.
StudioModel videoModel(const char *json) { return StudioModel::fromJson(Json::parse(json)); }

TEST(StudioModelCatalogParse, CategoriesDefaultsAndFields) {
    // All seven categories exist even for an empty catalogue, so a lookup by category finds an
    // empty list and not a missing key.
    const StudioModelCatalog empty = StudioModelCatalog::parse(Json::object());
    EXPECT_EQ(empty.byCategory.size(), 7);
    for (const auto &list : empty.byCategory) EXPECT_TRUE(list.isEmpty());

    const StudioModelCatalog c = StudioModelCatalog::parse(Json::parse(R"({
        "models": [
            {"id": "p1", "label": "Planner", "category": "planner"},
            {"id": "a1", "category": "avatar"},
            "not a model",
            {"id": 42, "category": "video", "resolutions": ["720p", 1080], "durations": [5, "x", 10],
             "pricing": {"perSecondByResolution": {"720p": 1.5, "1080p": null}, "tiers": [{"durationSec": 5}, 3], "flat": 7},
             "local": {"nodeName": "studio-pc", "ready": "yes", "missing": ""}}
        ],
        "defaults": {"planner": "p1", "video": 42}})"));
    // The old category name "planner" is filed under "agent", both for models and, below, for the
    // defaults. The model a1 is not in this list, and the plain text entry is skipped.
    ASSERT_EQ(c.byCategory["agent"].size(), 1);
    EXPECT_EQ(c.byCategory["agent"][0].id, "p1");
    // The numeric id 42 is turned into text, and so is the default that refers to it; otherwise
    // the two would not match.
    EXPECT_TRUE(c.find("video", "42").has_value());
    EXPECT_FALSE(c.find("agent", "a1"));
    EXPECT_EQ(c.defaults.value("agent"), "p1");
    EXPECT_EQ(c.defaults.value("video"), "42");

    const StudioModel v = *c.find("video", "42");
    // The number 1080 becomes text among the resolutions, while the text "x" among the durations
    // is dropped because it is no number.
    EXPECT_EQ(v.resolutions, (QStringList{"720p", "1080"}));
    EXPECT_EQ(v.durations, (QList<double>{5, 10}));
    // The fallback of -1 shows that the key exists: a null price is stored as 0 and not left out.
    EXPECT_EQ(v.perSecondByResolution.value("1080p", -1), 0);
    ASSERT_EQ(v.tiers.size(), 1);
    // The tier has a length but no credits, which reads as 0. The bare 3 beside it is no tier and
    // is dropped.
    EXPECT_EQ(v.tiers[0].credits, 0);
    EXPECT_EQ(v.flat, 7);
    ASSERT_TRUE(v.local);
    // Only a real boolean makes a local model ready, so "yes" does not. An empty "missing" text
    // counts as nothing missing.
    EXPECT_FALSE(v.local->ready);
    EXPECT_FALSE(v.local->missing);
}

TEST(StudioModelCatalogTexts, PricesAndHints) {
    // Numbers are written without trailing zeros, so whole prices have no decimal point.
    EXPECT_EQ(StudioModelCatalog::n(3.0), "3");
    EXPECT_EQ(StudioModelCatalog::n(0.25), "0.25");
    EXPECT_EQ(StudioModelCatalog::n(0.1), "0.1");

    struct Case { const char *model; const char *resolution; const char *hint; };
    // The example clip lasts 10 s unless the model's clips are shorter: 2.5 credits for 6 s give
    // 15, while a model with 15 s clips is still priced for 10 s. An empty resolution falls back
    // to the model's own 720p in the first case. The price with a video reference is shown there,
    // 1 against 1.5, but not in the last case, where it is 0.9 against 0.5.
    const Case cases[] = {
        {R"({"durations":[5,10],"resolutions":["720p"],"pricePerSec":{"720p":1.5},"pricePerSecWithVideoRef":{"720p":1}})", "",
         "720p · 1.5 cr/s ≈ 15 cr / 10s · 1 cr/s with video ref"},
        {R"({"pricing":{"perSecond":2}})", "", "2 cr/s ≈ 20 cr / 10s"},
        {R"({"durations":[4,6],"pricing":{"perSecond":2.5}})", "", "2.5 cr/s ≈ 15 cr / 6s"},
        {R"({"durations":[15],"pricing":{"perSecond":1}})", "", "1 cr/s ≈ 10 cr / 10s"},
        {R"({"pricing":{"tiers":[{"durationSec":5,"credits":10},{"durationSec":10,"credits":18}]}})", "", "5s · 10 cr  ·  10s · 18 cr"},
        {R"({"pricing":{"flat":12}})", "", "12 cr / clip"},
        {R"({"priceLabel":"from 3 cr"})", "", "from 3 cr"},
        {R"({"resolutions":["480p","720p"],"pricing":{"perSecondByResolution":{"720p":0.5}}, "pricePerSecWithVideoRef":{"720p":0.9}})", "720p",
         "720p · 0.5 cr/s ≈ 5 cr / 10s"},
    };
    for (const Case &c : cases) EXPECT_EQ(StudioModelCatalog::videoCostHint(videoModel(c.model), c.resolution), c.hint) << c.model;
    EXPECT_EQ(StudioModelCatalog::videoCostHint(std::nullopt, "720p"), "");

    // 720p has a price per second and 1080p a price per clip, so the unit in the label differs. A
    // resolution without a price gets no label.
    const StudioModel priced = videoModel(R"({"pricing":{"perSecondByResolution":{"720p":2},"resolutionPricing":{"1080p":40}}})");
    EXPECT_EQ(StudioModelCatalog::resolutionPriceLabel(priced, "720p"), "2 cr/s");
    EXPECT_EQ(StudioModelCatalog::resolutionPriceLabel(priced, "1080p"), "40 cr");
    EXPECT_EQ(StudioModelCatalog::resolutionPriceLabel(priced, "4k"), "");

    // A local model shows its state in place of a price: the text of "missing" if there is one,
    // otherwise a general remark that it needs setup.
    EXPECT_EQ(StudioModelCatalog::optionText(videoModel(R"({"label":"Local","local":{"nodeName":"pc","ready":false}})")), "Local — needs setup");
    EXPECT_EQ(StudioModelCatalog::optionText(videoModel(R"({"label":"Local","local":{"nodeName":"pc","missing":"Install ffmpeg"}})")), "Local — Install ffmpeg");
    EXPECT_EQ(StudioModelCatalog::optionText(videoModel(R"({"label":"Img","priceLabel":"4 cr"})")), "Img — 4 cr");
    // Once a model has resolutions, its price label is left out of the option text.
    EXPECT_EQ(StudioModelCatalog::optionText(videoModel(R"({"label":"Vid","resolutions":["720p"],"priceLabel":"x"})")), "Vid");
}

TEST(AgentModelOptions, AddedModelGoesAfterItsProvider) {
    // Two catalogue models are offered, but only the first is ever added; google/other must not
    // turn up in any of the results below.
    const QList<StudioModel> catalogue{videoModel(R"({"id":"google/gemini-3.7-flash","label":"Flash","description":"Fast"})"),
                                       videoModel(R"({"id":"google/other"})")};
    auto ids = [](const Json &options) {
        QStringList out;
        for (const Json &o : options) out << QString::fromStdString(o["id"].get<std::string>());
        return out;
    };
    const Json options = Json::parse(R"([{"id":"openai/x"},{"id":"google/a"},{"id":"anthropic/y"}])");
    const Json merged = agentModelOptions(options, catalogue);
    EXPECT_EQ(ids(merged), (QStringList{"openai/x", "google/a", "google/gemini-3.7-flash", "anthropic/y"}));
    // The added option takes its label and description from the catalogue, while the tier is not
    // in the catalogue entry and is supplied by the merge.
    EXPECT_EQ(merged[2], (Json{{"id", "google/gemini-3.7-flash"}, {"label", "Flash"}, {"description", "Fast"}, {"tier", "premium"}}));
    // With no option from the same provider the model goes to the end of the list.
    EXPECT_EQ(ids(agentModelOptions(Json::parse(R"([{"id":"openai/x"}])"), catalogue)), (QStringList{"openai/x", "google/gemini-3.7-flash"}));
    // Merging a second time changes nothing, because the model is already there. Without a
    // catalogue the options come back as they were.
    EXPECT_EQ(agentModelOptions(merged, catalogue), merged);
    EXPECT_EQ(agentModelOptions(options, std::nullopt), options);
}

class StudioModelCatalogFetch : public test::SignedInCloudTest {
protected:
    // Lasts as long as the fixture, so each fetch in a test goes to the fake server. The server
    // belongs to the base class and therefore exists before this is initialised.
    EnvConfig::ScopedOverride website{server.baseUrl().toString(), server.baseUrl().toString()};
    std::optional<StudioModelCatalog> fetch() {
        // The outer optional tells whether the fetch has finished, the inner one whether it gave a
        // catalogue. With a single one, a failed fetch would look like one still running.
        std::optional<std::optional<StudioModelCatalog>> out;
        // The captures live in the lambda object and not in the coroutine, so run must stay a
        // named variable that outlives the task.
        auto run = [&]() -> QCoro::Task<> { out = co_await StudioModelCatalog::fetch(); };
        auto task = run();
        test::waitUntil([&] { return out.has_value(); });
        // If the wait ran out before the fetch finished, value() throws here, and the test fails
        // instead of reading an empty result.
        return out.value();
    }
};

TEST_F(StudioModelCatalogFetch, ReadsTheWebsiteCatalogueAndGivesNothingOnFailure) {
    signIn("u1");
    server.on("GET", "/api/studio/models").reply(200, R"({"models":[{"id":"m1","category":"agent"}],"defaults":{"agent":"m1"}})");
    auto catalogue = fetch();
    ASSERT_TRUE(catalogue);
    EXPECT_EQ(catalogue->defaults.value("agent"), "m1");
    EXPECT_TRUE(server.requestsTo("GET", "/api/studio/models").last().header("Authorization").startsWith("Bearer "));

    server.on("GET", "/api/studio/models").reply(500, "{}");
    EXPECT_FALSE(fetch());
    // The status is fine and the JSON is valid, but an array is not a catalogue. The result must
    // be empty here too, and not a catalogue without models.
    server.on("GET", "/api/studio/models").reply(200, "[1]");
    EXPECT_FALSE(fetch());
}

} // namespace
