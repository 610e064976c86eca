/*
 * Checks the numbers, labels and sentences of the inner universe dialog without loading any QML.
 * One input is the entry's list of dimensions, the other an optional JSON state; either can be
 * replaced while the other stays. The dimensions give the state rows and the first metric, the
 * JSON gives Φ, the cycle and rigidity, and M draws on both. Missing or mistyped JSON values fall
 * back to defaults, so the dialog still has text to show.
 */
#include <gtest/gtest.h>

#include "features/analysis/inner_universe_dialog_state.h"

using namespace qh;

namespace {

Chakra chakra(const char *name, double score) {
    Chakra c;
    c.name = QString::fromUtf8(name);
    c.score = score;
    return c;
}

// The order is fixed: index 0 is iBar, 1 is Φ, 2 is C and 3 is M.
QVariantMap metric(const InnerUniverseDialogState &s, int i) { return s.metrics()[i].toMap(); }

} // namespace

TEST(InnerUniverseDialog, TheStateVectorListsOnlyFullNamesButAllCountInIBar) {
    InnerUniverseDialogState s;
    // Crown lacks the word Chakra, so it gets no row but still counts in iBar. The two hearts
    // share one row, yet both enter the mean: (0.5 + 0.5 + 0.1 + 0.0) / 4 = 0.275.
    s.setChakras({chakra("Root Chakra", 0.5), chakra("Crown", -0.5), chakra("Heart Chakra", 0.1), chakra("Heart Chakra", 0.0)});
    const QVariantList rows = s.stateRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap()["name"], "Heart") << "crown first: heart comes before root";
    EXPECT_EQ(rows[0].toMap()["score"], "+0.00") << "the later heart wins; zero reads +0.00";
    EXPECT_EQ(rows[0].toMap()["fill"].toDouble(), 0.0);
    EXPECT_EQ(rows[1].toMap()["name"], "Root");
    EXPECT_NEAR(s.iBar(), (0.5 + 0.5 + 0.1) / 4, 1e-12);
    // Absolute values are averaged, so 0.5 and -0.5 give 0.5 instead of cancelling to zero.
    s.setChakras({chakra("Root Chakra", 0.5), chakra("Crown", -0.5)});
    EXPECT_EQ(metric(s, 0)["value"], "0.50");
    EXPECT_EQ(metric(s, 0)["text"], InnerUniverseDialogState::iBarText(0.5));
    EXPECT_TRUE(InnerUniverseDialogState::iBarText(0.5).startsWith("A lot of you is away from center"));
    EXPECT_EQ(InnerUniverseDialogState::stateScore(-0.3), "-0.30");
}

TEST(InnerUniverseDialog, WithoutAStateItStillShowsTheEntry) {
    InnerUniverseDialogState s;
    EXPECT_TRUE(s.loading());
    s.setChakras({chakra("Heart Chakra", 0.3)});
    // An absent state is an answer too, and ends loading.
    s.setState(std::nullopt);
    EXPECT_FALSE(s.loading());
    EXPECT_EQ(s.subtitle(), "Pulled live from your entries");
    EXPECT_TRUE(s.intro().startsWith("We're still learning your patterns."));
    EXPECT_EQ(metric(s, 0)["value"], "0.30");
    for (int i : {1, 2, 3}) EXPECT_EQ(metric(s, i)["value"], "—") << i;
    EXPECT_EQ(metric(s, 1)["text"], "Coherence builds across entries. A few more journals and your Φ will start to take shape.");
    EXPECT_EQ(metric(s, 3)["text"], InnerUniverseDialogState::mText(0)) << "M is read from 0 without a state";
    EXPECT_FALSE(s.showRigidity());

    s.setState(Json{{"phi", 0.5}});
    EXPECT_EQ(s.subtitle(), "Live · cycle 0");
    EXPECT_EQ(s.rigidityTitle(), "RIGIDITY (rᵢ)  ·  no active loops");
    // Text where a number or an object is expected is ignored, and the fraction of 7.9 is cut off,
    // not rounded.
    s.setState(Json{{"phi", "high"}, {"rigidity", "none"}, {"cycleCount", 7.9}});
    EXPECT_EQ(metric(s, 1)["value"], "0.00") << "a wrong type reads as the default";
    EXPECT_FALSE(s.showRigidity());
    EXPECT_EQ(s.subtitle(), "Live · cycle 7");
}

