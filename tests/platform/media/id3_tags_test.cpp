/*
 * Builds ID3 tags byte by byte and checks how they are split into frames, how frame bodies become
 * text and how a written tag reads back. The helpers make the size fields and frames, and tag()
 * wraps them in a header. readId3v2 then yields frames, which the lyrics, user text and plain text
 * decoders take one at a time. The cases cover the differences between 2.3 and 2.4, and input that
 * must be refused or skipped.
 */
#include <gtest/gtest.h>
#include "platform/media/id3_tags.h"

namespace qh::platform::media {
namespace {

QByteArray bytesOf(std::initializer_list<char> cs) { return QByteArray(cs.begin(), qsizetype(cs.size())); }

QByteArray be32(quint32 v) { return bytesOf({char(v >> 24), char(v >> 16), char(v >> 8), char(v)}); }
// Packs seven bits into each byte so that no byte has its top bit set: 300 is 2 * 128 + 44 and
// becomes 00 00 02 2C. Values of 2^28 and above do not fit and lose their upper bits.
QByteArray syncsafe(quint32 v) { return bytesOf({char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)}); }

// An ID3v2.3 frame and tag, sizes as plain big-endian integers.
QByteArray frame23(const QByteArray &id, const QByteArray &body, char format = 0) { return id + be32(body.size()) + '\0' + format + body; }
// The size field counts what follows the ten-byte header, so padding or an extended header has to
// be passed inside the frames argument. Both major versions write this size syncsafe, unlike the
// 2.3 frame sizes.
QByteArray tag(int major, const QByteArray &frames, char flags = 0) {
    return QByteArray("ID3") + char(major) + '\0' + flags + syncsafe(frames.size()) + frames;
}
// Walks UTF-16 code units, so a character outside the basic plane goes out as its two surrogates.
// No terminator is added; a caller that needs one appends two zero bytes.
QByteArray utf16le(const QString &s) {
    QByteArray out("\xFF\xFE", 2);
    for (QChar c : s) out.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return out;
}

TEST(Id3Tags, ReadsLyricsAndUserTextInEveryEncoding) {
    // USLT in UTF-16 with a BOM, a language and a descriptor; TXXX in ISO-8859-1.
    const QByteArray uslt = QByteArray(1, '\x01') + "eng" + utf16le("desc") + QByteArray(2, '\0') + utf16le(QString::fromUtf8("Line \u00e9 one\nTwo"));
    const QByteArray txxx = QByteArray(1, '\0') + "UnsyncedLyrics" + '\0' + "hello";
    // The twenty zero bytes lie inside the tag's declared size, while "audio" lies beyond it and
    // must not be taken for a frame.
    const auto read = readId3v2(tag(3, frame23("USLT", uslt) + frame23("TXXX", txxx) + QByteArray(20, '\0')) + "audio");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->frames.size(), 2) << "padding ends the walk";
    const auto lyrics = unsyncedLyricsOf(read->frames[0]);
    ASSERT_TRUE(lyrics);
    EXPECT_EQ(lyrics->language, "eng");
    EXPECT_EQ(lyrics->descriptor, "desc");
    EXPECT_EQ(lyrics->text, QString::fromUtf8("Line \u00e9 one\nTwo"));
    const auto user = userTextOf(read->frames[1]);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->description, "UnsyncedLyrics");
    EXPECT_EQ(user->value, "hello");
    EXPECT_FALSE(unsyncedLyricsOf(read->frames[1])) << "a frame is read only as what it is";
    EXPECT_FALSE(userTextOf(read->frames[0]));

    // UTF-16BE and UTF-8 bodies.
    const QByteArray be = QByteArray(1, '\x02') + "deu" + QByteArray(2, '\0') + QByteArray("\0H\0i", 4);
    EXPECT_EQ(unsyncedLyricsOf({"USLT", be})->text, "Hi");
    EXPECT_EQ(unsyncedLyricsOf({"USLT", QByteArray(1, '\x03') + "eng" + '\0' + QString::fromUtf8("Gr\u00fc\u00df").toUtf8()})->text,
              QString::fromUtf8("Gr\u00fc\u00df"));
    EXPECT_FALSE(unsyncedLyricsOf({"USLT", QByteArray(1, '\x07') + "eng" + '\0' + "x"})) << "an unknown encoding";
}

TEST(Id3Tags, ReadsWhatFfmpegWrites) {
    // The head of an MP3 made with `-id3v2_version 4 -metadata UnsyncedLyrics=hello`.
    const QByteArray head = QByteArray::fromHex(
        "494433040000000000435458585800000016000003556e73796e6365644c79726963730068656c6c6f00545353450000"
        "000f0000034c61766635392e32372e3130300000000000000000000000fffb40c0");
    const auto read = readId3v2(head);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->major, 4);
    ASSERT_EQ(read->frames.size(), 2);
    EXPECT_EQ(userTextOf(read->frames[0])->value, "hello");
    EXPECT_EQ(textFrameValue(read->frames[1]), "Lavf59.27.100");
}

