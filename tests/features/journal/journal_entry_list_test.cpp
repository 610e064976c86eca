/*
 * Checks the journal list's card rules, ordering, search index, unlock prompts and paging against
 * a signed-in test cloud and a scripted screen lock. The plain tests pass hand-built entries to
 * static functions of the list state. The fixture tests put entries into the home controller and
 * read back the rows the list state derives from them, with a navigator on hand to show what was
 * opened. The controller has to be registered before a list state is made. Task-returning calls
 * are driven by runTask, and work left for later turns by settle.
 */
#include <gtest/gtest.h>

#include "features/home/home_controller.h"
#include "features/journal/journal_entry_list_state.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/navigator.h"
#include "services/privacy/journal_privacy_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;

namespace {

using Prompt = JournalPrivacyService::Prompt;

// A screen lock that answers every prompt as told and notes the reasons.
struct ScreenLock {
    // Read when a prompt is answered, not when the lock is built, so a test can flip it between
    // two calls.
    bool answer = true;
    QStringList reasons;
    ScreenLock() {
        // The prompt callback captures this, so the lock must stay where it is for as long as the
        // authenticator is installed. The first callback returns true, and the second records the
        // reason before it answers.
        JournalPrivacyService::setAuthenticator({[] { return true; }, [this](QString reason) -> QCoro::Task<Prompt> {
                                                     reasons << reason;
                                                     co_return Prompt{answer, std::nullopt};
                                                 }});
    }
    // The authenticator lives in static state of the service, so it is replaced here before the
    // captured pointer dangles.
    ~ScreenLock() { JournalPrivacyService::setAuthenticator({}); }
};

Chakra entryChakra(const char *name, std::optional<double> score) {
    Chakra c;
    c.name = QString::fromUtf8(name);
    c.score = score;
    return c;
}

// Dated now and given a single chakra, so a row made from it reads "Just now" and has one dot. The
// title is optional on purpose: nullopt and an empty string lead to different cards.
std::shared_ptr<Analysis> analysisEntry(const char *id, std::optional<QString> title, bool isError = false) {
    auto e = std::make_shared<Analysis>();
    e->id = QString::fromLatin1(id);
    e->date = EntryDate::utc(platform::now());
    e->title = std::move(title);
    e->entry = QStringLiteral("Tea at dawn");
    e->isError = isError;
    e->chakras = QList<Chakra>{entryChakra("Heart Chakra", 0.4)};
    return e;
}

// HexArgb keeps the alpha byte, which a plain "#rrggbb" name would lose. The translucent
// dark-theme colour can't be checked without it.
QStringList colours(const QVariantList &dots) {
    QStringList out;
    for (const QVariant &d : dots) out << d.value<QColor>().name(QColor::HexArgb);
    return out;
}

} // namespace

TEST(JournalEntryCards, WhichCardARowShows) {
    Analysis noTitle;
    // An unset title gives no card at all, whereas the empty title further down is a normal card
    // with a substitute text.
    EXPECT_EQ(JournalEntryListState::cardKind(noTitle, {}), "none");
    Analysis titled;
    titled.id = "a";
    titled.title = "A calm morning";
    EXPECT_EQ(JournalEntryListState::cardKind(titled, {}), "normal");
    // The second argument holds ids of failed analyses and is matched against the entry's id. This
    // entry's own isError is still false here, so either source is enough for the error card.
    EXPECT_EQ(JournalEntryListState::cardKind(titled, {"a"}), "error") << "a failed analysis shows the error card despite its title";
    titled.isError = true;
    EXPECT_EQ(JournalEntryListState::cardKind(titled, {}), "error");

    Analysis blank;
    blank.title = "";
    EXPECT_EQ(JournalEntryListState::cardKind(blank, {}), "normal");
    EXPECT_EQ(JournalEntryListState::cardTitle(blank), "Analysing your thoughts…");
    Analysis html;
    html.title = "Tea &amp; toast";
    EXPECT_EQ(JournalEntryListState::cardTitle(html), "Tea & toast");
}

