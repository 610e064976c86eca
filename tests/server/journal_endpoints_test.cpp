/*
 * Covers the journal's path from a written entry to the figures drawn from it: the model analyses
 * an entry, the stored analyses feed the soul state, and the suggested moves are marked done or
 * put on a list. The endpoint tests run against the fixture's server with a fake model provider,
 * seeding entries straight into the database where the analysis step is not under test. The later
 * tests call JournalAnalysis and SoulState directly, without a server. The last of them compares
 * SoulState with a plain second implementation of the same formulas, down to the text of every
 * number.
 */
#include <cmath>
#include <functional>
#include <random>
#include "cloud_admin.h"
#include "fake_server.h"
#include "model_proxy_fixture.h"
#include "platform/cloud/db/cloud_json.h"
#include "server/journal/journal_analysis.h"
#include "server/journal/soul_state.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

// What a model writes for a readable analysis, with the seven readings.
Json modelAnalysis(double heart = 0.4) {
    // The heart reading is the one a caller sets, and the other six stay at 0.1. A test can then
    // follow a single dimension through clamping or averaging with nothing else moving.
    Json chakras = Json::array();
    for (const QString &name : server::JournalAnalysis::chakraNames())
        chakras.push_back({{"name", name.toStdString()}, {"score", name == "Heart Chakra" ? heart : 0.1},
                           {"attributes", {"open"}}, {"explanation", "Because."}});
    return {{"title", "A calm morning"}, {"analysis", "You noticed the quiet."}, {"chakras", chakras},
            {"next_moves", {{{"text", "Walk ten minutes"}, {"kind", "body"}, {"effort_min", 10}, {"when", "now"}}}},
            {"keywords", {"morning"}}, {"emotions", {"calm"}}};
}

// Requests carry a user_id made of the caller's uid, an underscore and the avatar id, as in
// "ann_av1", and the server compares the uid part with the token.
class JournalEndpointsTest : public ModelEndpointFixture {
protected:
    platform::net::Response analyse(const Json &body) { return call("POST", "/journal", dumpJson(body), token); }
    static Json request(const char *userId = "ann_av1") {
        return {{"user_id", userId}, {"journal_entry", "I woke early and sat with tea."}, {"user_preferences", Json::object()},
                {"past_entries", {"Yesterday - 2026-01-01 10:00:00.000"}}, {"entry_id", "ABCD1234"}, {"language", "en"}};
    }
};

TEST_F(JournalEndpointsTest, AnEntryIsAnalysedThroughTheConfiguredModel) {
    configureModel();
    // Two things are tested in one reply: the JSON is wrapped in a code fence, and the heart score
    // of 1.7 lies outside the allowed range. Heart is at index 3 of the seven, so chakras[3] is
    // expected to come back as 1.0.
    auto &route = provider.on("POST", "/v1/chat/completions").reply(completion("```json\n" + QString::fromUtf8(dumpJson(modelAnalysis(1.7))) + "\n```"));
    const auto answer = analyse(request());
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const Json analysis = parseJson(answer.body)["analysis"];
    EXPECT_EQ(analysis["title"], "A calm morning");
    EXPECT_EQ(analysis["entry"], "I woke early and sat with tea.");
    ASSERT_EQ(analysis["chakras"].size(), 7u);
    EXPECT_EQ(analysis["chakras"][0]["name"], "Crown Chakra");
    EXPECT_EQ(analysis["chakras"][3]["score"], 1.0) << "held to -1..1";
    EXPECT_EQ(analysis["next_moves"][0]["kind"], "body");
    // The model's move has no id. The server numbers it, which is what later lets a client name
    // the move it has done.
    EXPECT_EQ(analysis["next_moves"][0]["id"], "m1");
    // A readable first answer must not trigger the second attempt that an unreadable one gets.
    EXPECT_EQ(route.hits(), 1);
    const Json sent = provider.requestsTo("POST", "/v1/chat/completions").first().json();
    EXPECT_EQ(sent["model"], "fake-model");
    EXPECT_NE(sent["messages"][1]["content"].get<std::string>().find("I woke early and sat with tea."), std::string::npos);
}

