#include <gtest/gtest.h>

#include <QBuffer>
#include <QPointer>
#include <iostream>
#include <random>
#include "platform/net/line_stream.h"
#include "platform/time/clock.h"
#include "run_task.h"

using namespace qh::platform;
using namespace qh::platform::net;
using namespace std::chrono_literals;

namespace {

// Collects what a stream delivers.
struct Collector {
    explicit Collector(LineStream &s) {
        QObject::connect(&s, &LineStream::line, [this](const QString &l) { lines << l; });
        QObject::connect(&s, &LineStream::finished, [this] { ++finishedCount; });
    }
    QStringList lines;
    int finishedCount = 0;
};

QStringList linesOf(const QList<QByteArray> &chunks) {
    LineStream s;
    Collector c(s);
    for (const QByteArray &chunk : chunks) s.feed(chunk);
    s.finish();
    EXPECT_EQ(s.end(), LineStream::End::Finished) << s.errorString().toStdString();
    return c.lines;
}

QList<QByteArray> cutEvery(const QByteArray &bytes, int n) {
    QList<QByteArray> out;
    for (qsizetype i = 0; i < bytes.size(); i += n) out << bytes.mid(i, n);
    return out;
}

// An event stream as a server writes it, with every kind of line end, blank lines, multi-byte
// characters (2, 3 and 4 bytes) and a last line without an end.
const QByteArray kRecorded =
    "data: {\"type\":\"text\",\"content\":\"caf\xc3\xa9\"}\n\n"
    "data: {\"type\":\"text\",\"content\":\"\xe2\x82\xac 5\"}\r\n\r\n"
    ": comment\r"
    "data: {\"type\":\"reasoning\",\"content\":\"\xf0\x9f\x98\x80\"}\r\r"
    "event: done\n"
    "data: {\"type\":\"done\"}";
const QStringList kRecordedLines = {
    QStringLiteral("data: {\"type\":\"text\",\"content\":\"caf\u00e9\"}"), QString(),
    QStringLiteral("data: {\"type\":\"text\",\"content\":\"\u20ac 5\"}"), QString(),
    QStringLiteral(": comment"),
    QStringLiteral("data: {\"type\":\"reasoning\",\"content\":\"") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("\"}"),
    QString(),
    QStringLiteral("event: done"),
    QStringLiteral("data: {\"type\":\"done\"}"),
};

} // namespace

TEST(LineStream, SameLinesWhateverTheChunking) {
    EXPECT_EQ(linesOf({kRecorded}), kRecordedLines);
    for (int n : {1, 2, 3, 5, 7, 64}) EXPECT_EQ(linesOf(cutEvery(kRecorded, n)), kRecordedLines) << "chunks of " << n;
    // Two chunks cut at every position: catches a CR ending one chunk, a cut inside a CR LF
    // pair and a cut inside a multi-byte character.
    for (qsizetype at = 1; at < kRecorded.size(); ++at)
        EXPECT_EQ(linesOf({kRecorded.left(at), kRecorded.mid(at)}), kRecordedLines) << "cut at " << at;
    std::mt19937 random(20240611);
    for (int round = 0; round < 50; ++round) {
        QList<QByteArray> chunks;
        for (qsizetype i = 0; i < kRecorded.size();) {
            const int n = std::uniform_int_distribution<int>(1, 12)(random);
            chunks << kRecorded.mid(i, n);
            i += n;
        }
        EXPECT_EQ(linesOf(chunks), kRecordedLines) << "round " << round;
    }
}

TEST(LineStream, LineEndsAcrossChunks) {
    struct Case {
        QList<QByteArray> chunks;
        QStringList lines;
    };
    const Case cases[] = {
        {{"a\r", "\nb\n"}, {"a", "b"}},         // CR LF split: one line end
        {{"a\r", "b"}, {"a", "b"}},             // CR alone, then more text
        {{"a\r", "\r\n"}, {"a", ""}},           // CR, then CR LF: an empty line
        {{"a\r", "", "\n", "b"}, {"a", "b"}},   // an empty chunk between CR and LF
        {{"a\n\r"}, {"a", ""}},                 // LF CR is two line ends
        {{"\r\n\r\n"}, {"", ""}},
        {{"no end"}, {"no end"}},               // final unterminated line
        {{"x\r"}, {"x"}},                       // stream ending on a CR: no extra line
        {{}, {}},
    };
    for (const Case &c : cases) EXPECT_EQ(linesOf(c.chunks), c.lines) << c.chunks.join("|").toStdString();
}

