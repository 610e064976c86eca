// The first page of each list on a home after years of use, at 1x, 10x and 100x of a base
// size in one run (100x is "five years of a heavy user"), with the growth factor per 10x
// printed at the end. A paged read should cost the page, not the history.
//
// "warm": the collection was read before (the app has been open a while);
// "after reopen": the store was closed first, as at start-up, so the page pays for whatever
// the store reads from its file to answer it.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QElapsedTimer>
#include "activity_bench_cards.h"
#include "base/cloud/app_cloud.h"
#include "shell/workspace/journal/desktop_journal_page_state.h"
#include "features/inbox/inbox_cache.h"
#include "features/inbox/log_view_state.h"
#include "services/loops/model/activity_snapshot.h"
#include "services/loops/model/board_column.h"
#include "features/loops/board/loops_controller.h"
#include "features/loops/today/card_cache.h"
#include "features/loops/today/today_board_state.h"
#include "features/loops/today/today_screen_state.h"
#include "platform/time/clock.h"
#include "features/home/home_controller.h"
#include "features/profile/profile_posts_tab_state.h"
#include "features/profile/profile_videos_tab_state.h"
#include "platform/text/text_forms.h"
#include "growth_report.h"
#include "journal_bench_entries.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query.h"
#include "platform/net/http.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/registry.h"
#include "seeded_home.h"
#include "server_bench.h"
#include "services/chat/thread_load.h"
#include "services/privacy/journal_privacy_service.h"
#include "platform/json_fields.h"
#include "services/storage/conversation_cache.h"
#include "services/storage/storage_prefs.h"
#include "services/story/story_service.h"

using namespace qh;
using platform::cloud::CloudDb;
using platform::cloud::Direction;
using platform::cloud::QuerySnapshot;

