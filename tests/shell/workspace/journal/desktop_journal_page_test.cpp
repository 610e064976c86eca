/*
 * Checks the journal page's pure helpers and the composer's state by comparing return values, with
 * no window or QML. The anonymous-namespace helpers build entries from local times and hand a list
 * to the history lookup through a fresh index, so no state passes between cases that way. The
 * tests then cover day labels, subtitles, search text, chips, history, story ideas, colour and
 * rank lookup by name, and when the composer may save.
 */
#include <gtest/gtest.h>

#include "core/journal_entry_index.h"
#include "shell/workspace/journal/desktop_journal_page_state.h"
#include "shell/workspace/journal/journal_composer_state.h"
#include "shared/journal/chakra_palette.h"

using namespace qh;

namespace {

// The page's history of an entry over a list given whole.
QList<std::shared_ptr<Analysis>> historyBefore(const Analysis &entry, const QList<std::shared_ptr<Analysis>> &all) {
    // The lookup reads an index rather than a list, so a throwaway one is filled first. The result
    // holds shared pointers, so it stays valid after the index is gone.
    JournalEntryIndex index;
    index.sync(all, false);
    return DesktopJournalPageState::historyIn(entry, index, nullptr);
}

// The local time is reduced to its instant and stored as UTC, so the labels under test must
// convert back to local days. The optional return type matches the missing date the callees also
// accept.
std::optional<EntryDate> at(const QDateTime &local) { return EntryDate::utc(platform::Timestamp::fromMillis(local.toMSecsSinceEpoch())); }

std::shared_ptr<Analysis> entry(const char *id, const QDateTime &local, int chakras = 1) {
    auto e = std::make_shared<Analysis>();
    e->id = id;
    e->date = at(local);
    QList<Chakra> list;
    // Zero gives an entry with an empty list, which the history test uses to show that such an
    // entry is skipped.
    for (int i = 0; i < chakras; ++i) {
        Chakra c;
        c.name = "Heart Chakra";
        c.score = 0.1;
        list << c;
    }
    e->chakras = list;
    return e;
}

TEST(DesktopJournalPage, DayLabelsFollowLocalCalendarDays) {
    // Day and month names come from the default locale, so it is fixed here to keep the expected
    // English words independent of the machine's settings.
    QLocale::setDefault(QLocale::c());
    const QDateTime now(QDate(2026, 3, 10), QTime(0, 5));  // a Tuesday, just after midnight
    struct Case {
        QDateTime date;
        QString label;
    };
    // Labels count calendar days, not hours: 23:59 on the 9th is only six minutes before now, yet
    // reads as yesterday. Five days back gives a bare weekday, 3 February adds the date, and
    // another year replaces the weekday with the year.
    const std::vector<Case> cases = {
        {QDateTime(QDate(2026, 3, 10), QTime(0, 1)), "TODAY"},
        {QDateTime(QDate(2026, 3, 9), QTime(23, 59)), "YESTERDAY"},
        {QDateTime(QDate(2026, 3, 5), QTime(12, 0)), "THURSDAY"},
        {QDateTime(QDate(2026, 3, 12), QTime(12, 0)), "THURSDAY"},  // a future date reads as its weekday
        {QDateTime(QDate(2026, 2, 3), QTime(12, 0)), "TUE 3 FEB"},
        {QDateTime(QDate(2025, 2, 3), QTime(12, 0)), "3 FEB 2025"},
    };
    for (const Case &c : cases) EXPECT_EQ(DesktopJournalPageState::dayLabel(at(c.date), now), c.label) << c.date.toString().toStdString();
    EXPECT_EQ(DesktopJournalPageState::dayLabel(std::nullopt, now), "");
    EXPECT_FALSE(DesktopJournalPageState::sameDay(at(QDateTime(QDate(2026, 3, 9), QTime(23, 59))), at(QDateTime(QDate(2026, 3, 10), QTime(0, 1)))));
    // Two missing dates are not the same day, so undated entries are not grouped together by this
    // test.
    EXPECT_FALSE(DesktopJournalPageState::sameDay(std::nullopt, std::nullopt));
}

TEST(DesktopJournalPage, SubtitleSearchChipsAndHistory) {
    EXPECT_EQ(DesktopJournalPageState::subtitleFor(12, 12, false), "12 entries");
    EXPECT_EQ(DesktopJournalPageState::subtitleFor(1, 0, true), "0 of 1 entry");
    EXPECT_EQ(DesktopJournalPageState::subtitleFor(12, 3, true), "3 of 12 entries");

    Analysis a;
    a.title = "Morning";
    a.entry = "Tea";
    a.emotions = QStringList{"calm", " ", "calm"};
    a.keywords = QStringList{"Tea", "a", "b", "c", "d", "e", "f", "g"};
    // The search text keeps blanks and duplicates: the lone space between the two "calm" values
    // leaves three spaces in a row. The chips drop both and stop at eight, emotions first, so "g"
    // falls off the end.
    EXPECT_EQ(DesktopJournalPageState::searchText(a), "morning tea calm   calm tea a b c d e f g");
    EXPECT_EQ(DesktopJournalPageState::chipsOf(a), (QStringList{"calm", "Tea", "a", "b", "c", "d", "e", "f"}));

    const QDateTime day(QDate(2026, 3, 10), QTime(12, 0));
    QList<std::shared_ptr<Analysis>> all;
    // Entry i lies i hours before noon, and entry 4 has no chakras. The temporary byte array lives
    // until the end of the full expression, long enough for the helper to copy the id out.
    for (int i = 0; i < 9; ++i) all << entry(QByteArray::number(i).constData(), day.addSecs(-3600 * i), i == 4 ? 0 : 1);
    all << entry("same", day.addSecs(-3600));
    // For entry 1, entry 0 is later, "same" has an equal time and so is not earlier, and 4 has no
    // chakras. That leaves exactly six.
    const auto history = historyBefore(*all[1], all);
    QStringList ids;
    for (const auto &h : history) ids << *h->id;
    EXPECT_EQ(ids, (QStringList{"2", "3", "5", "6", "7", "8"})) << "earlier only, with chakras, newest first, six at most";
    EXPECT_TRUE(historyBefore(*all[8], all).isEmpty());

    // Equal times keep the list's order.
    QList<std::shared_ptr<Analysis>> tied{entry("now", day)};
    // Eight candidates share one time, so this case reaches the limit of six: t6 and t7 are the
    // ones cut.
    for (int i = 0; i < 8; ++i) tied << entry(QByteArray("t").append(QByteArray::number(i)).constData(), day.addSecs(-60));
    ids.clear();
    for (const auto &h : historyBefore(*tied[0], tied)) ids << *h->id;
    EXPECT_EQ(ids, (QStringList{"t0", "t1", "t2", "t3", "t4", "t5"}));
}

TEST(DesktopJournalPage, TheAnalysisSuggestionsBecomeStoryIdeasWithTheSheetsText) {
    Analysis a;
    CharacterSuggestion mentor;
    mentor.name = " The Lighthouse Keeper ";
    mentor.description = "Patient, dry humour.";
    mentor.realLifeContext = "Someone to rehearse the talk with.";
    CharacterSuggestion unnamed;
    unnamed.description = "no name, no idea";
    ScenarioSuggestion harbour;
    harbour.name = "Storm at the harbour";
    a.characterSuggestions = QList<CharacterSuggestion>{mentor, unnamed};
    a.scenarioSuggestions = QList<ScenarioSuggestion>{harbour};
    // Characters come before scenarios. The sheet text starts with the trimmed name and joins the
    // filled parts with blank lines, so a scenario with only a name gives that name and no
    // trailing gap.
    const QVariantList ideas = DesktopJournalPageState::storyIdeas(a);
    ASSERT_EQ(ideas.size(), 2) << "a suggestion without a name is left out";
    const QVariantMap first = ideas[0].toMap();
    EXPECT_EQ(first.value("kind"), "character");
    EXPECT_EQ(first.value("label"), "Character");
    EXPECT_EQ(first.value("name"), "The Lighthouse Keeper");
    EXPECT_EQ(first.value("sheetText"), "The Lighthouse Keeper\n\nPatient, dry humour.\n\nSomeone to rehearse the talk with.");
    EXPECT_EQ(ideas[1].toMap().value("kind"), "scenario");
    EXPECT_EQ(ideas[1].toMap().value("label"), "Scene");
    EXPECT_EQ(ideas[1].toMap().value("sheetText"), "Storm at the harbour");
    EXPECT_TRUE(DesktopJournalPageState::storyIdeas(Analysis()).isEmpty());
}

TEST(ChakraPalette, NamesLandOnTheirDimensionByFragment) {
    struct Case {
        std::optional<QString> name;
        QRgb colour;
        std::optional<QString> key;
        int rank;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("Third Eye (Ajna)"), 0xFF5B5BD6, QStringLiteral("mind"), 1},
        {QStringLiteral("  root chakra "), 0xFFE5484D, QStringLiteral("root"), 6},
        {QStringLiteral("Solar Plexus"), 0xFFF5D90A, QStringLiteral("solar"), 4},
        // Two fragments: the colour searches from root up, the key from crown down.
        {QStringLiteral("crown-root"), 0xFFE5484D, QStringLiteral("crown"), 0},
        {QStringLiteral("Spleen"), 0xFF6B7684, std::nullopt, 7},
        {std::nullopt, 0xFF6B7684, std::nullopt, 7},
    };
    // Ranks run from crown at 0 to root at 6, and 7 sorts unmatched or missing names last. Colours
    // are compared with their alpha byte, so they must be opaque.
    for (const Case &c : cases) {
        EXPECT_EQ(chakraColorFor(c.name).rgba(), c.colour) << c.name.value_or("null").toStdString();
        EXPECT_EQ(chakraDimKey(c.name), c.key) << c.name.value_or("null").toStdString();
        EXPECT_EQ(chakraRank(c.name), c.rank) << c.name.value_or("null").toStdString();
    }
    EXPECT_EQ(signedScore(0.456), "+0.46");
    // The sign follows the rounded value: -0.004 rounds to zero and must not print as "-0.00".
    EXPECT_EQ(signedScore(-0.004), "0.00");
    EXPECT_EQ(signedScore(-0.5), "-0.50");
}

