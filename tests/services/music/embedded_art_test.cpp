/*
 * Builds small ID3v2 tags byte by byte and checks how MusicService finds the picture in them,
 * first on bytes in memory and then over HTTP. The helpers nest: a picture goes into apic, that
 * into frame, frames into tag, and withAudio puts filler after it. The fixture serves such files
 * from a fake server that records its requests, so the tests can assert how much was asked for as
 * well as what came back. MusicService is one shared instance, so the fixture clears its memory
 * after a test; art already written to disk outlives that.
 */
#include <gtest/gtest.h>
#include <QFile>
#include "fake_server.h"
#include "run_task.h"
#include "services/music/lyrics_extractor.h"
#include "services/music/music_service.h"

namespace qh {
namespace {

// The length comes from the list, so zero bytes are kept; a plain C string would end at the first
// one.
QByteArray artBytes(std::initializer_list<char> cs) { return QByteArray(cs.begin(), qsizetype(cs.size())); }

QByteArray be32(quint32 v) { return artBytes({char(v >> 24), char(v >> 16), char(v >> 8), char(v)}); }
// Seven bits go into each byte and the top bit stays clear: 300 becomes 00 00 02 2C (2 * 128 +
// 44), where be32 gives 00 00 01 2C. Values must stay below 2^28, since higher bits are dropped.
QByteArray syncsafe(quint32 v) { return artBytes({char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)}); }

// The size includes the four signature bytes, so it must be at least 4 for the result to have that
// length.
QByteArray jpeg(int size) { return QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(size - 4, 'j'); }
// An APIC body: ISO-8859-1, image/jpeg, front cover, description "c".
QByteArray apic(const QByteArray &picture) { return QByteArray(1, '\0') + "image/jpeg" + '\0' + '\x03' + "c" + '\0' + picture; }

// The size in the ten-byte header counts frames and padding but not the header itself, and it is
// syncsafe whatever the major version. The two zeros after the version are the revision and the
// flags.
QByteArray tag(int major, const QByteArray &frames, int padding = 0) {
    const QByteArray body = frames + QByteArray(padding, '\0');
    return QByteArray("ID3") + char(major) + '\0' + '\0' + syncsafe(body.size()) + body;
}
QByteArray frame(int major, const QByteArray &id, const QByteArray &body) {
    // Version 2.2 has three-letter ids, a plain three-byte size and no flag bytes, so its frame
    // header takes 6 bytes against 10 in the later versions.
    if (major == 2) return id + artBytes({char(body.size() >> 16), char(body.size() >> 8), char(body.size())}) + body;
    return id + (major == 4 ? syncsafe(body.size()) : be32(body.size())) + QByteArray(2, '\0') + body;
}
// The filler holds neither 0xFF nor "ID3", so nothing behind the tag can pass for a JPEG signature
// or a second tag.
QByteArray withAudio(const QByteArray &tagBytes, int audio = 2000) { return tagBytes + QByteArray(audio, '\x55'); }

TEST(EmbeddedArt, TheFrameWalkFindsThePictureInEveryVersion) {
    const QByteArray picture = jpeg(300); // its frame size 318 differs as syncsafe (02 3E) and plain (01 3E)
    const QByteArray title = QByteArray(1, '\0') + "Rain";
    struct Case { const char *why; QByteArray bytes; };
    // A title frame stands before the picture in each case, so the walk must read that frame's
    // size and step over it. The 2.2 frame names its format with three bare letters instead of a
    // zero-terminated MIME type.
    const Case found[] = {
        {"2.3", withAudio(tag(3, frame(3, "TIT2", title) + frame(3, "APIC", apic(picture)), 64))},
        {"2.4, syncsafe sizes", withAudio(tag(4, frame(4, "TIT2", title) + frame(4, "APIC", apic(picture))))},
        {"2.2 PIC", withAudio(tag(2, frame(2, "TT2", title) + frame(2, "PIC", QByteArray(1, '\0') + "JPG" + '\x03' + "c" + '\0' + picture)))},
    };
    for (const Case &c : found) EXPECT_EQ(MusicService::extractID3v2Picture(c.bytes), picture) << c.why;

    const QByteArray whole = withAudio(tag(3, frame(3, "APIC", apic(picture))));
    // The cut at 200 bytes falls inside the 300-byte picture, which must not be returned in part.
    // In the second case zeros stand where a frame id is expected, and that ends the walk although
    // a whole picture frame follows.
    const Case none[] = {
        {"the tag is cut short", whole.left(200)},
        {"padding before the picture", withAudio(tag(3, QByteArray(20, '\0') + frame(3, "APIC", apic(picture))))},
        {"no tag", QByteArray(500, '\x55')},
    };
    for (const Case &c : none) EXPECT_FALSE(MusicService::extractID3v2Picture(c.bytes)) << c.why;
}

TEST(EmbeddedArt, ATagTheFrameWalkCannotReadFallsBackToTheTagReader) {
    const QByteArray picture = jpeg(300);
    // 2.4 with an extended header (flag 0x40): its syncsafe size 6, one flag byte, no flags.
    QByteArray extended = tag(4, syncsafe(6) + artBytes({'\x01', '\0'}) + frame(4, "APIC", apic(picture)));
    // Byte 5 is the flags byte: "ID3" fills 0 to 2, then come version and revision. Without the
    // flag, the six extra bytes would be taken for the start of a frame.
    extended[5] = '\x40';
    const QByteArray bytes = withAudio(extended);
    EXPECT_FALSE(MusicService::extractID3v2Picture(bytes));
    EXPECT_EQ(MusicService::parseTagFromBytes(bytes), picture);
    // Neither reader finds a picture where there is none.
    EXPECT_FALSE(MusicService::parseTagFromBytes(withAudio(tag(3, frame(3, "TIT2", QByteArray(1, '\0') + "Rain")))));
}

TEST(EmbeddedArt, ThePictureFrameIsReadByItsEncoding) {
    // UTF-16: only pairs aligned on the description's start end it, so "A" U+0100 (41 00 00 01) does not.
    const QByteArray utf16 = QByteArray(1, '\x01') + "image/png" + '\0' + '\x03' + QByteArray("\x41\x00\x00\x01\x00\x00", 6) +
                             QByteArray("\x89PNG\r\n", 6) + QByteArray(20, 'p');
    // The description is 41 00, 00 01, 00 00. The zeros at offsets 1 and 2 straddle two
    // characters; stopping there would leave 01 00 00 in front of the picture.
    EXPECT_EQ(MusicService::parseAPICFrame(utf16, false), QByteArray("\x89PNG\r\n", 6) + QByteArray(20, 'p'));
    // An encoding byte past UTF-8: no description at all.
    const QByteArray odd = QByteArray(1, '\x09') + "image/jpeg" + '\0' + '\x03' + jpeg(10);
    // The picture starts right after the type byte, with no search for a terminator. Its JPEG
    // signature is enough for 10 bytes to be accepted.
    EXPECT_EQ(MusicService::parseAPICFrame(odd, false), jpeg(10));

    // Other formats count only when they are big enough to be a picture.
    const auto other = [](int size) { return QByteArray(1, '\0') + "image/webp" + '\0' + '\x03' + '\0' + QByteArray(size, 'w'); };
    // A run of 'w' has no known signature, so size alone decides here.
    EXPECT_FALSE(MusicService::parseAPICFrame(other(600), false));
    EXPECT_EQ(MusicService::parseAPICFrame(other(1500), false)->size(), 1500);
    EXPECT_FALSE(MusicService::parseAPICFrame(QByteArray(1, '\0') + "image/jpeg", false)) << "no picture type";
    // The explicit length keeps the leading zero. After the encoding byte there are just two of
    // the three format letters, and no picture type.
    EXPECT_FALSE(MusicService::parseAPICFrame(QByteArray("\0JP", 3), true)) << "a 2.2 frame too short";
    EXPECT_FALSE(MusicService::parseAPICFrame({}, false));
}

// A file server that honours Range the way the storage's does, and can be told not to.
class ArtDownloads : public ::testing::Test {
protected:
    test::FakeServer server;
    // Read when a request arrives, so a test can set it before or after calling serve.
    bool ignoreRange = false;
    void serve(const QString &path, const QByteArray &file) {
        server.on("GET", path).handle([this, file](const test::RecordedRequest &r) {
            const QByteArray range = r.header("Range");
            if (ignoreRange || !range.startsWith("bytes=0-")) return test::FakeReply::text(200, file, "audio/mpeg");
            // The last position is inclusive, hence the + 1: "bytes=0-524287" asks for 524288
            // bytes. For a shorter file, left() returns all of it, still as a 206 whose
            // Content-Range gives the real end.
            const qint64 last = range.mid(8).toLongLong();
            const QByteArray part = file.left(last + 1);
            return test::FakeReply::text(206, part, "audio/mpeg")
                .header("Content-Range", "bytes 0-" + QByteArray::number(part.size() - 1) + "/" + QByteArray::number(file.size()));
        });
    }
    // A request without a Range header appears as an empty string, which is how a whole-file
    // download is recognised.
    QStringList ranges(const QString &path) const {
        QStringList out;
        for (const auto &r : server.requestsTo("GET", path)) out << QString::fromLatin1(r.header("Range"));
        return out;
    }
    static std::optional<QByteArray> fetch(const QString &url) { return test::runTask(MusicService::fetchEmbeddedArtLazy(url)); }
    ~ArtDownloads() override { MusicService::instance().clearCache(); }
};

TEST_F(ArtDownloads, AskForAsLittleOfTheFileAsHoldsTheTag) {
    // The sizes straddle the two steps of 524288 and 1048576 bytes: 2000 fits the first, 716800
    // needs the second, and 1228800 exceeds both.
    const QByteArray small = jpeg(2000), mid = jpeg(700 * 1024), big = jpeg(1200 * 1024);
    serve("/small.mp3", withAudio(tag(3, frame(3, "APIC", apic(small)))));
    serve("/mid.mp3", withAudio(tag(3, frame(3, "APIC", apic(mid)))));
    serve("/big.mp3", withAudio(tag(4, frame(4, "APIC", apic(big)))));
    serve("/bare.mp3", withAudio(tag(3, frame(3, "TIT2", QByteArray(1, '\0') + "x"))));

    EXPECT_EQ(fetch(server.url("/small.mp3").toString()), small);
    EXPECT_EQ(ranges("/small.mp3"), (QStringList{"bytes=0-524287"}));
    EXPECT_EQ(fetch(server.url("/mid.mp3").toString()), mid);
    EXPECT_EQ(ranges("/mid.mp3"), (QStringList{"bytes=0-524287", "bytes=0-1048575"}));
    EXPECT_EQ(fetch(server.url("/big.mp3").toString()), big);
    EXPECT_EQ(ranges("/big.mp3"), (QStringList{"bytes=0-524287", "bytes=0-1048575", ""})) << "the whole file last";

    const QString bare = server.url("/bare.mp3").toString();
    EXPECT_FALSE(fetch(bare));
    // The file is far smaller than the first range, yet a partial answer without a picture still
    // leads through all three requests.
    EXPECT_EQ(server.requestsTo("GET", "/bare.mp3").size(), 3);
    EXPECT_FALSE(fetch(bare));
    EXPECT_EQ(server.requestsTo("GET", "/bare.mp3").size(), 6) << "no picture is not remembered";
}

TEST_F(ArtDownloads, AServerIgnoringTheRangeIsAskedOnce) {
    ignoreRange = true;
    serve("/whole.mp3", withAudio(tag(3, frame(3, "TIT2", QByteArray(1, '\0') + "x"))));
    EXPECT_FALSE(fetch(server.url("/whole.mp3").toString()));
    // A 200 answer already carries the whole file, so a wider request could bring nothing new.
    EXPECT_EQ(server.requestsTo("GET", "/whole.mp3").size(), 1);
}

TEST_F(ArtDownloads, OneDownloadServesEveryoneAndTheDiskRemembers) {
    const QByteArray picture = jpeg(5000);
    serve("/song.mp3", withAudio(tag(3, frame(3, "APIC", apic(picture)))));
    const QString url = server.url("/song.mp3").toString();
    EXPECT_FALSE(test::runTask(MusicService::getEmbeddedArtFromCacheOnly(url))) << "the cache alone never downloads";
    EXPECT_TRUE(server.requests().isEmpty());

    // Both tasks are created before either is run to its end, and the two must share a single
    // request.
    auto first = MusicService::fetchEmbeddedArtLazy(url);
    auto second = MusicService::fetchEmbeddedArtLazy(url);
    EXPECT_EQ(test::runTask(std::move(first)), picture);
    EXPECT_EQ(test::runTask(std::move(second)), picture);
    EXPECT_EQ(server.requestsTo("GET", "/song.mp3").size(), 1);

    const QString file = MusicService::artCacheDir() + u'/' + MusicService::artFileNameForKey(url);
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), picture) << "the picture's own bytes";

    // Clearing the memory leaves the stored file in place, so the picture comes back with the
    // request count still at 1.
    MusicService::instance().clearCache(); // as at the next launch
    EXPECT_EQ(test::runTask(MusicService::getEmbeddedArtFromCacheOnly(url)), picture);
    EXPECT_EQ(server.requestsTo("GET", "/song.mp3").size(), 1);
}