namespace {

constexpr std::uint64_t kSeed = 0x5eed'2026;
// Each size has collections of its own, so a smaller size run after a larger one still reads
// its own size.
QString sized(const char *name, const benchmark::State &state) { return QStringLiteral("%1_%2x").arg(QLatin1String(name)).arg(state.range(0)); }
const bench::HomeSizes kFull;

bench::SignedInServer *g_setup = nullptr;
bench::SeededHome *g_home = nullptr;
using bench::wait;

CloudDb &db() { return platform::cloud::CloudProject::instance()->db(); }

// The size the benchmark's argument names: 1, 10 or 100 hundredths of the full home.
bench::HomeSizes sizesOf(const benchmark::State &state) { return kFull.scaled(int(state.range(0)), 100); }

void reopen() { db().terminate(); }

template <typename T> void dropUnused(T &&) {}

// ---- the store's own paged queries

void storePage(benchmark::State &state, bool afterReopen, const std::function<platform::cloud::Query(const QString &)> &query) {
    const int n = sizesOf(state).storeItems;
    const QString items = sized("items", state);
    g_home->storeItems(items, n);
    (void)wait(query(items).get());
    for (auto _ : state) {
        if (afterReopen) {
            state.PauseTiming();
            reopen();
            state.ResumeTiming();
        }
        const QuerySnapshot s = wait(query(items).get());
        if (s.size() != std::min(20, n)) state.SkipWithError("wrong page size");
    }
    state.counters["docs"] = n;
}

void BM_StoreOrderLimit(benchmark::State &state) {
    storePage(state, false, [](const QString &c) { return db().collection(c).orderBy("rank").limit(20); });
}
void BM_StoreOrderLimitAfterReopen(benchmark::State &state) {
    storePage(state, true, [](const QString &c) { return db().collection(c).orderBy("rank").limit(20); });
}
void BM_StoreNewestLimitToLast(benchmark::State &state) {
    storePage(state, false, [](const QString &c) { return db().collection(c).orderBy("at").limitToLast(20); });
}
void BM_StoreEqualityOrderLimit(benchmark::State &state) {
    storePage(state, false, [](const QString &c) { return db().collection(c).where("group", "==", 3).orderBy("at", Direction::Descending).limit(20); });
}

// ---- chats: the side list's first page and the long thread's last screen

void threadsPage(benchmark::State &state, bool afterReopen) {
    const int n = sizesOf(state).threads;
    const QString uid = sized("person", state);
    g_home->threads(uid, n);
    (void)wait(ThreadLoad::loadConversationPage(20, uid));
    for (auto _ : state) {
        if (afterReopen) {
            state.PauseTiming();
            reopen();
            state.ResumeTiming();
        }
        const auto page = wait(ThreadLoad::loadConversationPage(20, uid));
        if (page.size() != std::min(20, n)) state.SkipWithError("wrong page size");
    }
    state.counters["threads"] = n;
}
void BM_ThreadsSideListFirstPage(benchmark::State &state) { threadsPage(state, false); }
void BM_ThreadsSideListFirstPageAfterReopen(benchmark::State &state) { threadsPage(state, true); }

void longThread(benchmark::State &state, bool afterReopen) {
    const int n = sizesOf(state).longThreadMessages;
    const QString uid = sized("reader", state);
    g_home->longThread(uid, QStringLiteral("long_thread"), n);
    (void)wait(ThreadLoad::loadConversation(QStringLiteral("long_thread"), uid));
    for (auto _ : state) {
        if (afterReopen) {
            state.PauseTiming();
            reopen();
            state.ResumeTiming();
        }
        const auto thread = wait(ThreadLoad::loadConversation(QStringLiteral("long_thread"), uid));
        if (!thread || thread->messages.isEmpty()) state.SkipWithError("thread not loaded");
    }
    state.counters["messages"] = n;
}
void BM_LongThreadLastScreen(benchmark::State &state) { longThread(state, false); }
void BM_LongThreadLastScreenAfterReopen(benchmark::State &state) { longThread(state, true); }

// ---- the feed's first page, through the product server as the app asks for it

// The server reads one collection of posts, so this one alone tops it up, 1x before 10x; the
// second argument reads after the store was closed (1), as the first page after start-up.
void BM_FeedTimelineFirstPage(benchmark::State &state) {
    const int n = sizesOf(state).feedPosts;
    const bool afterReopen = state.range(1) == 1;
    g_home->feedPosts(n);
    const QUrl url(g_setup->server->origin() + "/api/v1/feed/timeline/home?limit=20&offset=0");
    const platform::net::Headers headers{{"Authorization", "Bearer " + g_setup->token}};
    // Untimed: the posts just written get their time keys at the first page, once.
    (void)wait(platform::net::request("GET", url, headers));
    for (auto _ : state) {
        if (afterReopen) {
            state.PauseTiming();
            reopen();
            state.ResumeTiming();
        }
        const auto response = wait(platform::net::request("GET", url, headers));
        if (response.status != 200) state.SkipWithError("unexpected answer");
    }
    state.counters["posts"] = n;
}

// ---- the journal list (held in memory by the home controller) and one search keystroke

void journal(benchmark::State &state, bool search) {
    const int n = 2000 * int(state.range(0)) / 100;
    auto home = platform::Registry::instance().put(std::make_shared<HomeController>());
    bench::fillJournal(*home, n);
    (void)JournalPrivacyService::to();
    if (search) {
        DesktopJournalPageState page;
        const QStringList typed{"g", "ga", "gar", "gard", "garde", "garden"};
        int i = 0;
        for (auto _ : state) {
            page.setQuery(typed[i++ % typed.size()]);
            benchmark::DoNotOptimize(page.rowCount());
        }
    } else {
        for (auto _ : state) {
            DesktopJournalPageState page;
            benchmark::DoNotOptimize(page.rowCount());
        }
    }
    platform::Registry::instance().remove<HomeController>();
    state.counters["entries"] = n;
}
void BM_JournalList(benchmark::State &state) { journal(state, false); }
// The same from a base of one full first page (60 entries), so the first step is paged too.
void BM_JournalListFromAFullPage(benchmark::State &state) { journal(state, false); }
void BM_JournalSearchKeystroke(benchmark::State &state) { journal(state, true); }

// The first keystroke on a journal just opened. The home's entries arrived before the page
// opened, with turns of the event loop between (the home loads them at start), in which the
// home files the search's index; the page opens and is typed in with no turn between. With a
// second argument of 0 no turn runs at all, so the keystroke files the whole index itself (the
// reference: how the first keystroke cost before the home filed ahead).
void BM_JournalFirstSearchKeystroke(benchmark::State &state) {
    const bool turns = state.range(1) != 0;
    const int n = 2000 * int(state.range(0)) / 100;
    HomeController filled;
    bench::fillJournal(filled, n);
    const QList<std::shared_ptr<Analysis>> entries = filled.entries();
    (void)JournalPrivacyService::to();
    qint64 filingNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto home = platform::Registry::instance().put(std::make_shared<HomeController>());
        for (auto it = entries.crbegin(); it != entries.crend(); ++it) home->insertEntry(*it);
        QElapsedTimer filing;
        filing.start();
        for (int turn = 0; turns && turn < 4 * n / HomeController::FiledPerTurn + 4 && !home->entryIndex().filedAll(); ++turn)
            QCoreApplication::processEvents();
        filingNs += filing.nsecsElapsed();
        auto page = std::make_unique<DesktopJournalPageState>();
        state.ResumeTiming();
        page->setQuery("garden");
        benchmark::DoNotOptimize(page->rowCount());
        state.PauseTiming();
        page.reset();
        platform::Registry::instance().remove<HomeController>();
        state.ResumeTiming();
    }
    state.counters["entries"] = n;
    // What the turns before the page took in all, untimed: the filing moved off the keystroke.
    state.counters["filing_ms"] = double(filingNs) / 1e6 / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}

// ---- the inbox built from its cached conversations (four messages each: 50,000 at 100x)

