/*
 * Tests the teleprompter's script store, which keeps its scripts as one JSON text in a key-value
 * box and its takes as files in a folder. Reading works on two levels: small flaws are repaired or
 * cost one record, while certain values of the wrong kind empty the whole store. Saving, starring
 * and deleting takes write back to the box and decide the order of the list. A last test covers
 * the listening flag of TeleprompterAsr.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "message_capture.h"
#include "platform/prefs/key_value_store.h"
#include "run_task.h"
#include "services/recordings/teleprompter_store.h"
#include "services/storage/local_media_store.h"
#include "temp_home.h"

using namespace qh;
using namespace qh::test;

namespace {

class TeleprompterStoreTest : public ::testing::Test {
protected:
    // Has to stand before store, which is given its address: members are built in this order and
    // destroyed in reverse.
    platform::prefs::KeyValueStore box{QStringLiteral(":memory:"), QStringLiteral("[test]")};
    TeleprompterStore store{&box};
    // The store already exists when a test calls this and still sees the text, since it reads the
    // box on use and not when it is built.
    void put(const char *json) { box.setString(TeleprompterStore::BoxKey, QString::fromUtf8(json)); }
};

TEST_F(TeleprompterStoreTest, ReadsLenientlyDropsBrokenRecordsAndClampsSettings) {
    put(R"([
      {"title":"no id"},
      {"id":"","title":"empty id"},
      {"id":"s1","title":42,"updatedAt":"2026-01-02T10:00:00.000","createdAt":"yesterday",
       "settings":{"wpm":500,"fontSize":8,"opacity":1,"mirrored":"true","voiceFollow":"no",
                   "box":{"l":0.9,"t":0.5,"w":0.5,"h":0.6}},
       "takes":[{"id":"t1","filePath":"/elsewhere/t1.mp4","durationMs":1500.7},
                {"id":"t2"},
                {"id":"t3","filePath":""},
                {"id":"","filePath":"t4.mp4","hasAudio":"false","favourite":true},
                "not a take"],
       "shotId":"shot-9"},
      {"id":"s2","updatedAt":"2026-03-01T10:00:00.000","settings":{"wpm":"fast","box":{"w":0.1,"h":0.05}}}
    ])");
    const QList<TeleprompterScript> &all = store.all();
    // The record without an id and the one with an empty id are dropped; the other two stay
    // despite their flaws.
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].id, "s2") << "most recently updated first";
    EXPECT_EQ(all[0].title, "Untitled script");
    // A speed that is no number falls back to 130, while a number out of range is moved to the
    // nearest limit, as 500 becomes 260 in s1.
    EXPECT_EQ(all[0].settings.wpm, 130);
    // Left and top are absent and get their defaults; the width 0.1 and height 0.05 are raised to
    // the smallest allowed, 0.35 and 0.12.
    EXPECT_EQ(all[0].settings.box, (PrompterBox{0.04, 0.0, 0.35, 0.12}));

    const TeleprompterScript &s1 = all[1];
    EXPECT_EQ(s1.title, "42");
    EXPECT_TRUE(s1.createdAt.isValid()) << "an unreadable time reads as the time of reading";
    EXPECT_EQ(s1.settings.wpm, 260);
    EXPECT_EQ(s1.settings.fontSize, 16);
    EXPECT_EQ(s1.settings.opacity, 0.95);
    // Texts do not count as booleans: "true" does not switch mirroring on, and "no" does not
    // switch voiceFollow off.
    EXPECT_FALSE(s1.settings.mirrored);
    EXPECT_TRUE(s1.settings.voiceFollow);
    // The size is kept and the position gives way so that the box stays within 1: left becomes 1 -
    // 0.5 = 0.5 and top 1 - 0.6 = 0.4.
    EXPECT_EQ(s1.settings.box, (PrompterBox{0.5, 0.4, 0.5, 0.6}));
    // Of five entries, the two without a usable filePath and the plain text are dropped. A take
    // needs a path but, unlike a script, not an id.
    ASSERT_EQ(s1.takes.size(), 2);
    // The fraction is cut off, not rounded to 1501.
    EXPECT_EQ(s1.takes[0].durationMs, 1500);
    EXPECT_EQ(s1.takes[0].sizeBytes, 0);
    EXPECT_TRUE(s1.takes[0].hasAudio);
    EXPECT_EQ(s1.takes[1].id, "") << "an empty take id is kept";
    EXPECT_TRUE(s1.takes[1].hasAudio) << "only the boolean false clears it";
    EXPECT_TRUE(s1.takes[1].favourite);
    EXPECT_EQ(s1.shotId, "shot-9");

    // Written back: as stored, a take without a star says so, and no sentToShot unless sent.
    const Json take = s1.takes[0].toJson();
    EXPECT_EQ(take["filePath"], "/elsewhere/t1.mp4");
    EXPECT_EQ(take["favourite"], false);
    EXPECT_FALSE(take.contains("sentToShot"));
    EXPECT_EQ(s1.toJson()["shotId"], "shot-9");
    EXPECT_FALSE(s1.toJson().contains("boardId"));
}

TEST_F(TeleprompterStoreTest, AWronglyKindedValueEmptiesTheWholeStoreForTheRun) {
    // These differ from the flaws repaired above: a duration given as text, or settings, box or
    // takes of the wrong JSON kind, cost every script and not just the one at fault.
    const struct {
        const char *json;
        bool logged;
    } cases[] = {
        {"", false},
        {R"({"id":"s1"})", true},
        {R"([{"id":"s1","takes":[{"id":"t","filePath":"a.mp4","durationMs":"12"}]}])", true},
        {R"([{"id":"s1","settings":[1]}])", true},
        {R"([{"id":"s1","settings":{"box":"wide"}}])", true},
        {R"([{"id":"s1","takes":{}}])", true},
        {"not json", true},
    };
    for (const auto &c : cases) {
        // A new box and store for each case, so that nothing read in an earlier round can answer
        // for this one.
        platform::prefs::KeyValueStore fresh(QStringLiteral(":memory:"), QStringLiteral("[test]"));
        fresh.setString(TeleprompterStore::BoxKey, QString::fromUtf8(c.json));
        TeleprompterStore s(&fresh);
        // Capturing starts after the store is built and before all(), because that call does the
        // reading and logs the failure.
        MessageCapture log;
        EXPECT_TRUE(s.all().isEmpty()) << c.json;
        const bool said = std::any_of(log.messages.begin(), log.messages.end(),
                                      [](const auto &m) { return m.text.startsWith("[teleprompter] store read failed: "); });
        EXPECT_EQ(said, c.logged) << c.json;
    }
}

TEST_F(TeleprompterStoreTest, SavesStarsAndDeletesOnlyWhatLiesInTheTakesFolder) {
    // Comes before takesDir is asked for, so that the folder lies in a temporary home.
    TempHome home;
    const QString dir = runTask(TeleprompterStore::takesDir());
    QDir().mkpath(dir + "/thumbs");
    const auto touch = [](const QString &p) {
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    };
    touch(dir + "/t1.mp4");
    touch(dir + "/thumbs/t1.jpg");
    const QString outside = home.path() + "/keep.mp4";
    touch(outside);
    // Neither path points into this takes folder as written: t1 names another install's folder and
    // t2 climbs out of it.
    put(R"([{"id":"s1","updatedAt":"2026-01-01T00:00:00.000","takes":[
              {"id":"t1","filePath":"/some/other/install/t1.mp4"},
              {"id":"t2","filePath":"../keep.mp4"}]},
            {"id":"s0","updatedAt":"2025-01-01T00:00:00.000"}])");
    ASSERT_EQ(store.all().front().id, "s1");

    // A known script saved moves first; a new one goes first.
    store.save(*store.byId("s0"));
    EXPECT_EQ(store.all().front().id, "s0");
    TeleprompterScript fresh;
    fresh.id = "s9";
    store.save(fresh);
    EXPECT_EQ(store.all().front().id, "s9");

    store.setTakeFavourite("s1", "t2", true);
    // Starring a take counts as a change to its script and brings that script to the front.
    EXPECT_EQ(store.all().front().id, "s1");
    // Saves within one millisecond still put the saved script first.
    for (const char *id : {"s0", "s9", "s0", "s1", "s9", "s1"}) {
        store.save(*store.byId(id));
        // The clock alone cannot order saves this close together, since two of them may fall into
        // the same millisecond.
        EXPECT_EQ(store.all().front().id, id);
    }
    store.setTakeFavourite("s1", "t2", true);
    EXPECT_EQ(store.all().front().id, "s1");
    EXPECT_TRUE(store.byId("s1")->takes[1].favourite);
    // The box holds the change: a second store on it reads it back.
    EXPECT_TRUE(TeleprompterStore(&box).byId("s1")->takes[1].favourite);

    // The take stored under another folder's path is found here by its name and deleted, with its poster.
    EXPECT_EQ(TeleprompterStore::resolveTakePath("/some/other/install/t1.mp4"), dir + "/t1.mp4");
    runTask(store.deleteTake("s1", "t1"));
    EXPECT_EQ(store.byId("s1")->takes.size(), 1);
    EXPECT_FALSE(QFile::exists(dir + "/t1.mp4"));
    EXPECT_FALSE(QFile::exists(dir + "/thumbs/t1.jpg"));
    // A stored path that climbs out resolves by its name inside the folder: the file outside stays.
    runTask(store.deleteTake("s1", "t2"));
    // The take's record goes even though its name matches no file in the folder, so a missing file
    // does not block a deletion.
    EXPECT_TRUE(store.byId("s1")->takes.isEmpty());
    EXPECT_TRUE(QFile::exists(outside));
    // An unknown script changes nothing; a poster name that could climb is refused.
    runTask(store.deleteTake("nope", "t1"));
    EXPECT_EQ(TeleprompterStore::posterPath("../x"), "");
}

} // namespace

// The sound-level hook notes when speech was heard, and only while it listens.
TEST(TeleprompterAsrTest, ALevelIsNotedOnlyWhileListening) {
    TeleprompterAsr asr;
    // Loud, but the flag is still off, so the time must stay at 0.
    asr._onLevel(0.8);
    EXPECT_EQ(asr.lastLevelAtMs, 0);
    asr.listening = true;
    // The exact moment cannot be predicted, so a reading before and one after enclose it.
    const std::int64_t before = TeleprompterAsr::_nowMs();
    // Far quieter than the level ignored above, yet it is noted: the flag made the difference, not
    // the loudness.
    asr._onLevel(0.1);
    EXPECT_GE(asr.lastLevelAtMs, before);
    EXPECT_LE(asr.lastLevelAtMs, TeleprompterAsr::_nowMs());
}
