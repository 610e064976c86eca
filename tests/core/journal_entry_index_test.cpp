#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <utility>
#include "core/journal_entry_index.h"

using qh::Analysis;
using qh::EntryDate;
using qh::JournalEntryIndex;

namespace {

using Entries = JournalEntryIndex::Entries;

std::shared_ptr<Analysis> made(const char *id, int hour, const char *title, const char *text, QStringList keywords = {}) {
    auto e = std::make_shared<Analysis>();
    if (id) e->id = QString::fromLatin1(id);
    if (hour >= 0) e->date = EntryDate::utc(qh::platform::Timestamp::fromMillis(1'780'000'000'000 + qint64(hour) * 3'600'000));
    e->title = QString::fromUtf8(title);
    e->entry = QString::fromUtf8(text);
    if (!keywords.isEmpty()) e->keywords = keywords;
    return e;
}

// What reading every entry finds.
std::vector<qsizetype> readingEvery(const Entries &list, const QString &text) {
    std::vector<qsizetype> out;
    for (qsizetype i = 0; i < list.size(); ++i)
        if (JournalEntryIndex::searchTextOf(*list[i]).contains(text)) out.push_back(i);
    return out;
}

std::vector<qsizetype> datedNewestFirst(const Entries &list) {
    std::vector<qsizetype> out;
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i]->date) out.push_back(i);
    std::stable_sort(out.begin(), out.end(), [&](qsizetype a, qsizetype b) { return list[a]->date->instant() > list[b]->date->instant(); });
    return out;
}

} // namespace

// Each step changes the list the way the home controller does (a new list, or an entry changed
// in place and announced); after each, the index answers what a read of every entry answers.
TEST(JournalEntryIndex, AnswersAsAReadOfEveryEntryThroughEachKindOfChange) {
    Entries list{made("a", 9, "Tea at dawn", "A slow start with tea"), made("b", 8, "Rain", "A walk in the rain", {"Walk"}),
                 made("c", -1, "No date", "tea again"), made("d", 7, "Garden", "The garden path after rain"),
                 made(nullptr, 6, "Untitled", "Sam came by for tea"),
                 made("f", 5, "Über", "Café at noon")};
    JournalEntryIndex index;
    // Another files its runs one entry a step ahead of any search, as an idle page does.
    JournalEntryIndex ahead;
    // Changed in place through the list as read, so the list itself is not copied.
    const auto at = [&](qsizetype i) { return std::as_const(list)[i]; };
    // Shorter than a run of three, a run, longer; spaces, letters outside ASCII, nothing found.
    const QStringList queries{"t", "ea", "tea", "walk", "rain", "a w", "garden path", "zz", "sam came", "e a", "é", "üb", "café", "z"};
    struct Step {
        const char *what;
        bool inPlace;
        std::function<void()> change;
    };
    const std::vector<Step> steps{
        {"the first list", false, [] {}},
        {"an entry edited so it no longer holds tea and now holds rain", true, [&] { at(0)->entry = "A slow start in the rain"; }},
        {"an entry edited so it now holds tea", true, [&] { at(3)->keywords = QStringList{"Tea"}; }},
        {"a new entry in front", false, [&] { list.insert(0, made("e", 10, "Walk to the garden", "tea on the way")); }},
        {"an entry removed", false, [&] { list.removeAt(2); }},
        {"an entry replaced by a new object", false, [&] { list[1] = made("a", 9, "Tea at dawn", "only toast"); }},
        {"the same entry listed twice", false, [&] { list.append(list[0]); }},
        {"a date moved in place", true, [&] { at(2)->date = EntryDate::utc(qh::platform::Timestamp::fromMillis(1'790'000'000'000)); }},
        {"a title cleared in place", true, [&] { at(0)->title.reset(); }},
        {"many edits in place", true,
         [&] {
             for (int round = 0; round < 80; ++round) {
                 at(round % list.size())->entry = QStringLiteral("round %1 of tea and rain").arg(round);
                 index.sync(list, true);
                 ahead.sync(list, true);
             }
         }},
        {"everything gone", false, [&] { list.clear(); }},
    };
    for (const Step &step : steps) {
        step.change();
        index.sync(list, step.inPlace);
        ahead.sync(list, step.inPlace);
        ahead.fileRunsAhead(1);
        SCOPED_TRACE(step.what);
        ASSERT_EQ(index.entries(), list);
        JournalEntryIndex partly = ahead;  // searched as it stands, the rest filed then
        for (const QString &q : queries) {
            EXPECT_EQ(index.holding(q), readingEvery(list, q)) << q.toStdString();
            EXPECT_EQ(partly.holding(q), readingEvery(list, q)) << "filed ahead: " << q.toStdString();
        }
        EXPECT_EQ(index.byDate(), datedNewestFirst(list));
        for (qsizetype i = 0; i < list.size(); ++i)
            if (list[i]->id && list.lastIndexOf(list[i]) == i && std::count_if(list.begin(), list.end(), [&](const auto &e) { return e->id == list[i]->id; }) == 1)
                EXPECT_EQ(index.positionOf(*list[i]->id), i) << list[i]->id->toStdString();
    }
}

TEST(JournalEntryIndex, KnowsWhenListKeysRepeatAndWhereDatesBegin) {
    const Entries distinct{made("a", 3, "x", "x"), made("b", 2, "x", "x"), made(nullptr, 1, "x", "x")};
    const Entries sameId{made("a", 3, "x", "x"), made("a", 2, "x", "x")};
    // An entry without an id is keyed "row-N": an id of that form may meet it.
    const Entries rowLike{made("row-1", 3, "x", "x"), made(nullptr, 2, "x", "x")};
    const Entries rowLikeAlone{made("row-1", 3, "x", "x")};
    struct Case {
        const Entries *list;
        bool repeats;
    };
    for (const Case &c : {Case{&distinct, false}, Case{&sameId, true}, Case{&rowLike, true}, Case{&rowLikeAlone, false}}) {
        JournalEntryIndex index;
        index.sync(*c.list, false);
        EXPECT_EQ(index.repeatsKeys(), c.repeats) << (*c.list)[0]->id->toStdString();
    }
    JournalEntryIndex index;
    index.sync(distinct, false);
    EXPECT_EQ(index.firstBefore(distinct[0]->date->instant()), 1) << "strictly before";
    EXPECT_EQ(index.firstBefore(distinct[1]->date->instant()), 2);
    EXPECT_EQ(index.firstBefore(distinct[2]->date->instant()), 3) << "none before the oldest";
    EXPECT_EQ(index.positionOf("b"), 1);
    EXPECT_EQ(index.positionOf("z"), -1);
}
