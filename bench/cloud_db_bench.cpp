// CloudDb on 10,000 documents in one collection: point get, an equality + order + limit
// query, one write fanned out to 50 listeners, and a 400-write batch. Then one document of
// 20,000 fields: setting it, and its first read after the database is reopened. Last, a page
// after reopening once every document was read (and so marked in the local cache).
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <optional>

#include "platform/cloud/db/cloud_db.h"
#include "platform/json.h"

using namespace qh::platform::cloud;

namespace {

// Has to stay a multiple of 500, because the seeding writes full batches of that size, and at most
// 100,000, so that ids padded to five digits keep one length.
constexpr int kDocs = 10'000;

// Blocks until the task finishes while still running Qt events, which the task may need to make
// progress. The optional lets T be a type without a default constructor.
template <typename T> T wait(QCoro::Task<T> task) {
    std::optional<T> result;
    QEventLoop loop;
    bool done = false;
    // The lambda is kept in a named variable because its coroutine reaches the captures through
    // the lambda object, which must outlive the coroutine.
    auto runner = [&]() -> QCoro::Task<> {
        result.emplace(co_await std::move(task));
        done = true;
        loop.quit();
    };
    auto running = runner();
    // A task that finished at once has already called quit, which does nothing to a loop that
    // isn't running yet; entering the loop then would wait forever.
    if (!done) loop.exec();
    return std::move(*result);
}

// Wraps the task in one that yields a bool, so the overload above has a value to store.
void wait(QCoro::Task<> task) {
    auto wrapped = [](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    };
    wait(wrapped(std::move(task)));
}

// One seeded database shared by every benchmark.
struct Seeded {
    // Declared before the database, whose initializer needs the path; it is also destroyed after
    // it, so the files outlast their user.
    QTemporaryDir dir;
    CloudDb db{dir.path() + QStringLiteral("/db")};
    Seeded() {
        // Twenty batches of 500. Each of the ten groups gets 1,000 documents, and every rank from
        // 0 to 9,999 occurs once because 7919 shares no factor with 10,000: item 1 gets 7919, item
        // 2 gets 15838 % 10000 = 5838.
        for (int start = 0; start < kDocs; start += 500) {
            WriteBatch batch = db.batch();
            for (int i = start; i < start + 500; ++i)
                batch.set(db.collection("items").doc(QStringLiteral("i%1").arg(i, 5, 10, QLatin1Char('0'))),
                          {{"group", i % 10}, {"rank", (i * 7919) % kDocs}, {"title", QStringLiteral("item %1").arg(i)},
                           {"tags", CloudArray{"a", "b"}}, {"meta", CloudMap{{"owner", "u1"}, {"score", i * 0.5}}}});
            wait(batch.commit());
        }
    }
    // Seeds on the first call. main makes that call after creating the application and before
    // running benchmarks, so no benchmark's time includes the seeding.
    static Seeded &get() {
        static Seeded s;
        return s;
    }
};

void BM_PointGet(benchmark::State &state) {
    CloudDb &db = Seeded::get().db;
    int i = 0;
    for (auto _ : state) {
        DocumentSnapshot s = wait(db.collection("items").doc(QStringLiteral("i%1").arg(i++ % kDocs, 5, 10, QLatin1Char('0'))).get());
        benchmark::DoNotOptimize(s.exists());
    }
}
BENCHMARK(BM_PointGet);

void BM_EqualityOrderLimitQuery(benchmark::State &state) {
    CloudDb &db = Seeded::get().db;
    int g = 0;
    for (auto _ : state) {
        QuerySnapshot s = wait(db.collection("items").where("group", "==", g++ % 10).orderBy("rank").limit(20).get());
        // Every group holds far more than 20 documents, so a shorter result means the query went
        // wrong.
        if (s.size() != 20) state.SkipWithError("wrong result size");
    }
}
BENCHMARK(BM_EqualityOrderLimitQuery)->Unit(benchmark::kMicrosecond);

void BM_WriteFanOutTo50Listeners(benchmark::State &state) {
    CloudDb &db = Seeded::get().db;
    int delivered = 0;
    // The listeners write to `delivered` by reference, so these subscriptions are declared after
    // it and end before it.
    std::vector<qh::platform::Subscription> regs;
    for (int i = 0; i < 50; ++i)
        regs.push_back(db.collection("items").where("group", "==", 0).orderBy("rank").limit(20).onSnapshot(
            [&](const QuerySnapshot &) { ++delivered; }));
    while (delivered < 50) QCoreApplication::processEvents();
    // Find the first document of group 0's window and keep moving it inside the window.
    const QuerySnapshot window = wait(db.collection("items").where("group", "==", 0).orderBy("rank").limit(20).get());
    const DocumentReference target = window.docs().front().reference();
    std::int64_t rank = window.docs().front().get("rank")->toInt();
    for (auto _ : state) {
        // Read before the write, since listeners may already be called while the write is being
        // waited for.
        const int before = delivered;
        // Switches between 0 and 1, so each write really changes the document. In group 0 the
        // seeded ranks are multiples of 10, so the item of rank 0 stays ahead of the next, at 10,
        // and never leaves the listeners' window.
        rank = rank == 0 ? 1 : 0;
        wait(target.update({{"rank", rank}}));
        while (delivered < before + 50) QCoreApplication::processEvents();
    }
    // Includes the 50 first snapshots: 100 writes count as 5,050 deliveries, divided by the
    // measured time.
    state.counters["deliveries"] = benchmark::Counter(double(delivered), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteFanOutTo50Listeners)->Unit(benchmark::kMicrosecond);

void BM_Batch400Writes(benchmark::State &state) {
    CloudDb &db = Seeded::get().db;
    int round = 0;
    for (auto _ : state) {
        // Each round takes the next 400 ids and wraps after 25 rounds. As 400 and 10,000 are both
        // multiples of 10, an id keeps the group it was seeded with, so group queries still find
        // 1,000 documents each.
        WriteBatch batch = db.batch();
        for (int i = 0; i < 400; ++i)
            batch.set(db.collection("items").doc(QStringLiteral("i%1").arg((round * 400 + i) % kDocs, 5, 10, QLatin1Char('0'))),
                      {{"group", i % 10}, {"rank", i}, {"title", "rewritten"}, {"round", round}});
        wait(batch.commit());
        ++round;
    }
}
BENCHMARK(BM_Batch400Writes)->Unit(benchmark::kMillisecond);

constexpr int kWideFields = 20'000;

// Built through JSON so that making the input costs the same whatever the map's insert costs.
CloudMap wideDocument() {
    qh::Json json = qh::Json::object();
    for (int i = 0; i < kWideFields; ++i) json[QStringLiteral("f%1").arg(i, 5, 10, QLatin1Char('0')).toStdString()] = i;
    return CloudMap::fromJson(json);
}

void BM_SetWideDocument(benchmark::State &state) {
    QTemporaryDir dir;
    CloudDb db(dir.path() + QStringLiteral("/wide"));
    const CloudMap data = wideDocument();
    for (auto _ : state) wait(db.doc("wide/w").set(data));
    state.counters["fields"] = kWideFields;
}
BENCHMARK(BM_SetWideDocument)->Unit(benchmark::kMillisecond);

void BM_FirstReadOfWideDocumentAfterReopen(benchmark::State &state) {
    QTemporaryDir dir;
    CloudDb db(dir.path() + QStringLiteral("/wide"));
    wait(db.doc("wide/w").set(wideDocument()));
    for (auto _ : state) {
        state.PauseTiming();
        // Closing isn't timed, but the read that follows is, including whatever reopening the
        // store costs.
        db.terminate();
        state.ResumeTiming();
        DocumentSnapshot s = wait(db.doc("wide/w").get());
        if (int(s.data().size()) != kWideFields) state.SkipWithError("wrong field count");
    }
}
BENCHMARK(BM_FirstReadOfWideDocumentAfterReopen)->Unit(benchmark::kMillisecond);

void BM_PageAfterReopenWithEveryDocumentSeen(benchmark::State &state) {
    CloudDb &db = Seeded::get().db;
    // Reading the whole collection first is what sets up the case being measured; the size check
    // makes sure it happened.
    if (wait(db.collection("items").get()).size() != kDocs) state.SkipWithError("not every document read");
    for (auto _ : state) {
        state.PauseTiming();
        db.terminate();
        state.ResumeTiming();
        QuerySnapshot s = wait(db.collection("items").orderBy("rank").limit(20).get());
        if (s.size() != 20) state.SkipWithError("wrong page size");
    }
}
BENCHMARK(BM_PageAfterReopenWithEveryDocumentSeen)->Unit(benchmark::kMillisecond);

// 5,000 operations of an app at random over a collection of N documents (gets of present and
// missing ids, sets, merges, updates, deletes, pages, whole-collection reads, a few listeners),
// on a fresh store each time: the heap the store holds afterwards should follow what it must
// keep, not every document and write it ever saw.
void BM_RandomOperations(benchmark::State &state) {
    const int n = int(state.range(0));
    constexpr int kOps = 5000;
    double heldMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The heap in use is noted before the store exists, so the final figure leaves out what
        // the process already held, such as the shared seeded database.
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        auto dir = std::make_unique<QTemporaryDir>();
        auto db = std::make_unique<CloudDb>(dir->path() + QStringLiteral("/random"));
        auto id = [](int i) { return QStringLiteral("r%1").arg(i, 5, 10, QLatin1Char('0')); };
        auto doc = [&](QRandomGenerator &r) {
            return CloudMap{{"group", int(r.bounded(10))}, {"rank", int(r.bounded(1'000'000))},
                            {"title", QStringLiteral("item %1 with a title long enough to be one").arg(r.bounded(100000))},
                            {"tags", CloudArray{"a", "b"}}, {"meta", CloudMap{{"owner", "u1"}, {"score", r.bounded(100.0)}}}};
        };
        // A fixed seed gives the same documents and operations on every run of a size, so results
        // can be compared.
        QRandomGenerator random(7);
        for (int start = 0; start < n; start += 400) {
            WriteBatch batch = db->batch();
            for (int i = start; i < std::min(n, start + 400); ++i) batch.set(db->collection("items").doc(id(i)), doc(random));
            wait(batch.commit());
        }
        std::vector<qh::platform::Subscription> listening;
        int delivered = 0;
        for (int g = 0; g < 5; ++g)
            listening.push_back(db->collection("items").where("group", "==", g).orderBy("rank").limit(20).onSnapshot(
                [&](const QuerySnapshot &) { ++delivered; }));
        state.ResumeTiming();
        for (int op = 0; op < kOps; ++op) {
            // Ids are drawn from twice the number seeded: with 1,000 documents, 1,000 to 1,999 are
            // missing until a write creates them.
            const DocumentReference ref = db->collection("items").doc(id(int(random.bounded(2 * n))));
            // Twenty equal chances: 30% gets, 15% sets, 10% each of merges, updates and deletes,
            // 15% group pages, 5% descending pages and 5% reads of a whole group without a limit.
            switch (random.bounded(20)) {
            case 0: case 1: case 2: case 3: case 4: case 5:
                benchmark::DoNotOptimize(wait(ref.get()).exists());
                break;
            case 6: case 7: case 8:
                wait(ref.set(doc(random)));
                break;
            case 9: case 10:
                wait(ref.set({{"rank", int(random.bounded(1'000'000))}, {"seen", true}}, SetOptions{.merge = true}));
                break;
            case 11: case 12:
                // An update of a missing document fails; the app reads first.
                if (wait(ref.get()).exists()) wait(ref.update({{"rank", int(random.bounded(1'000'000))}}));
                break;
            case 13: case 14:
                wait(ref.remove());
                break;
            case 15: case 16: case 17:
                benchmark::DoNotOptimize(wait(db->collection("items").where("group", "==", int(random.bounded(10))).orderBy("rank").limit(20).get()).size());
                break;
            case 18:
                benchmark::DoNotOptimize(wait(db->collection("items").orderBy("rank", Direction::Descending).limit(20).get()).size());
                break;
            default:
                benchmark::DoNotOptimize(wait(db->collection("items").where("group", "==", int(random.bounded(10))).get()).size());
                break;
            }
            // Lets pending events, listener calls among them, run every 50 operations instead of
            // piling up to the end.
            if (op % 50 == 0) QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        state.PauseTiming();
        malloc_trim(0);
        // Measured while the store and its listeners are still alive; after the resets below there
        // would be nothing left to weigh.
        heldMiB = double(mallinfo2().uordblks - before) / (1024.0 * 1024.0);
        // Torn down in order, untimed: the subscriptions, the database they belong to, then its
        // folder.
        listening.clear();
        db.reset();
        dir.reset();
        // The library stops the timer itself when the loop ends, so it must be running again by
        // then.
        state.ResumeTiming();
    }
    state.counters["heldMiB"] = heldMiB;
    // The process's resident and highest resident memory: run one size per process to read
    // the second.
    QFile status(QStringLiteral("/proc/self/status"));
    // Both labels are six characters long and the values are in kB: `VmRSS: 204800 kB` becomes 200
    // MiB. If the file can't be opened, the two counters are left out.
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:") || line.startsWith("VmHWM:"))
                state.counters[line.startsWith("VmRSS:") ? "rssMiB" : "peakMiB"] = line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    state.counters["docs"] = n;
}
// A single iteration is the full 5,000 operations, so a reported 500 ms means 100 µs for each.
BENCHMARK(BM_RandomOperations)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(6000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Seeded::get();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