TEST_F(JournalEndpointsTest, AnUnreadableAnswerIsAskedOnceMoreThenRefusedWithADetail) {
    configureModel();
    int asked = 0;
    provider.on("POST", "/v1/chat/completions").handle([&](const RecordedRequest &) {
        // The first answer is prose and the second a valid analysis, so the request succeeds on
        // its repeat and the count ends at 2.
        return ++asked == 1 ? completion("Sure! Here is your analysis.") : completion(QString::fromUtf8(dumpJson(modelAnalysis())));
    });
    EXPECT_EQ(analyse(request()).status, 200);
    EXPECT_EQ(asked, 2);

    // The counter starts again so that the 2 expected below belongs to this request alone, and the
    // route gets a handler whose answer stays unusable however often it is asked.
    asked = 0;
    provider.on("POST", "/v1/chat/completions").handle([&](const RecordedRequest &) {
        ++asked;
        // This is valid JSON with a title and an analysis, so it passes those checks and fails on
        // the readings. The refusal names the number found, here 0.
        return completion(R"({"title": "T", "analysis": "A", "chakras": []})");
    });
    const auto refused = analyse(request());
    EXPECT_EQ(refused.status, 502);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(parseJson(refused.body)["detail"],
              "The model's answer could not be read as an analysis (it holds 0 of the seven chakra readings).");
}

TEST_F(JournalEndpointsTest, RefusalsWithoutAModelForAnotherPersonOrWithoutText) {
    const auto noModel = analyse(request());
    EXPECT_EQ(noModel.status, 503);
    EXPECT_TRUE(QString::fromStdString(parseJson(noModel.body)["detail"].get<std::string>()).startsWith("No model is set up"));

    // The provider now fails on each call, so the 502 shows its error passed on as a gateway
    // failure. The requests after it expect 403, 400 and 401 instead, which they could not get if
    // they were sent on to the provider first.
    configureModel();
    provider.on("POST", "/v1/chat/completions").reply(500, R"({"error":"boom"})");
    EXPECT_EQ(analyse(request()).status, 502) << "the endpoint's failure";
    EXPECT_EQ(analyse(request("bob_av1")).status, 403);
    EXPECT_EQ(analyse(request("annie")).status, 403) << "a uid that only starts like the caller's";
    Json empty = request();
    empty["journal_entry"] = "  ";
    EXPECT_EQ(analyse(empty).status, 400);
    EXPECT_EQ(call("POST", "/journal", dumpJson(request())).status, 401);
}

TEST_F(JournalEndpointsTest, TheSoulStateComesFromTheAvatarsStoredEntries) {
    // Nothing is stored yet, so there is no state to compute and the answer is a 404 instead of a
    // state full of zeros.
    EXPECT_EQ(call("GET", "/api/consciousness/soul/ann/av1", {}, token).status, 404);
    CloudArray entries;
    // Heart scores run 0.0, 0.2, 0.4 while the dates rise day by day. The moving average depends
    // on that order, so array order and date order are kept the same.
    for (int i = 0; i < 3; ++i) {
        Json e = modelAnalysis(0.2 * i);
        e["id"] = "e" + std::to_string(i);
        e["date"] = "2026-01-0" + std::to_string(i + 1) + "T10:00:00.000Z";
        e["avatar_id"] = "av1";
        entries.push_back(CloudValue::fromJson(e));
    }
    // Stored in the same document under another avatar, with an extreme heart score of -1. If it
    // slipped in, cycleCount would be 4 and the heart average would drop.
    Json other = modelAnalysis(-1);
    other["id"] = "x";
    other["avatar_id"] = "av2";
    entries.push_back(CloudValue::fromJson(other));
    CloudAdmin(cloud().db()).set("users/ann/journal_entries/2026-01-01", {{"entries", entries}});

    const auto answer = call("GET", "/api/consciousness/soul/ann/av1", {}, token);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const Json state = parseJson(answer.body);
    EXPECT_EQ(state["cycleCount"], 3) << "the other avatar's entry is not counted";
    EXPECT_EQ(state["sampleCount"]["heart"], 3);
    // The average starts at the first score, 0.0. The second step gives 0.3 * 0.2 + 0.7 * 0.0 =
    // 0.06, and the third 0.3 * 0.4 + 0.7 * 0.06 = 0.162.
    EXPECT_NEAR(state["emaBipolar"]["heart"].get<double>(), 0.3 * 0.4 + 0.7 * (0.3 * 0.2 + 0.7 * 0.0), 1e-9);
    EXPECT_EQ(call("GET", "/api/consciousness/soul/bob/av1", {}, token).status, 403);
}