Json inboxRecords(int count) {
    Json records = Json::object();
    for (int i = 0; i < count; ++i) {
        const QString at = platform::text::isoLocal(platform::Timestamp::fromMicros(bench::SeededHome::kNowUs - std::int64_t(i) * 3'600'000'000));
        Json messages = Json::array();
        for (int m = 0; m < 4; ++m)
            messages.push_back(Json{{"content", "Line " + std::to_string(m) + " of the conversation, long enough to be a sentence."},
                                    {"role", m % 2 ? "assistant" : "user"},
                                    {"time", at.toStdString()}});
        Json r = i % 3 == 0 ? Json{{"type", "avatar"},
                                   {"participants", Json::array({Json{{"userId", "me"}, {"avatarId", "me_a"}, {"avatarName", "Ada"}},
                                                                 Json{{"userId", "u" + std::to_string(i)}, {"avatarName", "Other"}}})}}
                            : Json{{"type", "character"}, {"characterId", "c" + std::to_string(i % 400)}, {"characterName", "Character"}};
        r["lastUpdated"] = at.toStdString();
        r["messages"] = messages;
        records["conv" + std::to_string(i)] = r;
    }
    return records;
}

void BM_InboxBuild(benchmark::State &state) {
    const int n = 12'500 * int(state.range(0)) / 100;
    const Json records = inboxRecords(n);
    const platform::Timestamp now = platform::Timestamp::fromMicros(bench::SeededHome::kNowUs);
    for (auto _ : state) {
        InboxCache::Metadata metadata;
        const InboxCache::Build built = InboxCache::build(records, "me", metadata, {}, {}, now);
        benchmark::DoNotOptimize(built.entries.size());
    }
    state.counters["messages"] = n * 4;
}

// What the inbox screen makes before its first paint: the cache's order and its first rows.
void BM_InboxFirstPage(benchmark::State &state) {
    const int n = 12'500 * int(state.range(0)) / 100;
    const auto records = std::make_shared<const Json>(inboxRecords(n));
    const platform::Timestamp now = platform::Timestamp::fromMicros(bench::SeededHome::kNowUs);
    for (auto _ : state) {
        InboxCache::Metadata metadata;
        InboxCache::Walk walk(records, "me", {}, {}, now);
        QList<InboxEntry> entries;
        walk.next(LogViewState::FirstRows, metadata, entries);
        benchmark::DoNotOptimize(entries.size());
    }
    state.counters["messages"] = n * 4;
}

// The inbox's first page from a cold start (12,500 cached conversations at 100x): the stores
// closed as when the app starts, then what the screen reads and makes before its first paint.
// /0 is the old form for reference: every conversation in one text value of a preferences
// file, read whole when it opens and decoded before the first row; /1 is the chat store's own
// file, read a page of its "lastUpdated" index at a time.
void BM_InboxFirstPageFromStore(benchmark::State &state) {
    const int n = 12'500 * int(state.range(0)) / 100;
    const bool oldForm = state.range(1) == 0;
    const QString uid = sized("inbox", state);
    const platform::Timestamp now = platform::Timestamp::fromMicros(bench::SeededHome::kNowUs);
    const Json records = bench::SeededHome::inboxConversations(uid, n);
    const QString oldPrefs = g_setup->home.path() + QStringLiteral("/old_prefs_%1.sqlite").arg(n);
    if (oldForm) {
        platform::prefs::Prefs(oldPrefs).setString(ConversationCache::legacyKey(uid), QString::fromStdString(records.dump()));
    } else {
        StoragePrefs::saveAllConversationsLocal(records, uid);
    }
    for (auto _ : state) {
        state.PauseTiming();
        platform::prefs::Prefs::resetInstance();
        ConversationCache::resetInstance();
        state.ResumeTiming();
        InboxCache::Metadata metadata;
        QList<InboxEntry> entries;
        if (oldForm) {
            const platform::prefs::Prefs prefs(oldPrefs);
            const auto stored = prefs.getAny(ConversationCache::legacyKey(uid));
            auto decoded = std::make_shared<const Json>(parseJsonOrThrow(stored->get_ref<const std::string &>()));
            InboxCache::Walk walk(decoded, uid, {}, {}, now);
            walk.next(LogViewState::FirstRows, metadata, entries);
        } else {
            InboxCache::Walk walk(InboxCache::stored(uid), uid, {}, {}, now);
            walk.next(LogViewState::FirstRows, metadata, entries);
        }
        benchmark::DoNotOptimize(entries.size());
    }
    state.counters["messages"] = n * 4;
}

// A story's screen lists its threads kept on this computer: the cached conversations naming
// one character (12,500 cached conversations at 100x, a character in every 400th of two thirds
// of them). /0 is the old form for reference: every cached conversation read and the ones
// naming it kept; /1 the newest rows naming it, a page of the chat store's index.
void BM_StoryThreadsFirstPage(benchmark::State &state) {
    const int n = 12'500 * int(state.range(0)) / 100;
    const bool oldForm = state.range(1) == 0;
    const QString uid = sized("story", state);
    StoragePrefs::saveAllConversationsLocal(bench::SeededHome::inboxConversations(uid, n), uid);
    const QString character = QStringLiteral("c7");
    int listed = 0;
    for (auto _ : state) {
        listed = 0;
        if (oldForm) {
            const Json chats = StoragePrefs::readAllConversationsLocal(uid);
            for (auto it = chats.begin(); it != chats.end(); ++it)
                if (json::text(json::member(it.value(), "characterId")) == character) ++listed;
        } else {
            listed = int(ConversationCache::instance()
                             .newestNaming(uid, ConversationCache::StoryField::Character, character, StoryService::ListedThreads)
                             .size());
        }
        benchmark::DoNotOptimize(listed);
    }
    state.counters["threads"] = listed;
    state.counters["conversations"] = n;
}

// ---- the Activity board's snapshot over every card (2,000 at 100x), half with a run

void BM_ActivitySnapshot(benchmark::State &state) {
    const int n = 2000 * int(state.range(0)) / 100;
    const platform::Timestamp now = platform::Timestamp::fromMicros(bench::SeededHome::kNowUs);
    const QList<LoopPtr> cards = bench::benchCards(n, now, [now](Json &doc, int i) {
        doc["state"] = i % 7 ? "committed" : "done";
        doc["conversation_id"] = "chat_" + std::to_string(i % 40);
        doc["assignee"] = i % 3 ? "primary" : "";
        if (i % 2) doc["run"] = bench::benchRun(now, i);
    });
    const QList<BoardColumn> columns = BoardColumn::forDisplay(BoardColumn::withBuiltIns({}, QStringLiteral("main")));
    for (auto _ : state) {
        const ActivitySnapshot snap([](const QString &a) { return a; }, cards, columns, BoardFilter{}, {}, now);
        benchmark::DoNotOptimize(snap.visible().size());
        benchmark::DoNotOptimize(snap.board().size());
        benchmark::DoNotOptimize(snap.countFor(BoardFilter{}));
    }
    state.counters["cards"] = n;
}

// The same cards as the app holds them: through the controller, whose snapshot each minute is
// what the board and its filter bar read. The clock starts at 1 AM of the day after the seeded
// now (the runs' first minutes of change are past) and moves a minute per round, never past the
// next midnight.

// The desk's groups as the board state makes them: a page of each list.
std::size_t activityDeskRows(const LoopsController &c, const ActivitySnapshot &snap, platform::Timestamp now,
                             CardWidgetCache *caches) {
    const TodayBoardState::Flags flags;
    const TodayBoardState::Page page{TodayScreenState::PageCards};
    std::size_t rows = TodayBoardState::waitingRows(snap, flags, 800, now, &caches[0], page).size();
    rows += TodayBoardState::workingRows(c, flags, 800, false, now, &caches[1], page).size();
    rows += TodayBoardState::upNextRows(snap, flags, now, &caches[2], page).size();
    rows += TodayBoardState::doneRows(snap, now, &caches[3], page).size();
    return rows;
}

platform::Timestamp activityMorning() {
    const QDate day = QDateTime::fromMSecsSinceEpoch(bench::SeededHome::kNowUs / 1000, Qt::LocalTime).date().addDays(1);
    return platform::Timestamp::fromDateTime(QDateTime(day, QTime(1, 0), Qt::LocalTime));
}

// dueEachMinute: that many cards come due in turn, the k-th half a minute before the k-th
// minute after 1 AM, so each of the first rounds turns one card late.
QList<LoopPtr> activityCards(int n, platform::Timestamp now, int dueEachMinute = 0) {
    const std::int64_t morning = activityMorning().micros();
    return bench::benchCards(n, now, [now, morning, dueEachMinute](Json &doc, int i) {
        doc["state"] = i % 7 ? "committed" : "done";
        doc["conversation_id"] = "chat_" + std::to_string(i % 40);
        doc["assignee"] = i % 3 ? "primary" : "";
        if (i % 2) doc["run"] = bench::benchRun(now, i);
        if (i < dueEachMinute) {
            doc["state"] = "committed";
            doc["due_at"] = toStd(platform::text::isoUtc(platform::Timestamp::fromMicros(morning + (i + 1) * 60'000'000 - 30'000'000)));
            doc["has_time"] = true;
        }
    });
}

// What the desk and its filter bar read of a snapshot: every group's size (the heads' counts),
// the custom columns, and the count of each built-in who-chip.
std::size_t readBoard(const ActivitySnapshot &snap) {
    std::size_t n = snap.visible().size() + snap.waitingOnYou().size() + snap.workingNow().size();
    n += snap.deskPaused().size() + snap.deskSuggested().size() + snap.deskToday().size() + snap.deskLater().size();
    n += snap.deskAnytime().size() + snap.doneToday().size() + snap.upNextAll().size() + snap.proposals().size();
    n += snap.board().size() + snap.archived().size();
    n += std::size_t(snap.countFor(BoardFilter{}) + snap.countFor(BoardFilter{BoardFilterMode::mine, std::nullopt, std::nullopt}));
    for (const char *agent : {"primary", "board", "image", "video"})
        n += std::size_t(snap.countFor(BoardFilter{BoardFilterMode::agent, QString::fromLatin1(agent), std::nullopt}));
    return n;
}

// Minutes of the clock with the board asked at each, `dueEachMinute` cards turning late in
// each of them.
void activityMinutes(benchmark::State &state, int dueEachMinute) {
    const int n = 2000 * int(state.range(0)) / 100;
    const QList<LoopPtr> cards = activityCards(n, platform::Timestamp::fromMicros(bench::SeededHome::kNowUs), dueEachMinute);
    platform::ScopedManualClock clock(activityMorning());
    LoopsController controller;
    controller._setLoops(cards);
    readBoard(*controller.snapshot());
    for (auto _ : state) {
        clock->setNow(platform::Timestamp::fromMicros(clock->now().micros() + 60'000'000));
        benchmark::DoNotOptimize(readBoard(*controller.snapshot()));
    }
    state.counters["cards"] = n;
}

void BM_ActivitySnapshotNextMinute(benchmark::State &state) { activityMinutes(state, 0); }

// The same, in minutes in each of which one card turns late: its columns are worked out again
// from the kept readings of the others.
void BM_ActivitySnapshotCardTurns(benchmark::State &state) { activityMinutes(state, 20); }

// The Activity screen's first page with the controller's snapshot at hand: the list layout's
// rows and its archive, the desk's four groups and the filter bar's counts, with tile caches of
// a screen just opened.
void BM_ActivityBoardFirstPage(benchmark::State &state) {
    const int n = 2000 * int(state.range(0)) / 100;
    const QList<LoopPtr> cards = activityCards(n, platform::Timestamp::fromMicros(bench::SeededHome::kNowUs));
    platform::ScopedManualClock clock(activityMorning());
    LoopsController controller;
    controller._setLoops(cards);
    readBoard(*controller.snapshot());
    for (auto _ : state) {
        state.PauseTiming();
        CardWidgetCache caches[6];
        state.ResumeTiming();
        const platform::Timestamp now = clock->now();
        const std::shared_ptr<const ActivitySnapshot> snap = controller.snapshot();
        std::size_t rows = TodayScreenState::listRows(controller, {}, now, &caches[0], TodayScreenState::PageCards).size();
        std::vector<TodayRow> archived;
        TodayScreenState::appendCardRows(archived, snap->archived(), now, TileSlots::none, [](TodayRow &) {},
                                         TileTimeBlock::full, &caches[1], QStringLiteral("archived"), TodayScreenState::PageCards);
        rows += archived.size();
        rows += activityDeskRows(controller, *snap, now, caches + 2);
        rows += readBoard(*snap);
        benchmark::DoNotOptimize(rows);
    }
    state.counters["cards"] = n;
}

// 1x, 10x, 100x in that order, so each run tops the same collections up.
void sizes(benchmark::internal::Benchmark *b) { b->Arg(1)->Arg(10)->Arg(100)->UseRealTime(); }

BENCHMARK(BM_StoreOrderLimit)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreOrderLimitAfterReopen)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreNewestLimitToLast)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreEqualityOrderLimit)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThreadsSideListFirstPage)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThreadsSideListFirstPageAfterReopen)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LongThreadLastScreen)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LongThreadLastScreenAfterReopen)->Apply(sizes)->Unit(benchmark::kMicrosecond);
// Each size warm, then after reopen, before the next size tops the posts up.
BENCHMARK(BM_FeedTimelineFirstPage)
    ->Args({1, 0})->Args({1, 1})->Args({10, 0})->Args({10, 1})->Args({100, 0})->Args({100, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JournalList)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JournalListFromAFullPage)->Arg(3)->Arg(30)->Arg(300)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JournalSearchKeystroke)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JournalFirstSearchKeystroke)
    ->Args({1, 1})->Args({10, 1})->Args({100, 1})->Args({1, 0})->Args({10, 0})->Args({100, 0})
    ->Iterations(40)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InboxBuild)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InboxFirstPage)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoryThreadsFirstPage)->ArgsProduct({{1, 10, 100}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InboxFirstPageFromStore)
    ->Args({1, 0})->Args({1, 1})->Args({10, 0})->Args({10, 1})->Args({100, 0})->Args({100, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ActivitySnapshot)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ActivitySnapshotNextMinute)->Apply(sizes)->Iterations(600)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ActivitySnapshotCardTurns)->Apply(sizes)->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ActivityBoardFirstPage)->Apply(sizes)->Unit(benchmark::kMicrosecond);