TEST(LineStream, InvalidUtf8EndsTheStreamWithAnError) {
    struct Case {
        const char *name;
        QList<QByteArray> chunks;
    };
    const Case cases[] = {
        {"lone continuation byte", {"ok\nbad \x80 byte\nnever\n"}},
        {"overlong encoding", {"ok\n\xc0\xaf\nnever\n"}},
        {"encoded surrogate", {"ok\n\xed\xa0\x80\nnever\n"}},
        {"beyond U+10FFFF", {"ok\n\xf4\x90\x80\x80\nnever\n"}},
        {"0xFF", {"ok\n", "\xff", "\nnever\n"}},
        {"sequence cut by a line end", {"ok\n\xe2\x82\nnever\n"}},
        {"sequence cut by the end of the stream", {"ok\n\xe2\x82"}},
        {"overlong three bytes", {"ok\n\xe0\x80\xaf\n"}},
        {"overlong four bytes", {"ok\n\xf0\x8f\xbf\xbf\n"}},
        {"lead byte beyond F4", {"ok\n\xf5\x80\x80\x80\n"}},
        {"overlong pair lead C1", {"ok\n\xc1\xbf\n"}},
        {"four-byte sequence cut short", {"ok\nx\xf0\x9f\x98y\n"}},
        {"ASCII where a continuation belongs", {"ok\n\xe2\x28\xa1\n"}},
        {"bad byte after sixteen ASCII bytes", {"ok\n0123456789abcdef\x80\n"}},
    };
    for (const Case &c : cases) {
        LineStream s;
        Collector collected(s);
        for (const QByteArray &chunk : c.chunks) s.feed(chunk);
        s.finish();
        EXPECT_EQ(collected.lines, QStringList{"ok"}) << c.name;
        EXPECT_EQ(s.end(), LineStream::End::InvalidUtf8) << c.name;
        EXPECT_TRUE(s.hasError()) << c.name;
        EXPECT_TRUE(s.errorString().contains("line 2")) << c.name << ": " << s.errorString().toStdString();
        EXPECT_EQ(collected.finishedCount, 1) << c.name;
    }
}

TEST(LineStream, AbortStopsDeliveryAtOnceEvenFromInsideALineHandler) {
    LineStream s;
    QStringList seen;
    int finished = 0;
    QObject::connect(&s, &LineStream::finished, [&] { ++finished; });
    QObject::connect(&s, &LineStream::line, [&](const QString &l) {
        seen << l;
        if (l == "stop") s.abort();
    });
    s.feed("one\nstop\nlost\npartial");
    s.feed("more\n");
    s.finish();
    EXPECT_EQ(seen, (QStringList{"one", "stop"}));
    EXPECT_EQ(s.end(), LineStream::End::Aborted);
    EXPECT_EQ(finished, 1);
}

TEST(LineStream, DeletingTheStreamFromALineHandlerIsSafe) {
    auto *s = new LineStream;
    QStringList seen;
    QObject::connect(s, &LineStream::line, [&](const QString &l) {
        seen << l;
        delete s;
    });
    s->feed("first\nsecond\n");
    EXPECT_EQ(seen, QStringList{"first"});
}