TEST_F(ArtDownloads, PrefetchAsksOnlyForTracksWithoutArt) {
    serve("/a.mp3", withAudio(tag(3, frame(3, "APIC", apic(jpeg(100))))));
    serve("/b.mp3", withAudio(tag(3, frame(3, "TIT2", QByteArray(1, '\0') + "x"))));
    serve("/c.mp3", withAudio(tag(3, frame(3, "APIC", apic(jpeg(200))))));
    const auto track = [this](const char *path) {
        MusicTrack t;
        t.url = server.url(QString::fromLatin1(path)).toString();
        return t;
    };
    // Both tracks point at a file that does hold a picture, so a lookup made by mistake would show
    // in the result and in the server's requests.
    MusicTrack withUrl = track("/c.mp3");
    withUrl.artworkUrl = QStringLiteral("https://img.test/c.jpg");
    MusicTrack withBytes = track("/c.mp3");
    withBytes.artworkBytes = jpeg(10);
    const QHash<QString, QByteArray> found =
        test::runTask(MusicService::prefetchEmbeddedArt({track("/a.mp3"), track("/b.mp3"), withUrl, withBytes}));
    // Results are keyed by track url. The track without a picture is left out of the hash rather
    // than stored with empty bytes.
    EXPECT_EQ(found.size(), 1);
    EXPECT_EQ(found.value(track("/a.mp3").url), jpeg(100));
    EXPECT_TRUE(server.requestsTo("GET", "/c.mp3").isEmpty());
    EXPECT_TRUE(test::runTask(MusicService::prefetchEmbeddedArt({withUrl})).isEmpty());
}

} // namespace
} // namespace qh