// ---- the feed, the profile's tabs and the notifications, as at start-up and warm

void waitDone(QCoro::Task<> task) {
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
    };
    auto running = run();
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// One avatar's posts tab (a fiftieth of these posts), read as the tab reads its first page. The
// collection also holds the feed's 20,000 posts by then.
void BM_ProfilePostsTabFirstPage(benchmark::State &state) {
    const int n = sizesOf(state).feedPosts;
    g_home->profilePosts(n);
    ProfilePostsTabState tab;
    tab.setAvatarId(QStringLiteral("pav7"));
    tab.componentComplete();
    while (tab.isLoading()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    for (auto _ : state) {
        waitDone(tab.loadJournals(true));
        if (tab.shownPosts().isEmpty()) state.SkipWithError("no posts shown");
    }
    state.counters["posts"] = n;
}

// One avatar's loops tab: its first page of playable loops, newest first.
void BM_ProfileLoopsTabFirstPage(benchmark::State &state) {
    const int n = sizesOf(state).feedPosts;
    g_home->profileLoops(n);
    ProfileVideosTabState tab;
    tab.setAvatarId(QStringLiteral("pav7"));
    for (auto _ : state) {
        waitDone(tab.loadPage(true));
        if (tab.shown().isEmpty()) state.SkipWithError("no loops shown");
    }
    state.counters["loops"] = n;
}

// One loop written (merged) or deleted by the app, acknowledged.
QCoro::Task<bool> writeLoop(platform::cloud::DocumentReference ref, std::optional<platform::cloud::CloudMap> merged) {
    const platform::cloud::SetOptions merge{.merge = true};
    if (merged) co_await ref.set(std::move(*merged), merge);
    else co_await ref.remove();
    co_return true;
}

// The reels feed's first page of loop recommendations through the server, as the app asks for it
// at start-up: ten loops, no exclusions, among 200 / 2,000 / 20,000 loops of 50 avatars (five
// private to other people). The second argument: 0 asks again, 1 after the store was closed and
// the server started again, as at start-up; 2 after one loop's views were counted, as while the
// feed plays; 3 after one loop was deleted and written again (the writes not timed).
void BM_LoopRecommendationsFirstPage(benchmark::State &state) {
    const int n = sizesOf(state).feedPosts;
    const std::int64_t variant = state.range(1);
    g_home->profileLoops(n);
    g_home->loopAvatars(QStringLiteral("bench-person"));
    const platform::net::Headers headers{{"Authorization", "Bearer " + g_setup->token}};
    auto ask = [&] {
        return wait(platform::net::request("GET", QUrl(g_setup->server->origin() + "/videos/recommendations/pav1?limit=10&offset=0"), headers));
    };
    if (ask().status != 200) state.SkipWithError("no recommendations");
    const auto changed = db().doc(QStringLiteral("videos/v000007"));
    const auto stored = wait(changed.get());
    std::int64_t views = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (variant == 1) {
            g_setup->restartServer();
            reopen();
            for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
        } else if (variant == 2) {
            (void)wait(writeLoop(changed, platform::cloud::CloudMap{{"viewCount", ++views}}));
        } else if (variant == 3) {
            (void)wait(writeLoop(changed, std::nullopt));
            (void)wait(writeLoop(changed, stored.data()));
        }
        state.ResumeTiming();
        const auto response = ask();
        if (response.status != 200 || parseJsonOrThrow(response.body.toStdString())["videos"].size() != 10)
            state.SkipWithError("unexpected answer");
    }
    state.counters["loops"] = n;
}