// The direct reader gets the stream's reused buffer: lines of every length after one another
// must arrive whole, copies a reader kept must not change, and blank lines are empty, not null.
TEST(LineStream, TheDirectReaderSeesEveryLineWholeWhetherItKeepsCopiesOrNot) {
    const QByteArray input = "a much longer first line\nab\n\ncaf\xc3\xa9 au lait\nxyz\n\nan even longer line than the first one\nq";
    const std::vector<std::string> expected = {"a much longer first line", "ab", "", "caf\xc3\xa9 au lait", "xyz", "",
                                               "an even longer line than the first one", "q"};
    for (int n : {1, 3, 1024}) {
        LineStream s;
        std::vector<std::string> read;
        QStringList kept;
        bool nullSeen = false;
        int everyOther = 0;
        s.setLineReader([&](const QString &text) {
            read.push_back(text.toStdString());
            nullSeen = nullSeen || text.isNull();
            if (everyOther++ % 2 == 0) kept << text;  // shares the buffer: the next line must not write into it
        });
        for (const QByteArray &chunk : cutEvery(input, n)) s.feed(chunk);
        s.finish();
        EXPECT_EQ(read, expected) << "chunks of " << n;
        EXPECT_FALSE(nullSeen);
        QStringList keptExpected;
        for (size_t i = 0; i < expected.size(); i += 2) keptExpected << QString::fromStdString(expected[i]);
        EXPECT_EQ(kept, keptExpected) << "chunks of " << n;
    }
}

TEST(LineStream, TheDirectReaderAndTheSignalBothGetEachLineAndMayEndTheStream) {
    {
        LineStream s;
        QStringList fromReader;
        Collector fromSignal(s);
        s.setLineReader([&](const QString &text) {
            fromReader << text;
            if (text == "stop") s.abort();
        });
        s.feed("one\nstop\nlost\n");
        EXPECT_EQ(fromReader, (QStringList{"one", "stop"}));
        EXPECT_EQ(fromSignal.lines, QStringList{"one"});  // the stream ended before the signal's turn
        EXPECT_EQ(s.end(), LineStream::End::Aborted);
    }
    auto *s = new LineStream;
    QStringList seen;
    s->setLineReader([&](const QString &text) {
        seen << text;
        delete s;
    });
    s->feed("first\nsecond\n");
    EXPECT_EQ(seen, QStringList{"first"});
}

TEST(LineStream, EveryPlaceOfAWideCharacterOrABadByteInALongLine) {
    // Lines longer than the scanner's blocks, the character at every offset, the next line's
    // bytes in the same block; a bad byte anywhere must end the stream.
    QList<int> lengths;
    for (int length = 1; length <= 40; ++length) lengths << length;
    lengths << 62 << 63 << 64 << 65 << 127 << 128 << 129 << 200;
    for (int length : lengths) {
        for (int at = 0; at < length; ++at) {
            QByteArray line(length, 'x');
            line.replace(at, 1, "\xc3\xa9");
            const QByteArray input = line + "\n" + QByteArray(20, 'y') + "\xe2\x82\xac\r\nz";
            EXPECT_EQ(linesOf({input}), (QStringList{QString::fromUtf8(line), QString(20, 'y') + QChar(0x20ac), "z"}))
                << length << " " << at;

            QByteArray bad(length, 'x');
            bad[at] = '\xff';
            LineStream s;
            Collector c(s);
            s.feed("ok\n" + bad + "\nlater\n");
            EXPECT_EQ(s.end(), LineStream::End::InvalidUtf8) << length << " " << at;
            EXPECT_EQ(c.lines, QStringList{"ok"});
        }
    }
}

TEST(LineStream, EveryValidCodePointBoundaryDecodesAsUtf16) {
    // The first and last code point of each length, either side of the surrogates, a kept
    // byte-order mark, and each placed after a run of ASCII long enough for the fast path.
    const char *const valid[] = {"\x7f", "\xc2\x80", "\xdf\xbf", "\xe0\xa0\x80", "\xed\x9f\xbf", "\xee\x80\x80",
                                 "\xef\xbf\xbf", "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf", "\xef\xbb\xbf"};
    for (const char *sequence : valid) {
        for (const QByteArray &before : {QByteArray(), QByteArray("ab"), QByteArray(17, 'p'), QByteArray(70, 'q')}) {
            const QByteArray line = before + sequence + "z" + sequence;
            // Qt's own decoder drops a leading mark: the "x" in front keeps it for the reference.
            EXPECT_EQ(linesOf({line + "\n"}), QStringList{QString::fromUtf8("x" + line).mid(1)}) << line.toHex().toStdString();
        }
    }
    EXPECT_EQ(linesOf({"\xef\xbb\xbfhi\n"}).value(0).at(0), QChar(0xfeff)) << "a leading byte-order mark is kept";
}