TEST(JournalEntryCards, DotsAreTheThreeStrongestByExactName) {
    Analysis e;
    e.chakras = QList<Chakra>{entryChakra("Heart Chakra", -0.9), entryChakra("Throat Chakra", 0.2), entryChakra("Crown Chakra", 0.5),
                              entryChakra("Root Chakra", std::nullopt)};
    // Strength is the size of the score without its sign: 0.9 for Heart, 0.5 for Crown, 0.2 for
    // Throat, hence green, purple, blue. Root has no score and doesn't push out one of the three.
    EXPECT_EQ(colours(JournalEntryListState::dots(e, true)), (QStringList{"#ff4caf50", "#ff9c27b0", "#ff2196f3"}));

    e.chakras = QList<Chakra>{entryChakra("Love Frequency", 0.3), entryChakra("Heart chakra", 0.3)};
    EXPECT_EQ(colours(JournalEntryListState::dots(e, true)), (QStringList{"#ff4caf50", "#ff6b6b6b"}))
        << "two dimensions, two dots; equal scores keep their order; names match exactly";
    // The last dot belongs to "Heart chakra", whose small c makes it unknown. The flag picks the
    // fallback: opaque grey when true, white with alpha b3 when false.
    EXPECT_EQ(colours(JournalEntryListState::dots(e, false)).last(), "#b3ffffff") << "unknown names on the dark theme";

    // The entry still has the two scored chakras from above, so the empty result comes from the
    // source alone.
    for (const char *source : {"DEVICE", "VR"}) {
        e.source = QString::fromLatin1(source);
        EXPECT_TRUE(JournalEntryListState::dots(e, true).isEmpty()) << source;
    }
    struct Case {
        const char *name;
        QRgb colour;
    };
    for (const Case &c : {Case{"Primal Frequency", 0xFFF44336}, Case{"Sacral Chakra", 0xFFFF9800},
                          Case{"Power Frequency", 0xFFFFEB3B}, Case{"Truth Frequency", 0xFF2196F3},
                          Case{"Third Eye Chakra", 0xFF3F51B5}, Case{"Enlightenment Frequency", 0xFF9C27B0}})
        EXPECT_EQ(JournalEntryListState::dotColor(QString::fromLatin1(c.name), true).rgba(), c.colour) << c.name;
}

class JournalEntryList : public SignedInCloudTest {
protected:
    // Signing in comes before the controller is built, and settle lets its start-up work finish
    // before a test inserts entries. replaceAll leaves one page on the stack, which is why the
    // tests expect depth 1 until something opens.
    JournalEntryList() {
        signIn("u1");
        home = platform::Registry::instance().put(std::make_shared<HomeController>());
        settle();
        nav.setRoutes({platform::Route{.pattern = QStringLiteral("/journal-entry")}, platform::Route{.pattern = QStringLiteral("/start")}});
        platform::Navigator::setInstance(&nav);
        nav.replaceAll(QStringLiteral("/start"));
    }
    // This body runs before the members are destroyed, so the global pointer is cleared while nav
    // still exists.
    ~JournalEntryList() override { platform::Navigator::setInstance(nullptr); }

    QStringList keys(const JournalEntryListState &list) const {
        QStringList out;
        for (int i = 0; i < list.rowModel().count(); ++i) out << list.rowModel().at(i).id;
        return out;
    }

    // Being the first member, the lock is installed before the constructor body creates the
    // controller, and it is taken down after the other members.
    ScreenLock lock;
    platform::Navigator nav{platform::Registry::instance()};
    std::shared_ptr<HomeController> home;
};

TEST_F(JournalEntryList, RowsFollowTheControllerAndOnlyAFirstNormalCardCarriesTheTourStep) {
    JournalEntryListState list;
    ASSERT_FALSE(list.loading());
    EXPECT_TRUE(list.empty());

    home->insertEntry(analysisEntry("older", QStringLiteral("Older")));
    home->insertEntry(analysisEntry("failed", QStringLiteral("Rainy day"), true));
    // Insertion puts an entry at the front, so the one inserted last is row 0.
    ASSERT_EQ(keys(list), (QStringList{"failed", "older"}));
    EXPECT_EQ(list.rowModel().at(0).kind, "error");
    EXPECT_FALSE(list.rowModel().at(0).tourStep) << "an error card first carries no tour step";
    EXPECT_FALSE(list.rowModel().at(1).tourStep);

    home->insertEntry(analysisEntry("new", QStringLiteral("New")));
    // The same controller change that adds the row also moves the tour step, because a normal card
    // is now in front of the error card.
    EXPECT_TRUE(list.rowModel().at(0).tourStep);
    EXPECT_EQ(list.rowModel().at(0).time, "Just now");
    EXPECT_EQ(list.rowModel().at(0).dots.size(), 1);

    auto pending = analysisEntry("p", QString::fromLatin1(Analysis::PendingTitle));
    home->insertEntry(pending);
    EXPECT_TRUE(list.rowModel().at(0).pending);
    EXPECT_TRUE(list.rowModel().at(0).dots.isEmpty()) << "a ring, not dots, while it is analysed";
    EXPECT_TRUE(list.firstEntryAnalysing());
}