// The notifications screen's list through the server, the newest 30 of a person's history.
void BM_NotificationsFirstPage(benchmark::State &state) {
    const int n = sizesOf(state).feedPosts;
    g_home->notifications(QStringLiteral("bench-person"), n);
    const QUrl url(g_setup->server->origin() + "/api/v1/notifications/history-feed/bench-person?limit=30");
    const platform::net::Headers headers{{"Authorization", "Bearer " + g_setup->token}};
    for (auto _ : state) {
        const auto response = wait(platform::net::request("GET", url, headers));
        if (response.status != 200) state.SkipWithError("unexpected answer");
    }
    state.counters["notifications"] = n;
}

// The planner's month through the server, its two calendars as the planner asks them: 40 posts
// and 10 plans in that month, the rest of 200 / 2,000 / 20,000 posts (and a tenth as many
// plans) over the five years before.
void BM_PlannerMonth(benchmark::State &state) {
    const int n = sizesOf(state).feedPosts;
    g_home->scheduledPosts(QStringLiteral("bench-person"), n);
    g_home->contentPlans(QStringLiteral("bench-person"), std::max(10, n / 10));
    const QString month = QString::fromLatin1(bench::SeededHome::kPlannerMonth);
    const QUrl posts(g_setup->server->origin() + "/api/v1/scheduler/posts/calendar?user_id=bench-person&start_date=" + month +
                     "-01&end_date=" + month + "-30");
    const QUrl plans(g_setup->server->origin() + "/api/v1/content-plans/calendar?user_id=bench-person&month=" + month);
    const platform::net::Headers headers{{"Authorization", "Bearer " + g_setup->token}};
    for (auto _ : state) {
        const auto p = wait(platform::net::request("GET", posts, headers));
        const auto q = wait(platform::net::request("GET", plans, headers));
        if (p.status != 200 || q.status != 200 || !p.body.contains("2026-06-30") || !q.body.contains("2026-06-28"))
            state.SkipWithError("unexpected answer");
    }
    state.counters["posts"] = n;
}