// Both vector paths (the widest one runs every test above) get the same inputs: lines of
// every length around the block sizes, a wide character or a bad byte at every place, every
// line end, the chunk cut at every place, and readers that keep the lines or only read them.
TEST(LineStream, EveryVectorPathSplitsAndDecodesAlike) {
    struct Run {
        QStringList lines;
        LineStream::End end;
    };
    // keep: the reader holds each line (sharing the stream's block); else it copies the units.
    const auto run = [](const QList<QByteArray> &chunks, bool keep) {
        LineStream s;
        QStringList lines;
        s.setLineReader([&](const QString &text) { lines << (keep ? text : QString(text.constData(), text.size())); });
        for (const QByteArray &chunk : chunks) s.feed(chunk);
        s.finish();
        return Run{lines, s.end()};
    };
    QList<int> lengths;
    for (int length = 1; length <= 70; ++length) lengths << length;
    lengths << 95 << 96 << 97 << 127 << 128 << 129 << 191 << 192 << 193 << 3000;
    const QByteArray lineEnds[] = {"\n", "\r\n", "\r"};
    const LineStream::Vectors widest = LineStream::useVectors(LineStream::Vectors::Avx2);
    const std::pair<LineStream::Vectors, std::string> paths[] = {
        {LineStream::Vectors::Sse2, "sse2 "}, {LineStream::Vectors::Avx2, "avx2 "}};
    for (const auto &[path, name] : paths) {
        if (LineStream::useVectors(path) != path) {
            std::cout << "this processor lacks the " << name << "path: it is not tested here\n";
            continue;
        }
        for (qsizetype at = 0; at <= kRecorded.size(); ++at)
            EXPECT_EQ(run({kRecorded.left(at), kRecorded.mid(at)}, at % 2).lines, kRecordedLines) << name << "cut at " << at;
        for (const int length : lengths) {
            // Plain lines of each length with each line end, cut into two chunks at every place
            // (every fifth for the longest), so that the chunk ends inside every block.
            QByteArray plain(length, 'x');
            for (int i = 0; i < length; ++i) plain[i] = char('a' + i % 26);
            for (const QByteArray &lineEnd : lineEnds) {
                const QByteArray input = "ab\n" + plain + lineEnd + plain.left(length / 2) + lineEnd + "z";
                const QStringList expected{"ab", QString::fromLatin1(plain), QString::fromLatin1(plain.left(length / 2)), "z"};
                for (qsizetype cut = 0; cut <= input.size(); cut += length > 200 ? 5 : 1) {
                    const Run got = run({input.left(cut), input.mid(cut)}, cut % 2);
                    EXPECT_EQ(got.lines, expected) << name << length << " cut at " << cut << " " << lineEnd.toHex().toStdString();
                    EXPECT_EQ(got.end, LineStream::End::Finished);
                }
            }
            // A two-, three- or four-byte character, or a bad byte, at every place of the line.
            for (int at = 0; at < length; at += length > 200 ? 7 : 1) {
                for (const QByteArray &wide : {QByteArray("\xc3\xa9"), QByteArray("\xe2\x82\xac"), QByteArray("\xf0\x9f\x98\x80")}) {
                    QByteArray line = plain;
                    line.replace(at, 1, wide);
                    const QByteArray input = line + "\n" + plain + "\r\n" + line;
                    const QStringList expected{QString::fromUtf8(line), QString::fromLatin1(plain), QString::fromUtf8(line)};
                    EXPECT_EQ(run({input}, at % 2).lines, expected) << name << length << " wide at " << at;
                    EXPECT_EQ(run({input.left(at + 1), input.mid(at + 1)}, true).lines, expected)
                        << name << length << " wide at " << at << ", cut inside it";
                }
                for (const char bad : {'\x80', '\xff', '\xc3'}) {
                    QByteArray line = plain;
                    line[at] = bad;
                    const Run got = run({"ok\n" + line + "\nlater\n"}, at % 2);
                    EXPECT_EQ(got.end, LineStream::End::InvalidUtf8) << name << length << " bad at " << at;
                    EXPECT_EQ(got.lines, QStringList{"ok"}) << name << length << " bad at " << at;
                }
            }
        }
        // Lines that grow past the reused block, plain and with a character past the first
        // block, after short ones.
        QByteArray longLines = "s\n";
        QStringList expected{"s"};
        for (const int length : {40, 300, 5000, 20000}) {
            longLines += QByteArray(length, 'a') + "\n" + QByteArray(length, 'b') + "\xc3\xa9" + QByteArray(9, 'c') + "\n";
            expected << QString(length, 'a') << QString(length, 'b') + QChar(0xe9) + QString(9, 'c');
        }
        for (const bool keep : {false, true}) {
            EXPECT_EQ(run({longLines}, keep).lines, expected) << name << "growing lines, kept " << keep;
            EXPECT_EQ(run(cutEvery(longLines, 4096), keep).lines, expected) << name << "growing lines in 4 KiB chunks";
        }
    }
    LineStream::useVectors(widest);
}