TEST_F(JournalEntryList, TheSearchIndexIsFiledInTurnsOnceEntriesArriveAndANewEntryIsFoundAtOnce) {
    // Three turns' worth of entries, so a single turn can't file them all.
    for (int i = 0; i < 3 * HomeController::FiledPerTurn; ++i)
        home->insertEntry(analysisEntry(QStringLiteral("e%1").arg(i).toLatin1().constData(), QStringLiteral("Day %1").arg(i)));
    EXPECT_FALSE(home->entryIndex().filedAll()) << "not inside the inserts themselves";
    settle();
    EXPECT_TRUE(home->entryIndex().filedAll()) << "filed in turns, before any search";

    auto late = analysisEntry("late", QStringLiteral("Garden"));
    late->entry = QStringLiteral("Planted the gardenias");
    home->insertEntry(late);
    // The index returns positions in the controller's list, not ids, so a result is good only
    // until that list changes. "gardeni" occurs in the entry text but not in the title "Garden",
    // which proves the text is searched.
    const std::vector<qsizetype> found = home->entryIndex().holding(QStringLiteral("gardeni"));
    ASSERT_EQ(found.size(), 1u) << "the entry not filed yet is found by the search that files it";
    EXPECT_EQ(home->entries()[found[0]]->id, "late");
    // Two letters are enough for a search, and an entry with "ga" in both title and text is
    // counted once.
    EXPECT_EQ(home->entryIndex().holding(QStringLiteral("ga")).size(), 1u);
    // The query matches "Tea at dawn" whatever the case. The late entry had its text replaced, so
    // the count is exactly the entries of the loop.
    EXPECT_EQ(home->entryIndex().holding(QStringLiteral("tea at")).size(), size_t(3 * HomeController::FiledPerTurn));
}

TEST_F(JournalEntryList, OpeningSkipsOnlyTheSubmitPlaceholderAndAsksToUnlockFirst) {
    JournalEntryListState list;
    // QString() makes a title that is set but empty, not a missing one. It therefore differs both
    // from nullopt and from PendingTitle, the placeholder that must not open.
    home->insertEntry(analysisEntry("blank", QString()));
    home->insertEntry(analysisEntry("p", QString::fromLatin1(Analysis::PendingTitle)));
    home->insertEntry(analysisEntry("e1", QStringLiteral("A calm morning")));

    EXPECT_FALSE(runTask(list._openEntry("p", false)));
    EXPECT_EQ(nav.depth(), 1);

    JournalPrivacyService::to().lockNow();
    ASSERT_TRUE(list.locked());
    EXPECT_EQ(list.lockChipLabel(), "Unlock");
    lock.answer = false;
    EXPECT_FALSE(runTask(list._openEntry("e1", false)));
    // The refused attempt prompted once. The placeholder "p" was turned away earlier without a
    // prompt.
    EXPECT_EQ(lock.reasons, QStringList{"Unlock your journal"});
    EXPECT_EQ(nav.depth(), 1) << "refused: nothing opens";

    lock.answer = true;
    EXPECT_TRUE(runTask(list._openEntry("blank", false))) << "an empty title is pending but still opens";
    settle();
    ASSERT_EQ(nav.depth(), 2);
    EXPECT_EQ(nav.top()->name, "/journal-entry");
    EXPECT_EQ(nav.top()->arguments.toMap().value("entryId").toString(), "blank");
    EXPECT_FALSE(nav.top()->arguments.toMap().value("tour").toBool());
    EXPECT_FALSE(list.locked());
    EXPECT_EQ(list.lockChipLabel(), "Lock");

    list.lockChipTapped();
    EXPECT_TRUE(list.locked()) << "the chip locks without asking";
}

