// Bytes on the wire for n changes queued offline to one journal day, as the journal writes them
// (an entry added while it is analysed, then its analysed form in place of that copy: two
// changes an entry), from the moment the link is back until the queue is drained and the cache
// has the server's day. Folded: the server takes a run of queued batches as one write; one by
// one: a server that does not (every change stored, and the whole day sent back, on its own).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/write_batch.h"
#include "run_task.h"
#include "silent_relay.h"
#include "stream_server.h"

using namespace qh;
using namespace qh::platform::cloud;

namespace {

const QString kDay = QStringLiteral("users/ana/journal/2026-05-01");

// An entry of about the size the days hold (56 entries in 51 KB).
CloudValue entry(int i, bool analysed) {
    return CloudValue(CloudMap{{"id", QStringLiteral("entry-%1").arg(i, 4, 10, QLatin1Char('0'))},
                               {"title", analysed ? QStringLiteral("A walk by the river") : QStringLiteral("Analysing…")},
                               {"text", QString(700, QLatin1Char('w'))},
                               {"date", QStringLiteral("2026-05-01T08:%1:00.000000Z").arg(i % 60, 2, 10, QLatin1Char('0'))},
                               {"avatar_id", "avatar-1"},
                               {"mood", analysed ? QStringLiteral("calm") : QString()}});
}

CloudMap dayWrite(CloudValue entries) { return CloudMap{{"entries", std::move(entries)}, {"last_updated", CloudValue::serverTimestamp()}}; }

void queuedDayChanges(benchmark::State &state) {
    const int changes = int(state.range(0));
    const bool folded = state.range(1) != 0;
    qint64 up = 0, down = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        test::StreamServer server(dir.path() + QStringLiteral("/srv"), true);
        server::DbStreamService::Limits limits;
        limits.foldedWrites = folded;
        server.service().setLimits(limits);
        test::SilentRelay relay(quint16(server.url().port()));
        CloudDbSettings settings = server.settingsFor(QStringLiteral("ana"));
        settings.remote->streamUrl = relay.through(settings.remote->streamUrl);
        CloudDb app(dir.path() + QStringLiteral("/app"), settings);
        AdminAccess::core(app).ensureOpen();
        if (!test::settleStream(app)) state.SkipWithError("the app never caught up");
        app.disableNetwork();
        for (int i = 0; i < changes; ++i) {
            const int e = i / 2;
            if (i % 2 == 0) {
                [[maybe_unused]] auto w = app.doc(kDay).set(dayWrite(CloudValue::arrayUnion({entry(e, false)})), SetOptions{.merge = true});
            } else {
                auto batch = app.batch();
                batch.set(app.doc(kDay), CloudMap{{"entries", CloudValue::arrayRemove({entry(e, false)})}}, SetOptions{.merge = true});
                batch.set(app.doc(kDay), dayWrite(CloudValue::arrayUnion({entry(e, true)})), SetOptions{.merge = true});
                [[maybe_unused]] auto t = batch.commit();
            }
        }
        relay.resetCounts();
        app.enableNetwork();
        const bool drained = test::waitUntil([&] { return AdminAccess::core(app).pendingBatchCount() == 0; }, std::chrono::seconds(120));
        if (!drained || !test::settleStream(app)) state.SkipWithError("the queue did not drain");
        const detail::DocPtr stored = AdminAccess::core(server.db()).adminRead(kDay);
        if (!stored || int(stored->data.value("entries").toArray().size()) != (changes + 1) / 2) state.SkipWithError("the day lost entries");
        up = relay.bytesToTarget();
        down = relay.bytesFromTarget();
    }
    state.counters["sent_KB"] = double(up) / 1024;
    state.counters["received_KB"] = double(down) / 1024;
    state.counters["bytes_per_change"] = double(up + down) / changes;
}

} // namespace

// {changes, folded}
BENCHMARK(queuedDayChanges)
    ->ArgsProduct({{10, 50, 100, 300}, {0, 1}})
    ->ArgNames({"changes", "folded"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