TEST(Id3Tags, Version24SizesFlagsAndUnsynchronisation) {
    // A body of 200 bytes: its syncsafe size (01 48) differs from the plain one (00 C8).
    const QByteArray longText = QByteArray(1, '\x03') + "eng" + '\0' + QByteArray(195, 'a');
    // The body is 1 encoding byte, 3 of language, 1 ending the empty descriptor and 195 letters.
    // Taken as a plain integer, 01 48 would be 328, more than the 219 bytes left in the tag, so a
    // wrong size reading cannot pass.
    QByteArray frames = "USLT" + syncsafe(longText.size()) + QByteArray(2, '\0') + longText;
    // Unsynchronised, with a data length indicator: FF 00 E0 in the file is FF E0.
    const QByteArray raw = QByteArray(1, '\x00') + "T\xFF\xE0";
    const QByteArray stored = QByteArray(1, '\x00') + QByteArray("T\xFF\x00\xE0", 4);
    // The frame size covers the four-byte length indicator and the stored bytes, 4 + 5 = 9, while
    // the indicator holds 4, the length once the inserted zero is taken out. Format bit 0x02 marks
    // unsynchronisation and 0x01 the indicator.
    frames += "TXXX" + syncsafe(4 + stored.size()) + '\0' + char(0x03) + syncsafe(raw.size()) + stored;
    const auto read = readId3v2(tag(4, frames));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->frames.size(), 2);
    EXPECT_EQ(unsyncedLyricsOf(read->frames[0])->text, QString(195, u'a'));
    EXPECT_EQ(read->frames[1].body, raw);

    // An extended header is stepped over (2.3: its size excludes itself; 2.4: includes).
    const QByteArray title = frame23("TIT2", QByteArray(1, '\0') + "Rain");
    // Here size 6 is followed by six more bytes, ten in all; in the 2.4 case below, size 6
    // includes its own four bytes, so just two follow. Mixing up the rules would start the walk at
    // the wrong byte.
    EXPECT_EQ(textFrameValue(readId3v2(tag(3, be32(6) + QByteArray(6, '\0') + title, '\x40'))->frames.value(0)), "Rain");
    const QByteArray title24 = "TIT2" + syncsafe(5) + QByteArray(2, '\0') + '\0' + "Rain";
    EXPECT_EQ(textFrameValue(readId3v2(tag(4, syncsafe(6) + QByteArray(2, '\0') + title24, '\x40'))->frames.value(0)), "Rain");

    // A compressed frame is left out; the walk goes on after it.
    const auto skipped = readId3v2(tag(3, frame23("USLT", "zzzz", '\x80') + title));
    // The size of a skipped frame still counts: the walk must pass its ten header bytes and four
    // body bytes to land on TIT2.
    ASSERT_EQ(skipped->frames.size(), 1);
    EXPECT_EQ(skipped->frames[0].id, "TIT2");
}

TEST(Id3Tags, RefusesTagsItCannotRead) {
    const QByteArray frames = frame23("TIT2", QByteArray(1, '\0') + "Rain");
    struct Case { const char *why; QByteArray bytes; };
    // The frames take 10 + 5 = 15 bytes, so the chopped tag declares 15 and holds 14. The last
    // case has a valid start but ends before the ten-byte header is complete.
    for (const Case &c : {Case{"2.2", tag(2, frames)}, Case{"2.5", tag(5, frames)}, Case{"cut short", tag(3, frames).chopped(1)},
                          Case{"no tag", QByteArray(64, '\x55')}, Case{"too short", QByteArray("ID3\x03", 4)}})
        EXPECT_FALSE(readId3v2(c.bytes)) << c.why;
    // A frame claiming more than the tag holds ends the walk without reading past it.
    const auto overrun = readId3v2(tag(3, frames + "USLT" + be32(1000) + QByteArray(2, '\0') + "x"));
    // An overrunning frame does not fail the whole tag: the title read before it is kept.
    ASSERT_TRUE(overrun);
    EXPECT_EQ(overrun->frames.size(), 1);

    // An ID3v1 tag is the last 128 bytes of a file and starts with "TAG", so in 300 bytes the
    // marker belongs at offset 172.
    QByteArray withV1 = QByteArray(300, '\x55');
    withV1.replace(300 - 128, 3, "TAG");
    EXPECT_TRUE(hasId3v1(withV1));
    EXPECT_FALSE(hasId3v1(QByteArray(300, '\x55')));
}

TEST(Id3Tags, WrittenTagsReadBack) {
    Id3TagContent content;
    content.textFrames = {{"TIT2", QString::fromUtf8("Window Rain \u2614")}, {"TPE1", "Ann"}, {"TCON", "  "}};
    // Long enough that the frame size needs more than seven bits, where syncsafe and plain sizes
    // differ; a short text would read back under either rule.
    content.lyrics = QString(300, u'x') + "\n[00:01.00]Rain";
    const QByteArray audio("\xFF\xFB\x40\xC0 frames", 10);
    const QByteArray file = writeId3v24(content) + audio;
    const auto read = readId3v2(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->major, 4);
    ASSERT_EQ(read->frames.size(), 3) << "the blank genre is left out";
    EXPECT_EQ(textFrameValue(read->frames[0]), QString::fromUtf8("Window Rain \u2614"));
    EXPECT_EQ(textFrameValue(read->frames[1]), "Ann");
    const auto lyrics = unsyncedLyricsOf(read->frames[2]);
    ASSERT_TRUE(lyrics);
    // The content names no language, so this is the one the writer fills in.
    EXPECT_EQ(lyrics->language, "eng");
    EXPECT_EQ(lyrics->text, content.lyrics);
    EXPECT_EQ(withoutId3v2(file), audio);
    // Bytes without a leading tag come back unchanged, so stripping can be applied to any of these
    // inputs.
    EXPECT_EQ(withoutId3v2(audio), audio);
}

} // namespace
} // namespace qh::platform::media