namespace {

// Lines split by hand: LF, CR LF or CR ends a line, and a last line without an end counts.
QStringList referenceLines(const QByteArray &bytes) {
    QStringList out;
    qsizetype from = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n' && bytes[i] != '\r') continue;
        out << QString::fromUtf8(bytes.mid(from, i - from));
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        from = i + 1;
    }
    if (from < bytes.size()) out << QString::fromUtf8(bytes.mid(from));
    return out;
}

// Many kilobytes of lines of every length class (blank, shorter and longer than a vector block,
// longer than a kilobyte), each line end, characters of every width.
QByteArray longStream(unsigned seed, qsizetype size) {
    std::mt19937 random(seed);
    const int lengths[] = {0, 0, 0, 1, 2, 31, 32, 33, 59, 63, 64, 65, 66, 94, 95, 96, 97, 98, 130, 1100, 2100};
    const QByteArray ends[] = {"\n", "\r\n", "\r"};
    const QByteArray wide[] = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
    QByteArray out;
    while (out.size() < size) {
        const int length = lengths[random() % std::size(lengths)];
        for (int i = 0; i < length; ++i) {
            if (random() % 40 == 0) out += wide[random() % 3];
            else out += char('a' + random() % 26);
        }
        out += ends[random() % 3];
    }
    return out;
}

} // namespace