// ---- the journal's soul state, through the server as the app asks for it after its first frame

// An ID token of another person (the route reads only the caller's own journal, and each size
// needs a journal of its own); the bench's person is signed in again after.
QByteArray tokenOf(const QString &uid) {
    auto &cloud = *platform::cloud::CloudProject::instance();
    platform::cloud::CloudUser user;
    user.uid = uid;
    cloud.authBackend().saveUser(user);
    (void)wait(cloud.auth().signInWithCustomToken(cloud.authBackend().createCustomToken(uid)));
    const QByteArray token = wait(cloud.auth().getIdToken()).toUtf8();
    (void)wait(cloud.auth().signInWithCustomToken(cloud.authBackend().createCustomToken(QStringLiteral("bench-person"))));
    return token;
}

struct SoulJournal {
    QString uid;
    QByteArray token;
    int days = 0;
};

// One person per size with 20 / 200 / 2,000 days of one avatar's analysed entries.
const SoulJournal &soulJournal(const benchmark::State &state) {
    static std::map<std::int64_t, SoulJournal> made;
    auto [it, fresh] = made.try_emplace(state.range(0));
    if (fresh) {
        it->second.uid = sized("soul", state);
        it->second.days = 2000 * int(state.range(0)) / 100;
        it->second.token = tokenOf(it->second.uid);
        g_home->journalEntries(it->second.uid, QStringLiteral("soul_avatar"), it->second.days);
    }
    return it->second;
}

