// The feed's two reads over a large store: one timeline page (20 posts, newest first) out of
// 200 / 2,000 / 20,000 posts through the product server, with the growth per 10x printed at the
// end, and an avatar's profile totals over 5,000 posts, songs and videos by aggregation and by
// reading every document.
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <map>
#include "base/cloud/app_cloud.h"
#include "features/profile/engagement_totals.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/net/http.h"
#include "growth_report.h"
#include "server_bench.h"

using namespace qh;
using platform::cloud::CloudMap;

namespace {

bench::SignedInServer *g_setup = nullptr;
using bench::wait;

void fill(platform::cloud::CloudDb &db, const QString &collection, int n, const std::function<CloudMap(int)> &doc) {
    for (int from = 0; from < n; from += 400) {
        auto batch = db.batch();
        for (int i = from; i < std::min(n, from + 400); ++i)
            batch.set(db.collection(collection).doc(collection + QString::number(i)), doc(i));
        wait([](platform::cloud::WriteBatch b) -> QCoro::Task<bool> {
            co_await b.commit();
            co_return true;
        }(std::move(batch)));
    }
}

// Posts a second apart, times as ISO text: a busy day's posts share their date, so an order of
// the text alone cannot settle a page. The sizes run smallest first, each topping the posts up.
void fillPosts(int n) {
    platform::cloud::CloudDb &db = platform::cloud::CloudProject::instance()->db();
    static int filled = 0;
    if (n <= filled) return;
    for (int from = filled; from < n; from += 400) {
        auto batch = db.batch();
        for (int i = from; i < std::min(n, from + 400); ++i)
            batch.set(db.collection("quarn_feed_posts").doc(QStringLiteral("quarn_feed_posts%1").arg(i)),
                      CloudMap{{"userId", QStringLiteral("author%1").arg(i % 50)}, {"avatarId", QStringLiteral("av%1").arg(i % 50)},
                               {"content", QStringLiteral("Post %1").arg(i)},
                               {"createdAt", QDateTime::fromSecsSinceEpoch(1'770'000'000 + i, Qt::UTC).toString(Qt::ISODate)},
                               {"likes", i % 17}});
        wait([](platform::cloud::WriteBatch b) -> QCoro::Task<bool> {
            co_await b.commit();
            co_return true;
        }(std::move(batch)));
    }
    filled = n;
}

void timelinePage(benchmark::State &state) {
    fillPosts(int(state.range(0)));
    const QUrl url(g_setup->server->origin() + "/api/v1/feed/timeline/home?limit=20&offset=0");
    const platform::net::Headers headers{{"Authorization", "Bearer " + g_setup->token}};
    // Warm: the posts just written are read once before the pages are timed; that first page
    // also gives the new posts their time keys (what a first start after an update pays once).
    // The framework runs each size more than once: the first run's first page is the one kept.
    static std::map<std::int64_t, double> firstPageMs;
    QElapsedTimer first;
    first.start();
    (void)wait(platform::net::request("GET", url, headers));
    firstPageMs.try_emplace(state.range(0), double(first.nsecsElapsed()) / 1e6);
    state.counters["firstPageMs"] = firstPageMs[state.range(0)];
    for (auto _ : state) {
        const auto response = wait(platform::net::request("GET", url, headers));
        if (response.status != 200) state.SkipWithError("unexpected answer");
    }
    state.counters["posts"] = double(state.range(0));
}

void profileTotalsByAggregation(benchmark::State &state) {
    for (auto _ : state) {
        const auto totals = wait(ProfileEngagement::aggregate(QStringLiteral("benchAv")));
        if (!totals || totals->contentCount != 7000) state.SkipWithError("unexpected totals");
    }
}

void profileTotalsByScan(benchmark::State &state) {
    for (auto _ : state) {
        const auto totals = wait(ProfileEngagement::scan(QStringLiteral("benchAv")));
        if (totals.contentCount != 7000) state.SkipWithError("unexpected totals");
    }
}

BENCHMARK(timelinePage)->Arg(200)->Arg(2000)->Arg(20000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(profileTotalsByAggregation)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(profileTotalsByScan)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    bench::SignedInServer setup;
    setup.useHome();
    QCoreApplication app(argc, argv);
    if (!setup.start()) return 1;
    g_setup = &setup;
    platform::cloud::CloudDb &db = platform::cloud::CloudProject::instance()->db();
    AppCloud::setDb(&db);
    // The avatar's 5,000 journal posts, 1,000 songs and 1,000 videos.
    fill(db, QStringLiteral("journals"), 5000, [](int i) { return CloudMap{{"avatarId", "benchAv"}, {"likesCount", i % 7}}; });
    for (const char *collection : {"music", "videos"})
        fill(db, QString::fromLatin1(collection), 1000,
             [](int i) { return CloudMap{{"avatarId", "benchAv"}, {"viewCount", i}, {"likeCount", i % 5}}; });

    ::benchmark::Initialize(&argc, argv);
    bench::GrowthReporter reporter;
    ::benchmark::RunSpecifiedBenchmarks(&reporter);
    ::benchmark::Shutdown();
    AppCloud::setDb(nullptr);
    setup.stop();
    return 0;
}
