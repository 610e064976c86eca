/*
 * Checks the on-disk song cache at two levels: directly, through its file naming, lookup and size
 * sweep, and through a player with the cache switched on that plays from a fake server. The files
 * in the cache directory are what the two levels share, and the sweep picks among them by size and
 * modification time. In the player tests a first play streams the address while a copy is written
 * behind it, so a test waits until no copy is running before it looks at the files.
 */
#include <gtest/gtest.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include "clock_support.h"
#include "fake_server.h"
#include "run_task.h"
#include "scripted_audio_engine.h"
#include "services/music/audio_disk_cache.h"
#include "services/music/background_music_service.h"

namespace qh {
namespace {

using namespace std::chrono_literals;
constexpr qint64 MiB = 1024 * 1024;

// A sparse file of the given size, last played `age` ago.
void cached(const QString &name, qint64 size, std::chrono::hours age) {
    // A failed ASSERT returns from this helper only; the calling test goes on.
    QFile f(AudioDiskCache::cacheDir() + u'/' + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(size));
    // The modification time stands for the last play: 5h sets it 18,000 s back. It comes after
    // resize, which would renew it.
    f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600 * age.count()), QFileDevice::FileModificationTime);
}
QStringList cacheFiles() { return QDir(AudioDiskCache::cacheDir()).entryList(QDir::Files, QDir::Name); }

TEST(AudioDiskCache, AFileIsNamedByTheKeysDigest) {
    EXPECT_EQ(AudioDiskCache::fileName("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d.audio");
    // The query counts too, so two tokens for one path give two files.
    EXPECT_NE(AudioDiskCache::fileName("https://s.test/a.mp3?token=1"), AudioDiskCache::fileName("https://s.test/a.mp3?token=2"));
}

TEST(AudioDiskCache, TheSweepDropsTheLongestUnplayedFilesDownToTheCap) {
    cached("a.audio", 200 * MiB, 5h);
    cached("b.audio", 190 * MiB, 4h);
    test::runTask(AudioDiskCache::sweep());
    EXPECT_EQ(cacheFiles().size(), 2) << "390 MiB stays";

    cached("c.audio", 60 * MiB, 3h);
    cached("d.audio", 10 * MiB, 1h);
    // a is played again (a hit starts no sweep): it is now the newest.
    ASSERT_TRUE(QFile::rename(AudioDiskCache::cacheDir() + "/a.audio", AudioDiskCache::cacheDir() + u'/' + AudioDiskCache::fileName("a")));
    // The lookup itself has to renew the file's time. Otherwise a, at 5 h, would still be the
    // oldest and go first, leaving b, c and d.
    EXPECT_TRUE(AudioDiskCache::sourceFor("https://s.test/a.mp3", "a").isLocalFile());
    EXPECT_EQ(cacheFiles().size(), 4);
    test::runTask(AudioDiskCache::sweep());
    // 460 MiB: b (190) goes first and leaves 270.
    EXPECT_EQ(cacheFiles(), (QStringList{AudioDiskCache::fileName("a"), "c.audio", "d.audio"}));
}

class CachedPlayer : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    test::FakeServer server;
    // The player owns the engine; this pointer is only for scripting and inspecting it while the
    // player lives.
    test::ScriptedAudioEngine *engine = new test::ScriptedAudioEngine;
    BackgroundMusicService player{std::unique_ptr<AudioEngine>(engine)};
    CachedPlayer() { player.setDiskCache(true); }
    void run(QCoro::Task<> task) { test::runWithClock(clock.clock, std::move(task), 10ms); }
    MusicTrack song(const QString &name) {
        MusicTrack t;
        t.name = t.path = name;
        t.url = server.url("/" + name + ".mp3").toString();
        return t;
    }
};

TEST_F(CachedPlayer, ASongHeardBeforePlaysFromItsFile) {
    // The explicit length of 10 keeps the zero bytes, where a plain C string would end.
    const QByteArray audio = QByteArray("ID3\x04\0\0\0\0\0\0", 10) + QByteArray(5000, 'a');
    server.on("GET", "/a.mp3").reply(test::FakeReply::text(200, audio, "audio/mpeg"));
    const MusicTrack a = song("a");
    run(player.playTrack(a));
    EXPECT_EQ(engine->sources.last().toString(), a.url) << "the first time it streams";
    // The copy can outlast playTrack, so reading the file sooner could find it missing or short.
    ASSERT_TRUE(test::waitUntil([] { return !AudioDiskCache::copyingAny(); }));
    const QString file = AudioDiskCache::cacheDir() + u'/' + AudioDiskCache::fileName(a.url);
    QFile copy(file);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), audio);

    run(player.stopAndClear());
    run(player.playTrack(a));
    EXPECT_EQ(engine->sources.last(), QUrl::fromLocalFile(file));
    // One request over both plays: the second neither streams nor copies again.
    EXPECT_EQ(server.requestsTo("GET", "/a.mp3").size(), 1);

    // A cache file the player cannot open: the retry streams the URL.
    run(player.stopAndClear());
    engine->failing << QUrl::fromLocalFile(file).toString();
    run(player.playTrack(a));
    // The known address starts at once and fails; the load behind it retries on the stream.
    run([]() -> QCoro::Task<> { co_await platform::sleep(std::chrono::milliseconds(500)); }());
    EXPECT_EQ(engine->sources.last().toString(), a.url);
    EXPECT_FALSE(player.isLoading());
    EXPECT_TRUE(engine->playing());
}

TEST_F(CachedPlayer, ABrokenDownloadLeavesNoCacheFile) {
    server.on("GET", "/b.mp3").reply(test::FakeReply::dropConnection());
    const MusicTrack b = song("b");
    run(player.playTrack(b));
    ASSERT_TRUE(test::waitUntil([] { return !AudioDiskCache::copyingAny(); }));
    // A partial file left here would be taken for the whole song at the next play.
    EXPECT_FALSE(QFile::exists(AudioDiskCache::cacheDir() + u'/' + AudioDiskCache::fileName(b.url)));
    run(player.stopAndClear());
    run(player.playTrack(b));
    EXPECT_EQ(engine->sources.last().toString(), b.url);
}

} // namespace
} // namespace qh