TEST(JournalComposer, SavingNeedsTextAndNamesTheAttachment) {
    JournalComposerState composer;
    composer.setImagePath("/Users/x/Pictures/cat.png");
    EXPECT_EQ(composer.imageName(), "cat.png");
    // The picture is still attached here, so the refusal shows that blank text is not rescued by
    // it.
    composer.setText("   ");
    EXPECT_FALSE(composer.canSubmit()) << "an image alone cannot be saved";
    composer.setText(" a thought ");
    EXPECT_TRUE(composer.canSubmit());
}

TEST(JournalComposer, ThePicturesUrlNamesItsFileWhateverThePathHolds) {
    JournalComposerState composer;
    EXPECT_TRUE(composer.imageUrl().isEmpty());
    // In a URL string "#" starts a fragment, "?" a query and "%" an escape. The path must survive
    // the round trip unchanged, which pasting it behind a file scheme would not give.
    for (const QString path : {QStringLiteral("/tmp/odd #1/cat?.png"), QStringLiteral("/tmp/100% real/a b.png")}) {
        composer.setImagePath(path);
        EXPECT_EQ(composer.imageUrl().toLocalFile(), path);
        EXPECT_TRUE(composer.imageUrl().fragment().isEmpty() && composer.imageUrl().query().isEmpty()) << path.toStdString();
    }
}

} // namespace