platform::net::Response askSoul(const SoulJournal &journal) {
    const QUrl url(g_setup->server->origin() + "/api/consciousness/soul/" + journal.uid + "/soul_avatar");
    return wait(platform::net::request("GET", url, {{"Authorization", "Bearer " + journal.token}}));
}

// The newest day's entry analysed again, with another score: what a change costs the next answer.
void reanalyseNewestDay(const SoulJournal &journal, int round) {
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(bench::SeededHome::kNowUs / 1000, Qt::UTC);
    using platform::cloud::CloudArray;
    using platform::cloud::CloudMap;
    CloudMap entry{{"id", QStringLiteral("e%1").arg(journal.days - 1, 6, 10, QLatin1Char('0'))},
                   {"avatar_id", "soul_avatar"},
                   {"date", when.toString(Qt::ISODateWithMs)},
                   {"title", "The newest day"},
                   {"chakras", CloudArray{CloudMap{{"name", "Heart Chakra"}, {"score", (round % 200) / 100.0 - 1.0}},
                                          CloudMap{{"name", "Root Chakra"}, {"score", -0.2}}}}};
    auto write = [](platform::cloud::DocumentReference ref, CloudMap data) -> QCoro::Task<bool> {
        co_await ref.set(std::move(data));
        co_return true;
    };
    (void)wait(write(db().doc(QStringLiteral("users/%1/journal_entries/%2").arg(journal.uid, when.toString(QStringLiteral("yyyy-MM-dd")))),
                     CloudMap{{"entries", CloudArray{std::move(entry)}}, {"entries_count", 1}}));
}

// /0 asks again with nothing changed; /1 after the newest day was analysed again.
void BM_JournalSoulState(benchmark::State &state) {
    const SoulJournal &journal = soulJournal(state);
    const bool afterEdit = state.range(1) == 1;
    int round = 0;
    if (askSoul(journal).status != 200) state.SkipWithError("no soul state");
    for (auto _ : state) {
        if (afterEdit) {
            state.PauseTiming();
            reanalyseNewestDay(journal, round++);
            state.ResumeTiming();
        }
        const auto response = askSoul(journal);
        if (response.status != 200 || !response.body.contains("\"cycleCount\":" + QByteArray::number(journal.days)))
            state.SkipWithError("unexpected answer");
    }
    state.counters["days"] = journal.days;
}

// As at start-up: the store closed and the server started again before the ask.
void BM_JournalSoulStateAfterRestart(benchmark::State &state) {
    const SoulJournal &journal = soulJournal(state);
    if (askSoul(journal).status != 200) state.SkipWithError("no soul state");
    for (auto _ : state) {
        state.PauseTiming();
        g_setup->restartServer();
        reopen();
        for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
        state.ResumeTiming();
        const auto response = askSoul(journal);
        if (response.status != 200) state.SkipWithError("unexpected answer");
    }
    state.counters["days"] = journal.days;
}

