#include <gtest/gtest.h>
#include "services/storage/creation_flow_prefs.h"

using qh::CreationFlowPrefs;
using qh::Json;

namespace {

std::string show(const std::optional<QString> &v) { return v ? v->toStdString() : "<none>"; }

} // namespace

TEST(CreationFlowPrefs, VocalGenderFromAnswer) {
    struct Case { std::optional<QString> answer; const char *expected; };
    const Case cases[] = {
        {QStringLiteral("  Female "), "Female"},
        {QStringLiteral("MALE"), "Male"},
        {QStringLiteral("Non-binary"), "Any"},
        {QString(), "Any"},
        {std::nullopt, "Any"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CreationFlowPrefs::vocalGenderFromProfileAnswer(c.answer), QLatin1String(c.expected)) << show(c.answer);
}

TEST(CreationFlowPrefs, GenderAnswerFromUserDoc) {
    struct Case { const char *doc; std::optional<QString> expected; };
    const Case cases[] = {
        {R"({"prefs":[{"question":"Which gender REPRESENTS YOU BEST?","selectedAnswer":"  Male  "}]})", QStringLiteral("Male")},
        // an empty answer in "prefs" falls back to "preferences"
        {R"({"prefs":[{"question":"What represents you best","selectedAnswer":" "}],
             "preferences":[{"question":"Gender that represents you best","selectedAnswer":"Female"}]})",
         QStringLiteral("Female")},
        // the first non-empty matching answer wins; other questions and non-maps are passed over
        {R"({"prefs":[1,{"question":"Age?","selectedAnswer":"30"},{"question":"represents you best"},
             {"question":"represents you best","selectedAnswer":"Other"}]})",
         QStringLiteral("Other")},
        {R"({"prefs":"not a list"})", std::nullopt},
        {R"({})", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(show(CreationFlowPrefs::genderAnswerFromUserDoc(Json::parse(c.doc))), show(c.expected)) << c.doc;
}

TEST(CreationFlowPrefs, MusicMoodPasses) {
    const QStringList happySad{QStringLiteral("Happy"), QStringLiteral("Sad")};
    struct Case { QStringList offered; const char *emotions; const char *keywords; std::optional<QString> expected; };
    const Case cases[] = {
        // table pass through the stem "joy"
        {happySad, R"(["joyful"])", "null", QStringLiteral("Happy")},
        // exact pass answers the offered spelling and beats an earlier table hit
        {{QStringLiteral("Happy"), QStringLiteral("sad ")}, R"(["glad", " SAD"])", "null", QStringLiteral("sad ")},
        // table pass answers the table's spelling when the form offers it in another case
        {{QStringLiteral("peaceful")}, R"(["calmness"])", "null", QStringLiteral("Peaceful")},
        // "calm" without "Peaceful" offered: the loose pass decides
        {{QStringLiteral("Calm Vibes"), QStringLiteral("Happy")}, "null", R"(["calm"])", QStringLiteral("Calm Vibes")},
        // loose pass both ways: the signal contains the mood
        {{QStringLiteral("Epic")}, R"(["epically bold"])", "null", QStringLiteral("Epic")},
        // nulls and blanks are dropped, non-texts are read as text
        {{QStringLiteral("42")}, R"([null, "  ", 42])", "null", QStringLiteral("42")},
        {happySad, "null", "null", std::nullopt},
        {happySad, "[]", R"([null, ""])", std::nullopt},
        {happySad, R"(["furious"])", "null", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(show(CreationFlowPrefs::resolveMusicMood(c.offered, Json::parse(c.emotions), Json::parse(c.keywords))),
                  show(c.expected))
            << c.emotions << " / " << c.keywords;
}

TEST(CreationFlowPrefs, VideoMoodPasses) {
    const QStringList story{"inspirational", "dramatic", "vulnerable", "triumphant", "mysterious",
                            "humorous",      "excited",  "crazy",      "dark",       "nostalgic"};
    struct Case { QStringList offered; const char *emotions; const char *keywords; std::optional<QString> expected; };
    const Case cases[] = {
        // sad + lonely: vulnerable scores 4
        {story, R"(["sad", "lonely"])", "null", QStringLiteral("vulnerable")},
        // a tie of 2 goes to the first offered
        {{QStringLiteral("nostalgic"), QStringLiteral("chill")}, R"(["calm"])", "null", QStringLiteral("nostalgic")},
        {{QStringLiteral("chill"), QStringLiteral("nostalgic")}, R"(["calm"])", "null", QStringLiteral("chill")},
        // a later mood with a strictly higher score wins: "intense" counts for dramatic and passionate,
        // "fire" only for passionate
        {{QStringLiteral("dramatic"), QStringLiteral("passionate")}, R"(["intense fire"])", "null", QStringLiteral("passionate")},
        // capitalised offered moods never score; the loose pass finds nothing here
        {{QStringLiteral("Vulnerable")}, R"(["lonely"])", "null", std::nullopt},
        // but the exact pass is case-blind
        {{QStringLiteral("Vulnerable")}, R"(["vulnerable"])", "null", QStringLiteral("Vulnerable")},
        // "vs " needs its trailing space
        {{QStringLiteral("comparison")}, R"(["cats vs dogs"])", "null", QStringLiteral("comparison")},
        {{QStringLiteral("comparison")}, R"(["canvs"])", "null", std::nullopt},
        // loose pass after a zero score
        {{QStringLiteral("retro")}, "null", R"(["retro wave"])", QStringLiteral("retro")},
        {story, "null", "null", std::nullopt},
        {{}, R"(["sad"])", "null", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(show(CreationFlowPrefs::resolveVideoMood(c.offered, Json::parse(c.emotions), Json::parse(c.keywords))),
                  show(c.expected))
            << c.emotions << " / " << c.keywords;
}