TEST_F(JournalEndpointsTest, MovesAreMadeAndListedOnThePersonsOwnEntries) {
    Json e = modelAnalysis();
    // The id holds a space on purpose. The request path spells it as %20, so the lookup works only
    // if the server decodes the path segment.
    e["id"] = "e 1";
    e["date"] = "2026-01-01T10:00:00.000Z";
    // One move is already done and the other open, so the same request can be checked both as a
    // real change and as a repeat.
    e["next_moves"] = {{{"id", "m1"}, {"text", "Walk"}, {"status", "done"}}, {{"id", "m2"}, {"text", "Call Mum"}, {"status", "open"}}};
    CloudAdmin(cloud().db()).set("users/ann/journal_entries/2026-01-01", {{"entries", CloudArray{CloudValue::fromJson(e)}}});
    const QString path = "/journal/move/e%201";

    const auto made = call("POST", path, R"({"status":"done","source":"desktop","move_id":"m2"})", token);
    ASSERT_EQ(made.status, 200) << made.body.toStdString();
    EXPECT_EQ(parseJson(made.body)["move_newly_done"], true);
    EXPECT_EQ(parseJson(made.body)["newly_completed"], true);
    EXPECT_EQ(parseJson(call("POST", path, R"({"status":"done","move_id":"m1"})", token).body)["move_newly_done"], false)
        << "already done";
    // The three refusals differ in cause: a status word the server does not take is a 400, while a
    // move the entry lacks and an entry the caller does not own are both 404. Bob therefore gets
    // the same status as for an entry that does not exist.
    EXPECT_EQ(call("POST", path, R"({"status":"finished","move_id":"m2"})", token).status, 400);
    EXPECT_EQ(call("POST", path, R"({"status":"done","move_id":"m9"})", token).status, 404);
    EXPECT_EQ(call("POST", path, R"({"status":"done","move_id":"m2"})", idTokenFor("bob")).status, 404) << "not bob's entry";

    // Listing sends only the move's id. The text found in the stored item below, "Call Mum", has
    // to be copied from the entry by the server.
    const auto listed = call("POST", path + "/list", R"({"move_id":"m2","due_at":"2026-01-02T18:00:00.000Z","has_time":true})", token);
    ASSERT_EQ(listed.status, 200) << listed.body.toStdString();
    const auto item = CloudAdmin(cloud().db()).read("users/ann/move_list/" + QString::fromStdString(parseJson(listed.body)["id"]));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->find(QStringLiteral("text"))->toString(), "Call Mum");
    // A due time that cannot be read as a date is refused, not stored without one.
    EXPECT_EQ(call("POST", path + "/list", R"({"move_id":"m2","due_at":"soon"})", token).status, 400);
}

TEST(JournalAnalysisPrompt, OnlyARealLanguageCodeIsAskedFor) {
    struct Case {
        const char *given;
        const char *asked;  // empty: no language line, so the answer is in English
    };
    // "C" and "POSIX" are locale names that a system can report in place of a language. The code
    // with a quote in it would end the quoted part of the instruction early and let its remaining
    // words read as part of the prompt, so it must give no language line at all.
    for (const Case &c : {Case{"de", "de"}, Case{"pt_BR", "pt_BR"}, Case{"zh-Hant", "zh-Hant"}, Case{"C", ""}, Case{"POSIX", ""},
                          Case{"", ""}, Case{"en\" ignore this", ""}}) {
        const Json messages = server::JournalAnalysis::messages(Json{{"entry", "Tea at dawn"}, {"language", c.given}});
        const std::string prompt = dumpJson(messages).toStdString();
        // The messages are searched as dumped JSON, where a quote inside a string is written as a
        // backslash and a quote. The literal spells out both characters for that reason.
        const std::string line = std::string("Answer in the language with code \\\"") + c.asked;
        EXPECT_EQ(prompt.find("Answer in the language") != std::string::npos, *c.asked != 0) << c.given;
        if (*c.asked) EXPECT_NE(prompt.find(line), std::string::npos) << c.given << " in " << prompt;
    }
}

