/*
 * Exercises the astrology calculations directly with fixed inputs, then the tool itself over HTTP
 * as two signed-in people. The direct tests pass longitudes in degrees and moments as UTC
 * milliseconds, so the expected numbers can be worked out by hand. The endpoint test is one
 * sequence: a reading asks for birth details until a save is accepted, and later readings use what
 * was stored. Current periods depend on today's date, so that test checks relations and not fixed
 * dates.
 */
#include <QDateTime>
#include <QTimeZone>
#include "model_proxy_fixture.h"
#include "server/tools/make_astrology.h"

using namespace qh;
using namespace qh::test;
using server::MakeAstrology;

namespace {

qint64 utc(int y, int m, int d, int h = 0, int min = 0) { return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC).toMSecsSinceEpoch(); }

// Worked examples of Meeus, Astronomical Algorithms (25.a and 47.a).
TEST(MakeAstrology, SunAndMoonMatchThePublishedExamples) {
    EXPECT_NEAR(MakeAstrology::sunLongitude(utc(1992, 10, 13)), 199.909, 0.02);
    // The Moon gets a wider tolerance than the Sun: half a degree, against a mansion's width of
    // 360 / 27 = 13.33 degrees.
    EXPECT_NEAR(MakeAstrology::moonLongitude(utc(1992, 4, 12)), 133.163, 0.5);
    // The Lahiri ayanamsa was about 23°51' in 2000.
    EXPECT_NEAR(MakeAstrology::ayanamsa(utc(2000, 1, 1, 12)), 23.85, 0.02);
    // 10 - 23.85 = -13.85, which must come back as 346.15.
    EXPECT_NEAR(MakeAstrology::sidereal(10.0, utc(2000, 1, 1, 12)), 346.15, 0.02) << "wraps below zero";
}

TEST(MakeAstrology, GreatPeriodsFollowTheMoonsMansion) {
    const QDate birth(1990, 1, 1);
    const auto full = MakeAstrology::mahadashas(0.0, birth);
    ASSERT_EQ(full.size(), 9);
    EXPECT_EQ(full[0].lord, "Ketu");
    EXPECT_EQ(full[1].lord, "Venus");
    // The ends are whole dates, so 0.01 year, under four days, leaves room for rounding.
    EXPECT_NEAR(birth.daysTo(full[0].end) / 365.25, 7.0, 0.01);
    EXPECT_NEAR(birth.daysTo(full[8].end) / 365.25, 120.0, 0.02) << "the nine periods make 120 years";

    // Half of Bharani passed: half of Venus's twenty years is left.
    const double halfBharani = 360.0 / 27.0 * 1.5;
    // 13.33 * 1.5 = 20 degrees: one whole mansion plus half of the second, so 20 * 0.5 = 10 years
    // remain.
    const auto half = MakeAstrology::mahadashas(halfBharani, birth);
    EXPECT_EQ(half[0].lord, "Venus");
    EXPECT_NEAR(birth.daysTo(half[0].end) / 365.25, 10.0, 0.01);
    EXPECT_EQ(half[1].lord, "Sun");

    const auto subs = MakeAstrology::antardashas(full[1]);
    ASSERT_EQ(subs.size(), 9);
    EXPECT_EQ(subs[0].lord, "Venus") << "a period's own lord comes first";
    EXPECT_EQ(subs[0].start, full[1].start);
    EXPECT_LE(std::abs(subs[8].end.daysTo(full[1].end)), 1);
    for (int i = 1; i < subs.size(); ++i) EXPECT_EQ(subs[i].start, subs[i - 1].end);

    // This Venus period is already ten years old at birth. Venus's own sub-period takes 20 * 20 /
    // 120 = 3.33 years, so it ended earlier and another lord must come first.
    const auto cut = MakeAstrology::antardashas(half[0]);
    EXPECT_EQ(cut.first().start, birth) << "sub-periods before birth are left out";
    EXPECT_NE(cut.first().lord, "Venus");
    EXPECT_EQ(cut.last().end, half[0].end);
}

