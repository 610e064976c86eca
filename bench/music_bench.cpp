// The music library's hot paths: reading a year of day buckets (365 × 10 songs, goal under
// 50 ms) and building the home shelves over 5,000 songs (goal under 10 ms, release build).
#include <benchmark/benchmark.h>

#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "services/music/music_service.h"
#include "services/music/music_shelves.h"

using namespace qh;
using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

constexpr qint64 kDay = 24LL * 3600 * 1'000'000;
const platform::Timestamp kNow = platform::Timestamp::fromMillis(1'780'000'000'000);
const char *kMoods[] = {"calm", "bright", "sad", "hopeful", "wild"};
const char *kStyles[] = {"folk", "jazz", "pop", "ambient", "rock", "classical"};

CloudMap bucketOf(int day) {
    CloudArray songs;
    for (int i = 0; i < 10; ++i) {
        CloudMap song = CloudMap::fromJson(Json{{"music_id", "m" + std::to_string(day * 10 + i)},
                                                {"music_url", "https://storage/v0/b/app/o/users%2Fu%2Fmusic%2Fsong_" + std::to_string(i) + ".mp3?alt=media"},
                                                {"status", "completed"},
                                                {"title", "Song " + std::to_string(day * 10 + i)},
                                                {"execution_id", "agent_music_" + std::to_string(day)},
                                                {"track_index", i % 2},
                                                {"mood", kMoods[i % 5]},
                                                {"style", kStyles[i % 6]},
                                                {"tags", {"a", "b"}},
                                                {"duration", 180},
                                                {"play_count", i},
                                                {"lyrics_plain", "Rain on the window\nI stay inside"},
                                                {"has_lyrics", true}});
        song.insert(QStringLiteral("created_at"), platform::Timestamp::fromMicros(kNow.micros() - day * kDay));
        songs.push_back(CloudValue(std::move(song)));
    }
    return CloudMap{{QStringLiteral("songs"), CloudValue(std::move(songs))}};
}

void BM_ReadAYearOfDayBuckets(benchmark::State &state) {
    std::vector<std::pair<QString, CloudMap>> buckets;
    for (int day = 0; day < 365; ++day) buckets.emplace_back(QStringLiteral("day-%1").arg(day), bucketOf(day));
    for (auto _ : state) {
        qsizetype n = 0;
        for (const auto &[id, data] : buckets) n += MusicService::parseSongsArraySync(data, id).size();
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_ReadAYearOfDayBuckets)->Unit(benchmark::kMillisecond);

void BM_HomeShelvesOf5000(benchmark::State &state) {
    QList<MusicTrack> tracks;
    for (int day = 0; day < 500; ++day) tracks += MusicService::parseSongsArraySync(bucketOf(day), QStringLiteral("d"));
    const QStringList recent{"m1", "m20", "m300", "m4000"};
    const QSet<QString> liked{"m7", "m70"};
    for (auto _ : state) {
        const QList<MusicTrack> picks = MusicShelves::quickPicks(tracks, {});
        QSet<QString> shown;
        for (const MusicTrack &t : picks) shown.insert(MusicShelves::trackKeyOf(t));
        benchmark::DoNotOptimize(MusicShelves::speedDial(tracks, liked).size());
        benchmark::DoNotOptimize(MusicShelves::recentlyAdded(tracks, shown, 12).size());
        benchmark::DoNotOptimize(MusicShelves::recentlyPlayed(tracks, recent, 12).size());
        benchmark::DoNotOptimize(MusicShelves::shelf(tracks).size());
    }
}
BENCHMARK(BM_HomeShelvesOf5000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