// Long chunks take the block splitter on the widest path: it must give what the line-by-line
// splitter and a plain split give, wherever a line end falls against its blocks and windows.
TEST(LineStream, LongChunksSplitAlikeOnEveryPath) {
    // What a reader does on line number `at`: nothing, feed the stream, or abort it.
    enum class Act { None, Feed, FeedCut, Abort };
    struct Run {
        QStringList lines;
        LineStream::End end;
    };
    const auto run = [](const QList<QByteArray> &chunks, bool keep, Act act = Act::None, int at = -1) {
        LineStream s;
        QStringList lines;
        int seen = 0;
        s.setLineReader([&](const QString &text) {
            lines << (keep ? text : QString(text.constData(), text.size()));
            if (seen++ != at) return;
            if (act == Act::Feed) s.feed("inner one\ninner two\n");
            if (act == Act::FeedCut) s.feed("inner\ncut ");
            if (act == Act::Abort) s.abort();
        });
        for (const QByteArray &chunk : chunks) s.feed(chunk);
        s.finish();
        return Run{lines, s.end()};
    };
    // A CR LF pair astride a block's or a window's edge, and a chunk ending on its CR.
    QList<QByteArray> inputs;
    for (const int edge : {64, 1024, 4096})
        for (int shift = -2; shift <= 1; ++shift) {
            const QByteArray before = longStream(7 + edge, edge + shift - 40) + "\n";
            const QByteArray line(edge + shift - 1 - before.size(), 'p');
            inputs << before + line + "\r\n\r\n" + longStream(11, 3000);
        }
    for (unsigned seed = 1; seed <= 6; ++seed) inputs << longStream(seed, 20000);
    const LineStream::Vectors widest = LineStream::useVectors(LineStream::Vectors::Avx2);
    for (const QByteArray &input : inputs) {
        const QStringList expected = referenceLines(input);
        std::mt19937 random(input.size());
        QList<QByteArray> randomChunks;
        for (qsizetype i = 0; i < input.size();) {
            const qsizetype n = std::uniform_int_distribution<int>(1, 3000)(random);
            randomChunks << input.mid(i, n);
            i += n;
        }
        const QList<QList<QByteArray>> chunkings = {{input}, cutEvery(input, 1024), cutEvery(input, 1000), randomChunks};
        for (const auto &chunks : chunkings) {
            const Run widestRun = run(chunks, chunks.size() % 2);
            EXPECT_EQ(widestRun.lines, expected) << input.size() << " bytes in " << chunks.size() << " chunks";
            EXPECT_EQ(widestRun.end, LineStream::End::Finished);
        }
        // A reader that feeds or stops the stream part way through a long chunk; the narrowest
        // path, which splits line by line, says what that gives.
        const int half = int(expected.size() / 2);
        const std::pair<Act, int> acts[] = {{Act::Feed, half}, {Act::FeedCut, half + 1}, {Act::Abort, half + 2}};
        for (const auto &[act, at] : acts) {
            LineStream::useVectors(LineStream::Vectors::Sse2);
            const Run narrow = run({input}, false, act, at);
            LineStream::useVectors(widest);
            const Run wide = run({input}, true, act, at);
            EXPECT_EQ(wide.lines, narrow.lines) << int(act);
            EXPECT_EQ(wide.end, narrow.end) << int(act);
            EXPECT_GT(narrow.lines.size(), at) << int(act);
        }
    }
    // A bad byte in a long chunk ends the stream at its line on every path.
    for (const int place : {0, 63, 64, 95, 96, 1023, 1024}) {
        QByteArray input = longStream(3, 6000);
        input[input.indexOf('\n', 2000) + 1 + place % 50] = '\xff';
        input.insert(input.indexOf('\n', 2000) + 1, QByteArray(place, 'b'));
        LineStream::useVectors(LineStream::Vectors::Sse2);
        const Run narrow = run({input}, false);
        LineStream::useVectors(widest);
        const Run wide = run({input}, false);
        EXPECT_EQ(narrow.end, LineStream::End::InvalidUtf8) << place;
        EXPECT_EQ(wide.end, LineStream::End::InvalidUtf8) << place;
        EXPECT_EQ(wide.lines, narrow.lines) << place;
    }
    LineStream::useVectors(widest);
}

TEST(LineStream, AReaderMayReplaceItselfMidChunk) {
    LineStream s;
    QStringList first, second;
    // The first reader goes on after replacing itself, so it must outlive its own replacement.
    auto owned = std::make_shared<QStringList *>(&first);
    s.setLineReader([&, owned](const QString &text) {
        (*owned)->append(text);
        if (text == "switch") s.setLineReader([&](const QString &t) { second << t; });
        (*owned)->append(text + "!");
    });
    s.feed("a\nswitch\nb\n\xc3\xa9t\xc3\xa9\n");
    s.finish();
    EXPECT_EQ(first, (QStringList{"a", "a!", "switch", "switch!"}));
    EXPECT_EQ(second, (QStringList{"b", QString::fromUtf8("\xc3\xa9t\xc3\xa9")}));
}

// A reader may feed the stream again or delete it while it holds its line: the text it was
// given stays whole, and the lines around it still arrive in order.
TEST(LineStream, AReaderThatFeedsOrDeletesTheStreamKeepsItsLine) {
    const QByteArray input = "first\nnest\nafter a longer line than the rest\ncaf\xc3\xa9\nend\nlost\n";
    const std::vector<std::string> expected = {"first", "inner one", "inner two", "nest",
                                               "after a longer line than the rest", "caf\xc3\xa9", "end"};
    for (int n : {1, 4, 1024}) {
        QPointer<LineStream> s = new LineStream;
        std::vector<std::string> seen;
        s->setLineReader([&](const QString &text) {
            const QString before(text.constData(), text.size());
            if (text == "nest") s->feed("inner one\ninner two\n");
            if (text == "end") delete s.data();
            seen.push_back(text == before ? text.toStdString() : "changed: " + before.toStdString());
        });
        for (const QByteArray &chunk : cutEvery(input, n)) {
            if (!s) break;
            s->feed(chunk);
        }
        EXPECT_TRUE(s.isNull()) << "chunks of " << n;
        delete s.data();
        EXPECT_EQ(seen, expected) << "chunks of " << n;
    }
}