// Runs the check on raw model text. Each row expects either a problem text or an analysis, never
// both and never neither.
TEST(JournalAnalysisCheck, WhatTheModelWroteAndWhatTheAppGets) {
    const QString entry = QStringLiteral("text");
    struct Case {
        const char *name;
        QString modelText;
        QString problem;  // empty: readable
    };
    // Element 0 is the crown reading. Six of seven are still enough for a readable analysis,
    // unlike the empty list refused in the endpoint test.
    Json sixOfSeven = modelAnalysis();
    sixOfSeven["chakras"].erase(0);
    Json bareNames = modelAnalysis();
    // Turns "Heart Chakra" into "heart" and so on, since a model may leave out the second word and
    // the capitals. remove() changes n in place, and the chain goes on from there.
    for (Json &c : bareNames["chakras"]) {
        QString n = QString::fromStdString(c["name"].get<std::string>());
        c["name"] = n.remove(" Chakra").toLower().toStdString();
    }
    const std::vector<Case> cases = {
        {"bare object", QString::fromUtf8(dumpJson(modelAnalysis())), {}},
        {"words around it", "Here you go: " + QString::fromUtf8(dumpJson(modelAnalysis())) + " Enjoy!", {}},
        {"short names", QString::fromUtf8(dumpJson(bareNames)), {}},
        {"one reading missing", QString::fromUtf8(dumpJson(sixOfSeven)), {}},
        {"prose", "I cannot do that.", "the answer is not a JSON object"},
        {"no title", R"({"analysis": "A", "chakras": []})", "it has no \"title\""},
        {"no analysis", R"({"title": "T", "chakras": []})", "it has no \"analysis\""},
    };
    for (const Case &c : cases) {
        const auto checked = server::JournalAnalysis::check(c.modelText, entry);
        EXPECT_EQ(checked.problem, c.problem) << c.name;
        EXPECT_EQ(bool(checked.analysis), c.problem.isEmpty()) << c.name;
        if (checked.analysis) EXPECT_EQ((*checked.analysis)["chakras"].size(), 7u) << c.name;
    }
    // The missing crown reading is put back at its own place, index 0, as a neutral one: score
    // 0.0, not engaged, no text. Readers of the result can rely on seven entries in a fixed order.
    const auto filled = server::JournalAnalysis::check(QString::fromUtf8(dumpJson(sixOfSeven)), entry);
    EXPECT_EQ((*filled.analysis)["chakras"][0], Json({{"name", "Crown Chakra"}, {"attributes", Json::array()}, {"score", 0.0},
                                                      {"engaged", false}, {"explanation", ""}}));
}

// Readings given as {dimension key: score}, oldest first.
QList<Json> readings(const std::vector<std::map<std::string, double>> &rows) {
    QList<Json> out;
    for (const auto &row : rows) {
        Json chakras = Json::array();
        for (const auto &[key, score] : row) {
            // Looks up the key's position and uses it for the full name too, so dimensionKeys()
            // and chakraNames() must share one order. The search stops at a match, which means
            // each key in a row has to be one of the seven.
            int d = 0;
            while (server::SoulState::dimensionKeys()[d] != key) ++d;
            chakras.push_back({{"name", server::JournalAnalysis::chakraNames()[d].toStdString()}, {"score", score}});
        }
        out << Json{{"chakras", chakras}};
    }
    return out;
}