BENCHMARK(BM_ProfilePostsTabFirstPage)->Apply(sizes)->Unit(benchmark::kMicrosecond);
// The loops tab and the recommendations read the one collection of loops, which each size tops
// up: both at one size before the next.
const bool kLoopsBenchmarks = [] {
    for (int size : {1, 10, 100}) {
        benchmark::RegisterBenchmark("BM_ProfileLoopsTabFirstPage", BM_ProfileLoopsTabFirstPage)->Arg(size)->UseRealTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_LoopRecommendationsFirstPage", BM_LoopRecommendationsFirstPage)
            ->ArgsProduct({{size}, {0, 1, 2, 3}})
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();
BENCHMARK(BM_NotificationsFirstPage)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlannerMonth)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JournalSoulState)
    ->ArgsProduct({{1, 10, 100}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JournalSoulStateAfterRestart)->Apply(sizes)->Iterations(20)->Unit(benchmark::kMicrosecond);

// ---- the inbox's reload after a sync, and the chat screen's one cached thread

// Lets the screen's later turns run (the rest of a list, a comparison under way), each turn
// posting the next.
void drainTurns(int conversations) {
    for (int i = 0; i < conversations / LogViewState::TailRows + 8; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// The reload after a sync that changed nothing (125 / 1,250 / 12,500 cached conversations, the
// stores open, the last load's list on screen): what the screen does before it paints again.
// The existence of each story's character was asked once before; the reload answers it from the
// screen's own cache.
void BM_InboxReloadAfterSync(benchmark::State &state) {
    const int n = 12'500 * int(state.range(0)) / 100;
    const QString uid = sized("reload", state);
    StoragePrefs::saveAllConversationsLocal(bench::SeededHome::inboxConversations(uid, n), uid);
    LogViewState screen;
    waitDone(screen._loadCachedChatHistoryImmediately(uid, false, true));
    drainTurns(n);
    waitDone(screen._loadCachedChatHistoryImmediately(uid, true, false));
    drainTurns(n);
    const qsizetype listed = screen.chatHistory.size();
    for (auto _ : state) {
        waitDone(screen._loadCachedChatHistoryImmediately(uid, true, false));
        state.PauseTiming();
        drainTurns(n);
        if (screen.chatHistory.size() != listed) state.SkipWithError("the reload changed the list");
        state.ResumeTiming();
    }
    state.counters["conversations"] = n;
}

// The chat screen opening one cached thread, and sending into it (the thread's record read, then
// written with a new time), among 125 / 1,250 / 12,500 cached conversations. /0 is the old form
// for reference in the same run: every cached conversation read, and for a send all saved again.
void chatThread(benchmark::State &state, bool send) {
    const int n = 12'500 * int(state.range(0)) / 100;
    const bool oldForm = state.range(1) == 0;
    const QString uid = sized("thread", state);
    if (ConversationCache::instance().count(uid) != n)
        StoragePrefs::saveAllConversationsLocal(bench::SeededHome::inboxConversations(uid, n), uid);
    const QString id = QStringLiteral("conv%1").arg(n / 2);
    std::int64_t tick = 0;
    for (auto _ : state) {
        Json record;
        Json all;
        if (oldForm) {
            all = StoragePrefs::readAllConversationsLocal(uid);
            record = all[id.toStdString()];
        } else {
            record = ConversationCache::instance().read(uid, id).value_or(Json());
        }
        if (!record.is_object()) state.SkipWithError("the thread is not cached");
        if (send) {
            record["lastUpdated"] = platform::text::isoLocal(platform::Timestamp::fromMicros(bench::SeededHome::kNowUs + ++tick)).toStdString();
            if (oldForm) {
                all[id.toStdString()] = record;
                StoragePrefs::saveAllConversationsLocal(all, uid);
            } else {
                ConversationCache::instance().put(uid, id, record);
            }
        }
        benchmark::DoNotOptimize(record.size());
    }
    state.counters["conversations"] = n;
}
void BM_ChatOpenCachedThread(benchmark::State &state) { chatThread(state, false); }
void BM_ChatSendIntoCachedThread(benchmark::State &state) { chatThread(state, true); }

void formsBySize(benchmark::internal::Benchmark *b) {
    b->Args({1, 0})->Args({1, 1})->Args({10, 0})->Args({10, 1})->Args({100, 0})->Args({100, 1})->UseRealTime();
}

BENCHMARK(BM_InboxReloadAfterSync)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChatOpenCachedThread)->Apply(formsBySize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChatSendIntoCachedThread)->Apply(formsBySize)->Unit(benchmark::kMicrosecond);


} // namespace

int main(int argc, char **argv) {
    bench::SignedInServer setup;
    setup.useHome();
    QGuiApplication app(argc, argv);
    if (!setup.start()) return 1;
    g_setup = &setup;
    AppCloud::setDb(&db());
    bench::SeededHome home(db(), kSeed);
    g_home = &home;

    benchmark::Initialize(&argc, argv);
    bench::GrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    AppCloud::setDb(nullptr);
    setup.stop();
    return 0;
}