TEST(LineStream, IdleWatchdogRunsOnTheClockAndRestartsOnBytes) {
    ScopedManualClock clock;
    LineStream s;
    Collector c(s);
    s.setIdleTimeout(60s);
    clock->advance(40s);
    s.feed("par");  // bytes without a line end still count as activity
    clock->advance(59s);
    EXPECT_TRUE(s.isRunning());
    clock->advance(1s);
    EXPECT_EQ(s.end(), LineStream::End::Idle);
    EXPECT_EQ(c.finishedCount, 1);
    EXPECT_TRUE(c.lines.isEmpty()) << "the unterminated bytes are dropped after a failure";
    EXPECT_EQ(clock->pendingTimers(), 0);
}

TEST(LineStream, IdleWatchdogCanCountLinesOnly) {
    ScopedManualClock clock;
    LineStream s;
    s.setIdleTimeout(60s, LineStream::IdleReset::OnLines);
    clock->advance(30s);
    s.feed("line\n");
    clock->advance(50s);
    s.feed("bytes but no line end");
    clock->advance(10s);
    EXPECT_EQ(s.end(), LineStream::End::Idle);
}

TEST(LineStream, ReadsADeviceToItsEnd) {
    QBuffer buffer;
    buffer.setData("alpha\r\nbeta\rgamma");
    buffer.open(QIODevice::ReadOnly);
    LineStream s;
    s.attach(&buffer);
    Collector c(s);  // connected after attach: reading starts from the event loop
    ASSERT_TRUE(qh::test::waitUntil([&] { return !s.isRunning(); }));
    EXPECT_EQ(s.end(), LineStream::End::Finished);
    EXPECT_EQ(c.lines, (QStringList{"alpha", "beta", "gamma"}));
}

TEST(LineStream, GeneratorYieldsEveryLineThenEnds) {
    LineStream s;
    auto consume = [&]() -> QCoro::Task<QStringList> {
        QStringList got;
        auto lines = s.lines();
        QCORO_FOREACH(const QString &l, lines) got << l;
        co_return got;
    };
    auto task = consume();
    QMetaObject::invokeMethod(qApp, [&] { s.feed("a\nb"); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(qApp, [&] { s.feed("\nc"); s.finish(); }, Qt::QueuedConnection);
    EXPECT_EQ(qh::test::runTask(std::move(task)), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(s.end(), LineStream::End::Finished);
}

// Each wait of the generator must leave the shared queue's ownership as it found it: a
// stream read over many waits, finished and destroyed, must not touch freed memory.
TEST(LineStream, GeneratorSurvivesManyWaitsThenTheStreamsEnd) {
    for (int round = 0; round < 20; ++round) {
        auto *s = new LineStream;
        auto consume = [](QCoro::AsyncGenerator<QString> lines) -> QCoro::Task<QStringList> {
            QStringList got;
            QCORO_FOREACH(const QString &l, lines) got << l;
            co_return got;
        };
        auto task = consume(s->lines());
        QStringList sent;
        for (int i = 0; i < 8; ++i) {
            const QString line = QString::number(i);
            sent << line;
            QMetaObject::invokeMethod(qApp, [s, line] { s->feed((line + QLatin1Char('\n')).toUtf8()); }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(qApp, [s] { s->finish(); }, Qt::QueuedConnection);
        EXPECT_EQ(qh::test::runTask(std::move(task)), sent);
        delete s;
    }
}

TEST(LineStream, GeneratorEndsWhenTheStreamGoesAway) {
    auto *s = new LineStream;
    auto consume = [](QCoro::AsyncGenerator<QString> lines) -> QCoro::Task<int> {
        int n = 0;
        QCORO_FOREACH(const QString &l, lines) { Q_UNUSED(l); ++n; }
        co_return n;
    };
    auto task = consume(s->lines());
    s->feed("one\n");
    QMetaObject::invokeMethod(qApp, [s] { delete s; }, Qt::QueuedConnection);
    EXPECT_EQ(qh::test::runTask(std::move(task)), 1);
}