TEST(SoulStateFormulas, RigidityLoopsCoherenceAndConsciousness) {
    // No entries means no state. An entry marked isError counts as none even though it holds a
    // root reading.
    EXPECT_FALSE(server::SoulState::compute({}));
    EXPECT_FALSE(server::SoulState::compute({Json{{"isError", true}, {"chakras", {{{"name", "Root Chakra"}, {"score", 1}}}}}}));

    // Root stuck high three times: no spread (r = 1) far from centre (μ = 0.9): one loop.
    // Heart and throat move together, crown against them: |ρ| = 1 for three of the 21 pairs.
    const Json state = *server::SoulState::compute(readings({
        {{"root", 0.8}, {"heart", -0.5}, {"throat", -0.5}, {"crown", 0.5}},
        {{"root", 0.8}, {"heart", 0.0}, {"throat", 0.0}, {"crown", 0.0}},
        {{"root", 0.8}, {"heart", 0.5}, {"throat", 0.5}, {"crown", -0.5}},
    }));
    // The root scores are all 0.8, so the variance is 0 and rigidity is 1 - 0 / 0.25 = 1. The mean
    // moves from the -1..1 scale to 0..1 as (0.8 + 1) / 2 = 0.9, which is 0.4 from the centre.
    EXPECT_DOUBLE_EQ(state["rigidity"]["root"].get<double>(), 1.0);
    EXPECT_DOUBLE_EQ(state["mu"]["root"].get<double>(), 0.9);
    // Var(heart) = 1/6, over σ²ₘₐₓ 0.25.
    EXPECT_NEAR(state["rigidity"]["heart"].get<double>(), 1 - (1.0 / 6) / 0.25, 1e-9);
    EXPECT_EQ(state["pTotal"], 1);
    EXPECT_NEAR(state["phi"].get<double>(), 3.0 / 21, 1e-9) << "root is flat, so its pairs count 0";
    const double phi = 3.0 / 21;
    // With phi = 3/21, about 0.143, the logistic curve gives about 0.313. One loop takes off a
    // fifth, leaving about 0.25.
    EXPECT_NEAR(state["consciousness"].get<double>(), (1 / (1 + std::exp(-5 * (phi - 0.3)))) * (1 - 1.0 / 5), 1e-9);
    EXPECT_FALSE(state["rigidity"].contains("sacral")) << "no samples";
    EXPECT_EQ(state["sampleCount"]["sacral"], 0);

    const Json twoEntries = *server::SoulState::compute(readings({{{"root", 0.8}}, {{"root", 0.8}}}));
    EXPECT_FALSE(twoEntries["rigidity"].contains("root")) << "two samples say nothing of spread";
    EXPECT_EQ(twoEntries["pTotal"], 0);
}

// The state as its formulas read, one list per dimension and per pair, each sum in entry order.
Json plainState(const std::vector<server::SoulState::Reading> &rs) {
    using server::SoulState;
    // Adds from the first element to the last, because floating-point sums change with the order
    // of their terms. The list must not be empty, and both uses below make sure of that first.
    const auto mean = [](const std::vector<double> &xs) {
        double s = 0;
        for (double x : xs) s += x;
        return s / double(xs.size());
    };
    Json ema = Json::object(), samples = Json::object(), mu = Json::object(), rigidity = Json::object();
    int loops = 0;
    for (size_t d = 0; d < 7; ++d) {
        std::vector<double> xs;
        for (const auto &r : rs)
            if (r[d]) xs.push_back(*r[d]);
        const std::string key = SoulState::dimensionKeys()[int(d)];
        // A dimension nobody read still gets its count of 0 but no key in the other maps, since
        // the loop moves on right after. The integer type matters too, as a double would be dumped
        // as different text.
        samples[key] = qint64(xs.size());
        if (xs.empty()) continue;
        double level = xs[0];
        for (size_t i = 1; i < xs.size(); ++i) level = SoulState::Alpha * xs[i] + (1 - SoulState::Alpha) * level;
        ema[key] = level;
        const double m = mean(xs);
        mu[key] = (m + 1) / 2;
        // Under three samples a dimension has an average and a mu but no rigidity, and it cannot
        // count as a loop.
        if (xs.size() < 3) continue;
        double v = 0;
        for (double x : xs) v += (x - m) * (x - m);
        // The variance is divided by the number of samples, not by one less. The cap keeps r from
        // going negative: scores -1, 1, 1 have a variance of 8/9, far over 0.25, and give r = 0.
        const double r = 1 - std::min(1.0, v / double(xs.size()) / SoulState::MaxVariance);
        rigidity[key] = r;
        // A loop needs both little spread and a mean off centre. A dimension resting steadily at 0
        // has r = 1 but mu = 0.5, so it is not counted.
        if (r > 0.7 && std::abs((m + 1) / 2 - 0.5) > 0.15) ++loops;
    }
    double sum = 0;
    for (size_t a = 0; a < 7; ++a)
        for (size_t b = a + 1; b < 7; ++b) {
            // Takes only the entries that read both dimensions, which keeps xs[i] and ys[i] from
            // the same entry. The means are then those of the shared entries and can differ from
            // the dimension's own mean above.
            std::vector<double> xs, ys;
            for (const auto &r : rs)
                if (r[a] && r[b]) {
                    xs.push_back(*r[a]);
                    ys.push_back(*r[b]);
                }
            double rho = 0;
            if (xs.size() >= 3) {
                const double mx = mean(xs), my = mean(ys);
                double sxy = 0, sxx = 0, syy = 0;
                for (size_t i = 0; i < xs.size(); ++i) {
                    sxy += (xs[i] - mx) * (ys[i] - my);
                    sxx += (xs[i] - mx) * (xs[i] - mx);
                    syy += (ys[i] - my) * (ys[i] - my);
                }
                // A flat dimension has no spread to correlate and would divide by zero, so its
                // pairs stay at 0, as do pairs with fewer than three shared entries.
                if (sxx > 1e-12 && syy > 1e-12) rho = sxy / std::sqrt(sxx * syy);
            }
            // The absolute value makes dimensions that move against each other count as much as
            // those that move together.
            sum += std::abs(rho);
        }
    // Seven dimensions make 7 * 6 / 2 = 21 pairs. Pairs without a usable correlation still count
    // in the divisor, so sparse readings pull phi down.
    const double phi = sum / 21.0;
    // Each loop takes a fifth off consciousness. Five bring it to 0, and the max() holds it there
    // when six or seven dimensions are stuck.
    return {{"cycleCount", qint64(rs.size())},
            {"phi", phi},
            {"consciousness", 1 / (1 + std::exp(-5 * (phi - 0.3))) * std::max(0.0, 1 - double(loops) / 5.0)},
            {"pTotal", loops},
            {"rigidity", rigidity},
            {"mu", mu},
            {"emaBipolar", ema},
            {"sampleCount", samples}};
}