TEST_F(JournalEntryList, HidingOffersUndoAndRevealingAsksFirst) {
    JournalEntryListState list;
    home->insertEntry(analysisEntry("e0", QStringLiteral("Zero")));
    home->insertEntry(analysisEntry("e1", QStringLiteral("One")));
    // Unlocking up front and clearing the reasons means that a reason noted later comes from the
    // hide or reveal under test.
    runTask(JournalPrivacyService::to().unlockForReading());
    lock.reasons.clear();
    QList<QStringList> toasts;
    QObject::connect(&list, &JournalEntryListState::toast,
                     [&](const QString &m, const QString &undo, const QString &kind) { toasts << QStringList{m, undo, kind}; });

    runTask(list._toggleHidden("e0"));
    EXPECT_EQ(keys(list), QStringList{"e1"});
    ASSERT_EQ(toasts.size(), 1);
    // The middle field is the id to hand to undoHide. It is empty when the toast offers no undo.
    EXPECT_EQ(toasts.last(), (QStringList{"Entry hidden", "e0", ""}));
    EXPECT_TRUE(lock.reasons.isEmpty()) << "hiding asks nothing";
    list.undoHide("e0");
    // The entry returns to its old place below e1 and not to the front, as a fresh insert would.
    EXPECT_EQ(keys(list), (QStringList{"e1", "e0"}));

    // While hidden entries are shown, hiding keeps the row and just says so.
    ASSERT_TRUE(runTask(JournalPrivacyService::to().setRevealHidden(true)));
    runTask(list._toggleHidden("e1"));
    EXPECT_EQ(toasts.last(), (QStringList{"Entry hidden", "", "success"}));
    EXPECT_TRUE(list.rowModel().find("e1")->hidden);

    lock.reasons.clear();
    lock.answer = false;
    runTask(list._toggleHidden("e1"));
    EXPECT_EQ(lock.reasons, QStringList{"Reveal this entry"});
    EXPECT_TRUE(list.rowModel().find("e1")->hidden) << "refused: still hidden, no toast";
    EXPECT_EQ(toasts.size(), 2);
    lock.answer = true;
    runTask(list._toggleHidden("e1"));
    EXPECT_EQ(toasts.last(), (QStringList{"Entry visible again", "", "success"}));
    EXPECT_FALSE(list.rowModel().find("e1")->hidden);
}

TEST_F(JournalEntryList, AScrollEndingNearTheEndLoadsTheNextPage) {
    // Fifteen entries in one day document, more than a page holds, so hasMore stays true after the
    // first page.
    platform::cloud::CloudArray days;
    for (int i = 0; i < 15; ++i)
        days.push_back(platform::cloud::CloudValue::fromJson(Json{{"id", "c" + std::to_string(i)}, {"date", "2026-12-01T08:00:00.000Z"},
                                                                  {"title", "Day"}, {"entry", "Tea"}, {"avatar_id", "a1"}}));
    admin.set("users/u1/journal_entries/2026-12-01", {{"entries", days}, {"last_updated", platform::now()}});
    // The current avatar's id equals the avatar_id given to the entries above.
    admin.set("users/u1", {{"currentAvatar", platform::cloud::CloudMap{{"id", "a1"}, {"name", "One"}, {"cacheVersion", 9}}}});
    // A controller that starts with them.
    platform::Registry::instance().remove<HomeController>();
    // The controller loads at construction, so the documents had to be written first. The old
    // controller stays alive through home until this assignment, and the list state is made
    // afterwards to work with the new one.
    home = platform::Registry::instance().put(std::make_shared<HomeController>());
    JournalEntryListState list;
    ASSERT_TRUE(waitUntil([&] { return list.rowModel().count() == HomeController::PageSize; }));
    ASSERT_TRUE(list.hasMore());
    // The argument is the distance left to the end: 600 is too far and 400 is near enough. The
    // flag is read straight after the call, so loading has to begin within scrollEnded.
    list.scrollEnded(600);
    EXPECT_FALSE(home->isLoadingMore());
    list.scrollEnded(400);
    EXPECT_TRUE(home->isLoadingMore());
}
