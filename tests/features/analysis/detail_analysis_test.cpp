/*
 * Checks how a single reading decides what to show: the toggle on long text, the analysis card,
 * the card of a tapped dimension, the energy history and the chat's opening turns. Entries are
 * built in memory and handed to a DetailAnalysisState or straight to its static functions, and the
 * answers are read back at once. The state works on the shared entry it was given, so tests change
 * that entry after setEntry and expect the next getter to follow.
 */
#include <gtest/gtest.h>

#include "features/analysis/detail_analysis_state.h"
#include "platform/time/timestamp.h"

using namespace qh;

namespace {

// A negative count leaves chakras unset, while 0 stores an empty list; the tests treat these as
// different inputs. Scores rise by 0.1, so index 2 scores 0.3, and a larger minutesAgo means an
// older entry.
std::shared_ptr<Analysis> readingEntry(const char *id, qint64 minutesAgo, int dimensions) {
    auto e = std::make_shared<Analysis>();
    e->id = QString::fromLatin1(id);
    e->date = EntryDate::utc(platform::Timestamp::fromMicros(1'700'000'000'000'000 - minutesAgo * 60'000'000));
    QList<Chakra> list;
    for (int i = 0; i < dimensions; ++i) {
        Chakra c;
        c.name = QStringLiteral("Heart");
        c.score = 0.1 * (i + 1);
        list << c;
    }
    if (dimensions >= 0) e->chakras = list;
    return e;
}

} // namespace

TEST(DetailAnalysis, ReadMoreIsOfferedByLengthAlone) {
    EXPECT_FALSE(DetailAnalysisState::hasReadMore(QString(150, u'a')));
    EXPECT_TRUE(DetailAnalysisState::hasReadMore(QString(151, u'a')));
    // The quotation marks count: 148 characters quoted are 150 units.
    DetailAnalysisState s;
    auto e = readingEntry("a", 0, 0);
    e->entry = QString(148, u'x');
    s.setEntry(e);
    EXPECT_FALSE(s.entryHasToggle());
    // 149 characters and two quotation marks make 151 units, one past the limit of 150.
    e->entry = QString(149, u'x');
    EXPECT_TRUE(s.entryHasToggle());
}

TEST(DetailAnalysis, WhatTheReadingShows) {
    DetailAnalysisState s;
    auto e = readingEntry("a", 0, 3);
    e->analysis = DetailAnalysisState::PendingAnalysis;
    e->source = QStringLiteral("VR");
    s.setEntry(e);
    EXPECT_FALSE(s.showAnalysisCard()) << "a pending analysis";
    EXPECT_EQ(s.thoughtLabel(), "Transcript");
    e->analysis = QString();
    EXPECT_FALSE(s.showAnalysisCard());
    e->analysis = QStringLiteral("Steady.");
    e->source = QStringLiteral("APP");
    EXPECT_TRUE(s.showAnalysisCard());
    EXPECT_EQ(s.thoughtLabel(), "Entry");
    EXPECT_FALSE(s.wrapsWave()) << "three dimensions: plain text";
    EXPECT_TRUE(s.showInnerSpace());
    // Four dimensions are enough to wrap the wave; the three above stay plain.
    s.setEntry(readingEntry("b", 0, 4));
    EXPECT_TRUE(s.wrapsWave());
    s.setEntry(readingEntry("c", 0, -1));
    EXPECT_FALSE(s.showInnerSpace()) << "no dimensions: no inner-space button";
    EXPECT_EQ(s.headline(), "");
}

TEST(DetailAnalysis, TappingADimensionTogglesItsCard) {
    DetailAnalysisState s;
    s.setEntry(readingEntry("a", 0, 4));
    s.selectDimension(2);
    EXPECT_EQ(s.selectedChakra()["score"], "+0.30");
    s.selectDimension(1);
    EXPECT_EQ(s.selectedChakra()["score"], "+0.20") << "another one moves the card";
    s.selectDimension(1);
    EXPECT_TRUE(s.selectedChakra().isEmpty()) << "the same one again closes it";
    s.selectDimension(9);
    EXPECT_TRUE(s.selectedChakra().isEmpty()) << "outside the list";

    // A default Chakra gets fallback text for its missing parts, and its score carries no plus
    // sign.
    const QVariantMap blank = DetailAnalysisState::detailCard(Chakra{});
    EXPECT_EQ(blank["name"], "Dimension");
    EXPECT_EQ(blank["score"], "0.00");
    EXPECT_EQ(blank["color"].value<QColor>(), QColor::fromRgba(0xFF6B7684));
    EXPECT_EQ(blank["explanation"], "This entry didn't say much about this one.");
}

TEST(DetailAnalysis, EnergyHistoryIsTheSixNewestEarlierEntriesWithDimensions) {
    auto self = readingEntry("self", 100, 2);
    QList<std::shared_ptr<Analysis>> all{self, readingEntry("later", 50, 2), readingEntry("same", 100, 2), readingEntry("none", 110, 0),
                                         readingEntry("missing", 115, -1)};
    // Entry i is 100 + i * 10 minutes old and holds i dimensions, so a list's size tells which
    // entry it came from. The seventh, at 170 minutes, is the one the limit of six drops.
    for (int i = 1; i <= 7; ++i) all << readingEntry(QByteArray::number(i).constData(), 100 + i * 10, i);
    const QList<QList<Chakra>> history = DetailAnalysisState::energyHistory(*self, all);
    QList<int> sizes;
    for (const auto &h : history) sizes << int(h.size());
    EXPECT_EQ(sizes, (QList<int>{1, 2, 3, 4, 5, 6})) << "newest first, at most six, no later, same-time or empty ones";
    // Without its own date the entry has nothing to be later than, so the history is empty.
    self->date.reset();
    EXPECT_TRUE(DetailAnalysisState::energyHistory(*self, all).isEmpty());
}

TEST(DetailAnalysis, TheChatOpensWithTheEntryAndItsAnalysis) {
    Analysis e;
    // A title of spaces counts as missing and gives way to "Journal Analysis".
    e.title = QStringLiteral("  ");
    e.entry = QStringLiteral("  I slept badly. ");
    e.analysis = QStringLiteral("Rest matters.");
    SearchAgentDrawer::Options o = DetailAnalysisState::chatOptions(e);
    EXPECT_EQ(o.contextTitle, "Questions about \"Journal Analysis\"");
    EXPECT_EQ(o.initialUserMessage, "I slept badly.");
    EXPECT_EQ(o.initialAssistantMessage, "Rest matters.");
    e.title = QStringLiteral("Night");
    e.nextMove = QStringLiteral("Go to bed at ten");
    o = DetailAnalysisState::chatOptions(e);
    EXPECT_EQ(o.contextTitle, "Questions about \"Night\"");
    EXPECT_EQ(o.initialAssistantMessage, "Rest matters.\n\nNext move: Go to bed at ten");
}
