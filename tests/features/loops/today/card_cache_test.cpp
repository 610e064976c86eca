/*
 * Checks when a cached tile is reused and when it is built again. A caller hands the cache a card,
 * a list of flags, the time and a build function, and the tests count how often that function
 * runs. The theme stamp is replaced in each test, so it changes only when a case says so.
 */
#include <gtest/gtest.h>

#include "services/loops/model/loop.h"
#include "features/loops/today/card_cache.h"

using namespace qh;

namespace {

// Each call makes a new Loop object, so two cards with the same id and text still count as
// different objects.
LoopPtr tileCard(const QString &id, const char *text = "Call the bank") {
    return std::make_shared<const Loop>(Loop::fromFirestore(id, {{"text", text}}));
}

// A whole multiple of 60'000 milliseconds, so it lies at the start of a minute: 5 seconds later is
// still the same minute, and 60 seconds later is the next.
const platform::Timestamp kNoon = platform::Timestamp::fromMillis(1'780'000'020'000);

} // namespace

TEST(CardWidgetCache, ReusesATileOnlyForTheSameCardObjectFlagsThemeAndMinute) {
    CardWidgetCache cache;
    QString stamp = "true/1/2";
    // The lambda holds stamp by reference, so a case below switches the theme by assigning to the
    // string.
    cache.setStampSourceForTesting([&stamp] { return stamp; });
    int builds = 0;
    const auto tileOf = [&](const LoopPtr &card, const QVariantList &flags, platform::Timestamp now) {
        return cache.card(card, flags, now, [&] {
            ++builds;
            TodayRow r;
            r.cardId = card->id;
            r.title = card->text;
            return r;
        });
    };
    const LoopPtr a = tileCard("a");
    tileOf(a, {"today", false}, kNoon);
    // The first call has to build; without that, the differences counted below would mean nothing.
    ASSERT_EQ(builds, 1);

    struct Case {
        const char *name;
        std::function<void()> step;
        int builtAgain;
    };
    // The order matters, since each case starts from the tile the previous one left. The copy
    // replaces the tile of the first object, which is why that object is built again when it
    // returns: a card id holds one tile, not one per object.
    const QList<Case> cases = {
        {"the same object, flags, theme and minute", [&] { tileOf(a, {"today", false}, kNoon); }, 0},
        {"seconds later in the same minute", [&] { tileOf(a, {"today", false}, platform::Timestamp::fromMillis(kNoon.millis() + 5'000)); }, 0},
        {"a copy with equal contents", [&] { tileOf(std::make_shared<const Loop>(*a), {"today", false}, kNoon); }, 1},
        {"the first object again after the copy", [&] { tileOf(a, {"today", false}, kNoon); }, 1},
        {"a change of selection", [&] { tileOf(a, {"today", true}, kNoon); }, 1},
        {"the same selection again", [&] { tileOf(a, {"today", true}, kNoon); }, 0},
        {"fewer flags", [&] { tileOf(a, {"today"}, kNoon); }, 1},
        {"another theme", [&] { stamp = "false/1/2"; tileOf(a, {"today"}, kNoon); }, 1},
        {"the next minute", [&] { tileOf(a, {"today"}, platform::Timestamp::fromMillis(kNoon.millis() + 60'000)); }, 1},
    };
    // Compares the growth of the counter, not its total, so one wrong case does not make the
    // following ones fail.
    for (const Case &c : cases) {
        const int before = builds;
        c.step();
        EXPECT_EQ(builds - before, c.builtAgain) << c.name;
    }
}

TEST(CardWidgetCache, ASelectionChangeRebuildsOnlyTheTwoTilesItTouches) {
    CardWidgetCache cache;
    cache.setStampSourceForTesting([] { return QStringLiteral("true/1/2"); });
    QList<LoopPtr> cards;
    for (int i = 0; i < 20; ++i) cards << tileCard(QStringLiteral("c%1").arg(i));
    QStringList built;
    // The single flag is whether this card is selected, so moving the selection changes the flags
    // of two cards.
    const auto build = [&](const QString &selected) {
        for (const LoopPtr &card : cards)
            cache.card(card, {card->id == selected}, kNoon, [&] {
                built << card->id;
                return TodayRow{};
            });
    };
    build("c3");
    // Drops the 20 builds that filled the cache. In the next pass c3 goes from true to false and
    // c7 from false to true, while the other 18 keep their flags and their tiles.
    built.clear();
    build("c7");
    built.sort();
    EXPECT_EQ(built, (QStringList{"c3", "c7"}));
}

TEST(CardWidgetCache, RetainOnlyForgetsCardsThatLeftTheList) {
    CardWidgetCache cache;
    cache.setStampSourceForTesting([] { return QString(); });
    const LoopPtr a = tileCard("a"), b = tileCard("b");
    int builds = 0;
    const auto build = [&] {
        ++builds;
        return TodayRow{};
    };
    cache.card(a, {}, kNoon, build);
    cache.card(b, {}, kNoon, build);
    // The argument names the cards to keep, not those to drop, so a goes and b stays.
    cache.retainOnly({"b"});
    EXPECT_EQ(cache.size(), 1);
    cache.card(b, {}, kNoon, build);
    // Still the two builds from filling the cache; the call for b ran no builder.
    EXPECT_EQ(builds, 2) << "b was kept";
    cache.card(a, {}, kNoon, build);
    EXPECT_EQ(builds, 3) << "a was built again after it left";
}
