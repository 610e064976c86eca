#include <gtest/gtest.h>


#include "features/recordings/hr_sparkline.h"
#include "features/recordings/recording_rings.h"

using namespace qh;

TEST(HrGraph, TheCardShowsOnlyRealFiguresRounded) {
    EXPECT_FALSE(HrGraphRules::shows(QVariant()));
    EXPECT_FALSE(HrGraphRules::shows(QVariantMap{{"sampleCount", 0}, {"avgHeartRate", QVariant()}}));
    EXPECT_TRUE(HrGraphRules::shows(QVariantMap{{"sampleCount", 0}, {"avgHeartRate", 64.0}}));
    EXPECT_TRUE(HrGraphRules::shows(QVariantMap{{"sampleCount", 4}}));

    const struct {
        QVariant value;
        const char *stat;
        const char *energy;
    } cases[] = {
        {QVariant(72.5), "73", "73 kcal active"}, {QVariant(71.49), "71", "71 kcal active"},
        {QVariant(0.0), "—", ""},                 {QVariant(-3.0), "—", ""},
        {QVariant(), "—", ""},                    {QVariant(119.0), "119", "119 kcal active"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(HrGraphRules::stat(c.value), QString::fromUtf8(c.stat)) << c.value.toString().toStdString();
        EXPECT_EQ(HrGraphRules::energyText(c.value), QString::fromUtf8(c.energy)) << c.value.toString().toStdString();
    }
    EXPECT_FALSE(HrGraphRules::hasTimeline(QVariantMap{{"hrTimeline", QVariantList{QVariantList{0, 70}}}}));
    EXPECT_TRUE(HrGraphRules::hasTimeline(QVariantMap{{"hrTimeline", QVariantList{0, 70, 10, 71}}}));
}

TEST(HrGraph, TheCurveKeepsTwoPixelsClearAndFollowsListOrder) {
    using Points = std::vector<std::pair<qint64, qint64>>;
    EXPECT_TRUE(HrSparkline::layout(Points{{0, 70}}, 200, 48).isEmpty());

    // Highest rate 2 px below the top, lowest 2 px above the bottom; out-of-order times kept in order.
    const QList<QPointF> p = HrSparkline::layout(Points{{0, 60}, {100, 90}, {50, 75}}, 200, 48);
    ASSERT_EQ(p.size(), 3);
    EXPECT_EQ(p[0], QPointF(0, 46));
    EXPECT_EQ(p[1], QPointF(200, 2));
    EXPECT_EQ(p[2], QPointF(100, 24));

    // One rate all along: 2 px above the bottom. One time: all on the left edge.
    for (const QPointF &q : HrSparkline::layout(Points{{0, 70}, {10, 70}}, 200, 48)) EXPECT_EQ(q.y(), 46);
    for (const QPointF &q : HrSparkline::layout(Points{{5, 60}, {5, 80}}, 200, 48)) EXPECT_EQ(q.x(), 0);

    // Both timeline forms read the same.
    EXPECT_EQ(HrSparkline::pointsOf(QVariantList{0, 60, 10, 61}),
              HrSparkline::pointsOf(QVariantList{QVariantList{0, 60}, QVariantList{10, 61}}));
}

TEST(RecordingStage, RingsFadeOutwardsAndGrowFromTheMiddle) {
    const QList<RecordingRings::Ring> at0 = RecordingRings::rings(0.0, 150);
    ASSERT_EQ(at0.size(), 9);
    const int still[] = {28, 24, 19, 14, 9, 5};
    for (int i = 0; i < 6; ++i) {
        EXPECT_DOUBLE_EQ(at0[i].radius, (i + 1) * 25.0);
        EXPECT_EQ(at0[i].alpha, still[i]);
        EXPECT_EQ(at0[i].width, 1.0);
    }
    // The first moving ring starts at 18 % of the radius at full strength; the others a third
    // and two thirds of the way out.
    EXPECT_DOUBLE_EQ(at0[6].radius, 27.0);
    EXPECT_EQ(at0[6].alpha, 115);
    EXPECT_NEAR(at0[7].radius, (0.18 + 0.82 / 3) * 150, 1e-9);
    EXPECT_EQ(at0[7].alpha, 77);
    EXPECT_EQ(at0[8].alpha, 38);
    // Past the end of a period the outer ring comes back in the middle.
    const QList<RecordingRings::Ring> late = RecordingRings::rings(0.5, 150);
    EXPECT_NEAR(late[8].radius, (0.18 + 0.82 * (1.0 / 6)) * 150, 1e-9);
}