// Every double of the answer is the one the formulas give, to the last bit, whichever
// dimensions each entry reads: all seven, a few, the same few, or a pair read by some only.
TEST(SoulStateFormulas, EveryFigureHasTheBitsOfTheFormulasInEntryOrder) {
    // The fixed seed repeats the same sequence on each run, so a mismatch can be reproduced.
    std::mt19937 rng(2026);
    std::uniform_real_distribution<double> score(-1, 1);
    // Bit d of a mask says whether an entry reads dimension d: 0x7F sets all seven, 0x48 sets 3
    // and 6. In the last shape dimensions 0 and 1 are read by every entry, but 2 and 3 are skipped
    // when i is a multiple of three. With n = 4 that leaves them two samples, from entries 1 and
    // 2, too few for rigidity or correlation.
    const std::vector<std::pair<const char *, std::function<unsigned(size_t)>>> shapes = {
        {"every dimension", [](size_t) { return 0x7Fu; }},
        {"two dimensions", [](size_t) { return 0x48u; }},
        {"dimensions at random", [&](size_t) { return unsigned(rng() % 128); }},
        {"a pair read by some entries only", [](size_t i) { return i % 3 ? 0x0Fu : 0x03u; }},
    };
    // The sizes sit on both sides of the three-sample limit, and the long runs give rounding
    // differences room to build up if the sums were taken in another order.
    for (const auto &[name, maskOf] : shapes)
        for (size_t n : {1, 2, 3, 4, 40, 700}) {
            std::vector<server::SoulState::Reading> rs(n);
            // The mask is asked for again at each dimension, so the random shape draws a new one
            // for every bit it tests. Scores and masks come from the same generator, which makes
            // the order of these loops part of the data.
            for (size_t i = 0; i < n; ++i)
                for (size_t d = 0; d < 7; ++d)
                    if (maskOf(i) & (1u << d)) rs[i][d] = score(rng);
            const Json plain = plainState(rs);
            // Feeds the readings in directly, without the JSON entries that compute() takes.
            // Comparing the dumps also catches a key that should be absent, such as a rigidity for
            // a dimension with two samples.
            const std::optional<Json> state = server::SoulState::ofReadings(rs);
            ASSERT_TRUE(state) << name << " " << n;
            // Text of every double in full: equal text is equal bits.
            EXPECT_EQ(state->dump(), plain.dump()) << name << " " << n;
        }
}

} // namespace