TEST(MakeAstrology, TheZoneOfAPlaceIsNeverGuessed) {
    const qint64 offset = QTimeZone(MakeAstrology::zoneOf("Mumbai, India").toUtf8()).offsetFromUtc(QDateTime::currentDateTimeUtc());
    EXPECT_EQ(offset, 19800) << "one clock for the whole country";
    EXPECT_EQ(MakeAstrology::zoneOf("New York, United States"), "America/New_York");
    EXPECT_EQ(MakeAstrology::zoneOf("Springfield, United States"), "") << "many zones and no city that names one";
    EXPECT_EQ(MakeAstrology::zoneOf("Atlantis"), "");

    bool exact = true;
    // With no time given the moment is 12:00 UTC, not noon in the zone, which would be 06:30 UTC.
    EXPECT_EQ(MakeAstrology::birthMoment(QDate(1990, 5, 1), std::nullopt, "Asia/Kolkata", &exact), utc(1990, 5, 1, 12));
    EXPECT_FALSE(exact);
    // 05:30 at an offset of five and a half hours is midnight UTC.
    EXPECT_EQ(MakeAstrology::birthMoment(QDate(1990, 5, 1), QTime(5, 30), "Asia/Kolkata", &exact), utc(1990, 5, 1, 0, 0));
    EXPECT_TRUE(exact);
}

class AstrologyToolTest : public ModelEndpointFixture {
protected:
    // Refused calls also answer 200; the outcome is in the body's "success".
    Json run(const Json &arguments, const QString &as) {
        const auto answer = call("POST", "/api/agent/tools/astrology/execute", dumpJson(Json{{"arguments", arguments}, {"avatar_id", "primary"}}), as);
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return parseJson(answer.body);
    }
};

TEST_F(AstrologyToolTest, BirthDetailsAreAskedForThenReadBack) {
    const QString bob = idTokenFor("bob");
    const QString ada = idTokenFor("ada");
    EXPECT_TRUE(run({{"operation", "reading"}}, ada)["result"]["needs_birth_details"].get<bool>()) << "reported, not failed";
    // Dates are read day first, and 31 February does not exist.
    EXPECT_FALSE(run({{"operation", "save_birth"}, {"date", "31/02/1990"}, {"place", "Mumbai, India"}}, ada)["success"].get<bool>());
    EXPECT_FALSE(run({{"operation", "save_birth"}, {"date", "01/05/1990"}, {"place", "Mumbai, India"}, {"time", "25:00"}}, ada)["success"].get<bool>());

    const Json saved = run({{"operation", "save_birth"}, {"date", "01/05/1990"}, {"time", "05:30"}, {"place", "Mumbai, India"}}, ada);
    ASSERT_TRUE(saved["success"].get<bool>()) << saved.dump();
    EXPECT_EQ(saved["result"]["chart"]["birth_time_used"], "exact");

    const Json reading = run({{"operation", "reading"}, {"themes", {"Career"}}}, ada)["result"];
    const QDate today = QDate::currentDate();
    const QDate start = QDate::fromString(QString::fromStdString(reading["current"]["mahadasha"]["start"].get<std::string>()), Qt::ISODate);
    const QDate end = QDate::fromString(QString::fromStdString(reading["current"]["mahadasha"]["end"].get<std::string>()), Qt::ISODate);
    // Periods are half-open: the end date already belongs to the next one.
    EXPECT_TRUE(start <= today && today < end) << reading.dump();
    EXPECT_TRUE(MakeAstrology::signs().contains(QString::fromStdString(reading["transits"]["moon"]["sign"].get<std::string>())));
    EXPECT_TRUE(reading["chart"]["rising_sign"].is_null()) << "never made up";

    EXPECT_TRUE(run({{"operation", "status"}}, bob)["result"]["needs_birth_details"].get<bool>()) << "one person's birth is theirs";
}

} // namespace
