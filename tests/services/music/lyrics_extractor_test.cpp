/*
 * Builds small MP3 byte arrays with hand-made ID3 tags and checks which lyrics LyricsExtractor
 * finds in them and what it remembers. An address is reduced to a stable key, the key names a disk
 * entry, and a file is downloaded when neither memory nor disk has an answer. The fixture uploads
 * through the test cloud's storage or lets the test server reply, then runs the extraction task to
 * its end. Disk entries are also written by hand, to show which are believed and which lead to a
 * new download. Memory outlives a single call, so the fixture clears it around each test.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/cloud/storage/upload_task.h"
#include "platform/json.h"
#include "platform/media/id3_tags.h"
#include "run_task.h"
#include "services/music/lyrics_extractor.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

// Takes the bytes one by one with an explicit count, so zero bytes survive; a plain C string would
// end at the first zero, and the size fields built below usually start with some.
QByteArray extractorBytes(std::initializer_list<char> cs) { return QByteArray(cs.begin(), qsizetype(cs.size())); }

using namespace std::chrono_literals;

// Lets the real writer make the title and USLT frames, drops its ten-byte tag header, appends the
// extra frames and puts a new header in front. The header has to be rebuilt because its size field
// must cover the appended frames too, or a reader would stop before them. An MPEG frame header and
// filler bytes follow, so the tag is not the whole file.
QByteArray mp3With(const QList<platform::media::Id3Frame> &extra, const QString &lyrics = {}) {
    platform::media::Id3TagContent content;
    content.textFrames = {{"TIT2", "Window Rain"}};
    content.lyrics = lyrics;
    QByteArray tag = platform::media::writeId3v24(content);
    // Frames added after the writer's own, in the same 2.4 layout.
    QByteArray frames = tag.mid(10);
    for (const auto &f : extra) {
        // ID3v2.4 stores sizes with seven bits to a byte, the top bit clear. A body of 200 bytes
        // is written as 0, 0, 1, 72, since 1 * 128 + 72 = 200.
        const quint32 n = quint32(f.body.size());
        frames += f.id + extractorBytes({char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)}) +
                  QByteArray(2, '\0') + f.body;
    }
    const quint32 n = quint32(frames.size());
    // The size counts the frames without the ten header bytes, which is why it is taken from the
    // frames after the writer's header was cut off.
    return QByteArray("ID3\x04\0\0", 6) + extractorBytes({char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)}) +
           frames + QByteArray("\xFF\xFB\x40\xC0", 4) + QByteArray(400, '\x55');
}

// The body of a TXXX frame is an encoding byte (3 means UTF-8), the description, a zero byte as
// separator, then the value. Without the separator the description and the value could not be told
// apart.
platform::media::Id3Frame txxx(const QByteArray &description, const QString &value) {
    return {"TXXX", QByteArray(1, '\x03') + description + '\0' + value.toUtf8()};
}

// Nine timed words, one more than a line holds, so the parser must open a second line with "night"
// at 4500 ms.
const QString kWordTimed = QStringLiteral("[00:00.50]Rain [00:01.00]on [00:01.50]the [00:02.00]window [00:02.50]all "
                                          "[00:03.00]day [00:03.50]long [00:04.00]and [00:04.50]night");

class LyricsExtractorTest : public test::SignedInCloudTest {
protected:
    // The cache is static and shared by the whole process, so it is emptied before and after a
    // test; otherwise lyrics from one test could answer in the next. This clears memory but leaves
    // disk entries in place.
    LyricsExtractorTest() { LyricsExtractor::clearCache(); }
    ~LyricsExtractorTest() override { LyricsExtractor::clearCache(); }
    platform::cloud::CloudStorage &storage() { return project.storage(); }
    // Waits for the upload to finish before asking for the download address, as the address can be
    // given only for an object that exists.
    QString put(const QString &path, const QByteArray &bytes) {
        auto upload = storage().ref(path).putData(bytes, platform::cloud::SettableMetadata{QStringLiteral("audio/mpeg"), std::nullopt, {}});
        test::runTask(upload->result());
        return test::runTask(storage().ref(path).getDownloadURL());
    }
    void drop(const QString &path) { test::runTask(storage().ref(path).deleteObject()); }
    static LyricsDataPtr extract(const QString &url) { return test::runTask(LyricsExtractor::extractLyrics(url)); }
    static QString diskFile(const QString &key) { return LyricsExtractor::lyricsCacheDir() + u'/' + LyricsExtractor::lyricsFileNameForKey(key); }
    // Returns void because a fatal gtest assertion needs it. A failed open leaves this helper but
    // not the calling test. The file is closed when f goes out of scope, so the content is on disk
    // before the extractor reads it.
    static void writeDisk(const QString &key, const QByteArray &content) {
        QFile f(diskFile(key));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
};

TEST_F(LyricsExtractorTest, EveryFormOfOneSongSharesOneKeyAndOneDownload) {
    const QString path = QStringLiteral("music/u1/song one.mp3");
    const QString first = put(path, mp3With({}, kWordTimed));
    const QString second = test::runTask(storage().ref(path).getDownloadURL());
    ASSERT_NE(first, QString());
    const QString forms[] = {path, "gs://" + storage().bucket() + "/" + path, first, second, storage().publicUrlFor(path)};
    for (const QString &form : forms) EXPECT_EQ(LyricsExtractor::stableStoragePathFromUrlOrPath(form), path) << form.toStdString();
    // The slashes and the space become underscores, so the key is one flat file name, and the
    // suffix is added after the song's own extension.
    EXPECT_EQ(LyricsExtractor::lyricsFileNameForKey(path), "music_u1_song_one.mp3.lrcjson");

    const LyricsDataPtr lyrics = extract(first);
    ASSERT_TRUE(lyrics->hasLyrics());
    ASSERT_EQ(lyrics->lines.size(), 2) << "word-timed LRC: eight words to a line";
    EXPECT_EQ(lyrics->lines[0].words.size(), 8);
    EXPECT_EQ(lyrics->lines[0].text, "Rain on the window all day long and");
    EXPECT_EQ(lyrics->allWords.size(), 9);

    // With the object gone, only the caches can answer.
    drop(path);
    for (const QString &form : forms) EXPECT_TRUE(extract(form)->hasLyrics()) << form.toStdString();
    LyricsExtractor::clearCache();
    // Asks with the second address although the entry was made through the first, so the disk name
    // must come from the path and not from the address as given.
    const LyricsDataPtr fromDisk = extract(second);
    ASSERT_TRUE(fromDisk->hasLyrics()) << "after clearCache the disk entry answers";
    ASSERT_EQ(fromDisk->lines.size(), lyrics->lines.size());
    EXPECT_EQ(fromDisk->lines[1].text, lyrics->lines[1].text);
    // The second line starts with the ninth word, so its time is that word's 4.5 s; this shows the
    // times survive being written and read back.
    EXPECT_EQ(fromDisk->lines[1].timestamp, 4500ms);
    EXPECT_EQ(fromDisk->lines[0].words, lyrics->lines[0].words);
    EXPECT_EQ(fromDisk->allWords, lyrics->allWords);
}

TEST_F(LyricsExtractorTest, OtherAddressesAreTheirOwnKeys) {
    struct Case { QString address, fileName; };
    for (const Case &c : {Case{"/home/ann/My Song?.mp3", "_home_ann_My_Song_.mp3.lrcjson"},
                          Case{"https://cdn.example.org/a b:c.mp3", "https___cdn.example.org_a_b_c.mp3.lrcjson"},
                          Case{"not a url", "not_a_url.lrcjson"}}) {
        EXPECT_EQ(LyricsExtractor::stableStoragePathFromUrlOrPath(c.address), c.address);
        EXPECT_EQ(LyricsExtractor::lyricsFileNameForKey(c.address), c.fileName);
    }
}

TEST_F(LyricsExtractorTest, TheFramesAreTriedInOrder) {
    struct Case { const char *why; QByteArray bytes; QString firstLine; };
    // A case with an empty firstLine expects the shared empty value. In the third case "LYRICS"
    // stands after "UnsyncedLyrics" in the tag and still wins, so the order of the names decides
    // and not the order of the frames. A TXXX frame described as "USLT" is not a USLT frame and
    // gives nothing.
    const Case cases[] = {
        {"USLT wins over TXXX", mp3With({txxx("lyrics", "From txxx")}, "From uslt"), "From uslt"},
        {"TXXX UnsyncedLyrics", mp3With({txxx("UnsyncedLyrics", "Unsynced one\nUnsynced two")}), "Unsynced one"},
        {"the described names in their order", mp3With({txxx("UnsyncedLyrics", "Late"), txxx("LYRICS", "Upper")}), "Upper"},
        {"other descriptions do not count", mp3With({txxx("USLT", "Not lyrics")}), ""},
        {"no tag", QByteArray(500, '\x55'), ""},
        {"blank lyrics", mp3With({}, "   \n "), ""},
    };
    for (const Case &c : cases) {
        const LyricsDataPtr found = LyricsExtractor::extractLyricsFromBytes(c.bytes);
        if (c.firstLine.isEmpty()) {
            EXPECT_EQ(found, LyricsData::empty()) << c.why;
        } else {
            ASSERT_TRUE(found->hasLyrics()) << c.why;
            EXPECT_EQ(found->lines[0].text, c.firstLine) << c.why;
        }
    }
    const LyricsDataPtr plain = LyricsExtractor::extractLyricsFromBytes(mp3With({}, "One\nTwo\nThree"));
    ASSERT_EQ(plain->lines.size(), 3);
    // The third line has index 2, and 2 * 3 s = 6 s.
    EXPECT_EQ(plain->lines[2].timestamp, 6s) << "plain text: a line every 3 s";
}

TEST_F(LyricsExtractorTest, TheDiskEntryDecidesWhetherToDownload) {
    // The empty marker answers without the network: the address leads nowhere.
    const QString nowhere = QStringLiteral("music/u1/none.mp3");
    writeDisk(nowhere, R"({"empty":true})");
    EXPECT_EQ(extract(nowhere), LyricsData::empty());

    // An entry without timed words is deleted and the file read again.
    const QString path = QStringLiteral("music/u1/plain.mp3");
    put(path, mp3With({}, kWordTimed));
    // The entry parses and has a line, but both word lists are empty, which is enough for it to be
    // dropped. Eight words in the first line afterwards can come only from the uploaded file, not
    // from "Old".
    writeDisk(path, R"({"title":null,"artist":null,"album":null,"lines":[{"t":0,"l":"Old","words":[]}],"allWords":[]})");
    const LyricsDataPtr fresh = extract(path);
    ASSERT_TRUE(fresh->hasLyrics());
    EXPECT_EQ(fresh->lines[0].words.size(), 8) << "downloaded again";

    // An unreadable entry is passed over and then replaced by the download.
    const QString broken = QStringLiteral("music/u1/broken.mp3");
    put(broken, mp3With({}, kWordTimed));
    // The time is text where a number is expected, so reading the entry fails even though it is
    // valid JSON.
    writeDisk(broken, R"({"allWords":[{"t":"soon","w":"x"}]})");
    ASSERT_TRUE(extract(broken)->hasLyrics());
    QFile f(diskFile(broken));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const Json entry = parseJson(f.readAll());
    EXPECT_EQ(entry["allWords"].size(), 9u);
    // Times are stored as whole milliseconds.
    EXPECT_EQ(entry["lines"][1]["t"], 4500);
    std::vector<std::string> keys;
    for (const auto &[k, v] : entry.items()) keys.push_back(k);
    // The names are compared in sequence, so this pins the order in the file too, which is not
    // alphabetical.
    EXPECT_EQ(keys, (std::vector<std::string>{"title", "artist", "album", "lines", "allWords"}));
}

TEST_F(LyricsExtractorTest, OnlyACompletedDownloadIsRemembered) {
    server.on("GET", "/gone.mp3").reply(404, "{}");
    // A successful reply whose 300 bytes hold no tag: the download is complete and the answer, no
    // lyrics, is final. The 404 above says nothing about the song, so it must not be kept.
    server.on("GET", "/bare.mp3").reply(test::FakeReply::text(200, QByteArray(300, 'x'), "audio/mpeg"));
    const QString gone = server.url("/gone.mp3").toString();
    EXPECT_EQ(extract(gone), LyricsData::empty());
    EXPECT_FALSE(QFile::exists(diskFile(gone))) << "a 404 leaves no file";
    EXPECT_EQ(extract(gone), LyricsData::empty());
    EXPECT_EQ(server.requestsTo("GET", "/gone.mp3").size(), 2) << "and no memory entry: tried again";

    const QString bare = server.url("/bare.mp3").toString();
    EXPECT_EQ(extract(bare), LyricsData::empty());
    EXPECT_EQ(extract(bare), LyricsData::empty());
    EXPECT_EQ(server.requestsTo("GET", "/bare.mp3").size(), 1) << "a file without lyrics is downloaded once";
    QFile f(diskFile(bare));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // What was stored is the same marker that the disk test writes by hand, so a song without
    // lyrics is not fetched again while it stands.
    EXPECT_EQ(parseJson(f.readAll()), Json::parse(R"({"empty":true})"));
}

} // namespace
} // namespace qh