TEST(InnerUniverseDialog, SentencesFollowTheirThresholds) {
    struct Case {
        double phi;
        const char *start;
    };
    for (const Case &c : {Case{0.5, "Well above"}, Case{0.45, "Slightly above"}, Case{0.4, "Slightly above"},
                          Case{0.25, "Near"}, Case{0.1, "Below"}})
        EXPECT_TRUE(InnerUniverseDialogState::phiText(c.phi).startsWith(c.start)) << c.phi;
    EXPECT_TRUE(InnerUniverseDialogState::phiText(0.4).contains("(0.30)"));
    // A band includes its lower edge: 0.19 is still early, 0.2 already climbing. iBar behaves the
    // same way at 0.09 and 0.1.
    EXPECT_TRUE(InnerUniverseDialogState::cText(0.19).startsWith("Early but real."));
    EXPECT_TRUE(InnerUniverseDialogState::cText(0.2).startsWith("Climbing."));
    EXPECT_TRUE(InnerUniverseDialogState::cText(0.5).startsWith("Noticeable peace."));
    EXPECT_TRUE(InnerUniverseDialogState::cText(0.6).startsWith("Approaching mastery."));
    EXPECT_TRUE(InnerUniverseDialogState::iBarText(0.09).startsWith("You're in a centered place"));
    EXPECT_TRUE(InnerUniverseDialogState::iBarText(0.1).startsWith("Close to center."));
    EXPECT_TRUE(InnerUniverseDialogState::iBarText(0.25).startsWith("You're being pulled"));

    InnerUniverseDialogState s;
    s.setChakras({chakra("Heart Chakra", 0.2), chakra("Root Chakra", -0.2)});
    s.setState(Json{{"phi", 0.6}});
    // The numbers fit M = Φ · (1 − iBar): 0.6 · (1 − 0.2) = 0.48, and 0.6 · (1 − 0.1) = 0.54 once
    // the dimensions are replaced.
    EXPECT_EQ(metric(s, 3)["value"], "0.48");
    EXPECT_EQ(metric(s, 3)["text"], "You're translating awareness into integration. Stay specific in what you write.");
    s.setChakras({chakra("Heart Chakra", 0.1)});
    EXPECT_EQ(metric(s, 3)["value"], "0.54");
    EXPECT_EQ(metric(s, 3)["text"], "Close to the Avatar state — centered AND integrated. Watch for subtle drift.");
    EXPECT_EQ(metric(s, 2)["formula"], "C = σ(5·(Φ − 0.30)) · (1 − P/5)");
}

TEST(InnerUniverseDialog, RigidityRowsMarkActiveLoops) {
    InnerUniverseDialogState s;
    // A loop needs rigidity above 0.7 and a mu more than 0.15 away from 0.5. Heart passes with 0.8
    // and 0.7, a distance of 0.2; sacral has the highest rigidity but no mu, so its distance is 0.
    s.setState(Json{{"pTotal", 1},
                    {"rigidity", {{"heart", 0.8}, {"root", 0.8}, {"mind", 0.7}, {"sacral", 1.3}, {"solar", -0.2},
                                  {"inner_critic", 0.3}, {"crown", "x"}}},
                    {"mu", {{"heart", 0.7}, {"root", 0.6}, {"mind", 0.0}}}});
    EXPECT_TRUE(s.isActiveLoop("heart"));
    EXPECT_FALSE(s.isActiveLoop("root")) << "0.1 is not above 0.15";
    EXPECT_FALSE(s.isActiveLoop("mind")) << "rigidity exactly 0.7 is never a loop";
    EXPECT_FALSE(s.isActiveLoop("sacral")) << "a missing mu counts as 0.5";
    EXPECT_EQ(s.rigidityTitle(), "RIGIDITY (rᵢ)  ·  1 active loop");
    EXPECT_EQ(InnerUniverseDialogState::rigidityTitleFor(3), "RIGIDITY (rᵢ)  ·  3 active loops");
    const QVariantList rows = s.rigidityRows();
    // Seven keys go in and five rows come out, highest rigidity first: sacral's 1.3 is capped to
    // 1.00, and solar's negative value and crown's text are left off.
    ASSERT_EQ(rows.size(), 5) << "at most five";
    QStringList names, texts, colours;
    for (const QVariant &r : rows) {
        names << r.toMap()["name"].toString();
        texts << r.toMap()["text"].toString();
        colours << r.toMap()["color"].value<QColor>().name(QColor::HexRgb).toUpper();
    }
    EXPECT_EQ(names, (QStringList{"Creative", "Heart", "Survival", "Vision", "Inner critic"}));
    EXPECT_EQ(texts, (QStringList{"1.00", "0.80", "0.80", "0.70", "0.30"}));
    // Red marks the active loop rather than the highest value: sacral at 1.00 is amber, as root
    // and mind are, and 0.30 is green.
    EXPECT_EQ(colours, (QStringList{"#FFCA28", "#EF5350", "#FFCA28", "#FFCA28", "#81C784"}));
    EXPECT_EQ(InnerUniverseDialogState::prettifyDimKey("Third Eye Chakra"), "Vision");
    EXPECT_EQ(InnerUniverseDialogState::prettifyDimKey(""), "—");
}
