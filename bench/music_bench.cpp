// The music library's hot paths: reading a year of day buckets (365 × 10 songs, goal under
// 50 ms), building the home shelves over 5,000 songs and one keystroke of a search over
// 5,000 songs on the desktop page and on the phone page (goals under 10 ms, release build).
#include <benchmark/benchmark.h>
#include "growth_report.h"
#include <QGuiApplication>

#include "shell/pages/music/desktop_music_view_state.h"
#include "features/music/music_library_controller.h"
#include "features/music/music_library_view_state.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "services/music/audio_engine.h"
#include "services/music/background_music_service.h"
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
const char *kTitles[] = {"Morning Light", "Window Seat", "Northbound", "Paper Boats", "Low Tide", "Wind Song", "Glass City"};
const char *kLyrics[] = {"Rain on the window\nI stay inside", "Dust on the road\nwe drive all night",
                         "Salt in the air\nthe harbour sleeps", "Winter comes slow\nover the hill"};

CloudMap bucketOf(int day) {
    CloudArray songs;
    for (int i = 0; i < 10; ++i) {
        CloudMap song = CloudMap::fromJson(Json{{"music_id", "m" + std::to_string(day * 10 + i)},
                                                {"music_url", "https://storage/v0/b/app/o/users%2Fu%2Fmusic%2Fsong_" + std::to_string(i) + ".mp3?alt=media"},
                                                {"status", "completed"},
                                                {"title", std::string(kTitles[(day + i) % 7]) + " " + std::to_string(day * 10 + i)},
                                                {"avatar_id", "av1"},
                                                {"execution_id", "agent_music_" + std::to_string(day)},
                                                {"track_index", i % 2},
                                                {"mood", kMoods[i % 5]},
                                                {"style", kStyles[i % 6]},
                                                {"tags", {"a", "b"}},
                                                {"duration", 180},
                                                {"play_count", i},
                                                {"lyrics_plain", kLyrics[(day * 3 + i) % 4]},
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

// The page's player is never asked to play here.
class SilentEngine : public AudioEngine {
public:
    QCoro::Task<std::optional<Micros>> setSource(QUrl) override { co_return std::nullopt; }
    void play() override {}
    void pause() override {}
    void stop() override {}
    void seek(Micros) override {}
    void setVolume(double) override {}
    bool playing() const override { return false; }
    State state() const override { return State::Idle; }
};

// Songs of the current avatar (5,000 unless asked) in a library whose player stays silent.
struct Library5000 {
    BackgroundMusicService player{std::make_unique<SilentEngine>()};
    MusicLibraryController library{&player, MusicLibraryController::Prompts{}};
    explicit Library5000(int songs = 5000) {
        QList<MusicTrack> tracks;
        for (int day = 0; day < songs / 10; ++day) tracks += MusicService::parseSongsArraySync(bucketOf(day), QStringLiteral("d"));
        library.setCurrentAvatar(QStringLiteral("av1"), QStringLiteral("Nova"));
        library.applyLibraryList(tracks);
    }
};

const QStringList kTyped{"w", "wi", "win", "wind", "windo", "window", "windo", "wind", "win", "wi"};

// One keystroke on a page; its own function so that a profiler can count it alone.
template <class Page>
[[gnu::noinline]] void keystroke(Page &page, const QString &text) {
    page.setQuery(text);
}

// One iteration is one keystroke: typing "window" and taking it back letter by letter, the
// desktop page's table following each (the word is in a quarter of the lyrics and a seventh
// of the titles). The word is typed once before: the first search of a session also makes each
// song's search text.
void BM_SearchKeystrokeOver5000(benchmark::State &state) {
    Library5000 lib;
    DesktopMusicViewState page(&lib.library, &lib.player);
    for (const QString &text : kTyped) page.setQuery(text);
    size_t i = 0;
    for (auto _ : state) {
        keystroke(page, kTyped[qsizetype(i++ % size_t(kTyped.size()))]);
        benchmark::DoNotOptimize(page.rows().count());
    }
    state.counters["rows"] = double(page.rows().count());
}
BENCHMARK(BM_SearchKeystrokeOver5000)->Unit(benchmark::kMillisecond);

// The same keystrokes on the phone page: its song cards follow each.
void BM_PhoneSearchKeystrokeOver5000(benchmark::State &state) {
    Library5000 lib;
    MusicLibraryViewState page(&lib.library, &lib.player);
    page.openSearch();
    for (const QString &text : kTyped) page.setQuery(text);
    size_t i = 0;
    for (auto _ : state) {
        keystroke(page, kTyped[qsizetype(i++ % size_t(kTyped.size()))]);
        benchmark::DoNotOptimize(page.cardRows().count());
    }
    state.counters["cards"] = double(page.cardRows().count());
}
BENCHMARK(BM_PhoneSearchKeystrokeOver5000)->Unit(benchmark::kMillisecond);

// What the page's first paint reads besides its rows: the header and the home's shelves.
void readHeader(const DesktopMusicViewState &page) {
    benchmark::DoNotOptimize(page.title().size() + page.subtitle().size() + page.body().size());
    benchmark::DoNotOptimize(page.canPlay());
    benchmark::DoNotOptimize(page.shelfRows().count());
}

// The library's first table and one keystroke over 50, 500 and 5,000 songs.
void BM_LibraryFirstTable(benchmark::State &state) {
    Library5000 lib(int(state.range(0)));
    for (auto _ : state) {
        DesktopMusicViewState page(&lib.library, &lib.player);
        readHeader(page);
        benchmark::DoNotOptimize(page.rows().count());
    }
    state.counters["songs"] = double(state.range(0));
}
BENCHMARK(BM_LibraryFirstTable)->Arg(50)->Arg(500)->Arg(5000)->UseRealTime()->Unit(benchmark::kMillisecond);

// The home's shelves of a library of 50, 500 and 5,000 songs, as the page asks them; a few songs
// recently played.
void BM_MusicShelves(benchmark::State &state) {
    Library5000 lib(int(state.range(0)));
    lib.library.setRecentlyPlayedPlaylist(MusicPlaylist{MusicLibraryController::RecentlyPlayed, QStringLiteral("Recently played"),
                                                        {"m1", "m20", "m30", "m44"}, {}, 4});
    for (auto _ : state) benchmark::DoNotOptimize(DesktopMusicViewState::homeShelvesOf(lib.library).size());
    state.counters["songs"] = double(state.range(0));
}
BENCHMARK(BM_MusicShelves)->Arg(50)->Arg(500)->Arg(5000)->UseRealTime()->Unit(benchmark::kMillisecond);

// A play counted while the page is open: one song's count changes, so the library's list is new
// and the page builds its shelves and first rows again. Not a page: what a change of the
// library costs.
void BM_LibraryPlayCounted(benchmark::State &state) {
    Library5000 lib(int(state.range(0)));
    DesktopMusicViewState page(&lib.library, &lib.player);
    QList<MusicTrack> songs = lib.library.avatarTracks();
    qint64 plays = 0;
    for (auto _ : state) {
        songs[7].playCount = ++plays;
        lib.library.setAvatarTracks(songs);
        readHeader(page);
        benchmark::DoNotOptimize(page.rows().count());
    }
    state.counters["songs"] = double(state.range(0));
}
BENCHMARK(BM_LibraryPlayCounted)->Arg(50)->Arg(500)->Arg(5000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LibrarySearchKeystroke(benchmark::State &state) {
    Library5000 lib(int(state.range(0)));
    DesktopMusicViewState page(&lib.library, &lib.player);
    for (const QString &text : kTyped) page.setQuery(text);
    size_t i = 0;
    for (auto _ : state) {
        keystroke(page, kTyped[qsizetype(i++ % size_t(kTyped.size()))]);
        benchmark::DoNotOptimize(page.rows().count());
    }
    state.counters["songs"] = double(state.range(0));
}
BENCHMARK(BM_LibrarySearchKeystroke)->Arg(50)->Arg(500)->Arg(5000)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::GrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
