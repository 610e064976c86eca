// The document stream's sending side under one who would hold it: a reader that stops reading,
// a hello over a large history, computers that vanish without a word, a person who writes
// without end for others to read. Each client is a raw stream socket on 127.0.0.1.
#include <gtest/gtest.h>

#include <QAbstractSocket>
#include <QTcpSocket>
#include <QWebSocket>
#include <set>

#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/db_stream_frames.h"
#include "platform/cloud/db/mutation.h"
#include "platform/cloud/db/write_folding.h"
#include "platform/time/clock.h"
#include "postgres_test_database.h"
#include "run_task.h"
#include "raw_stream_support.h"
#include "stream_server.h"
#include "temp_home.h"

namespace qh::test {
namespace {

namespace stream = platform::cloud::detail::stream;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::detail::Mutation;
using platform::cloud::detail::OpKind;

// One computer's stream as the wire carries it: the frames it heard, in order.
class RawStream {
public:
    RawStream(StreamServer &server, const QString &uid, const QString &client, std::int64_t since = 0) {
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived, &socket, [this](const QByteArray &bytes) {
            frames.push_back(stream::decode(bytes));
            sizes.push_back(bytes.size());
        });
        QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] { closed = true; });
        socket.open(server.url());
        waitUntil([this] { return socket.state() == QAbstractSocket::ConnectedState || closed; });
        socket.sendBinaryMessage(stream::encode(CloudMap{{QStringLiteral("t"), QStringLiteral("hello")},
                                                         {QStringLiteral("token"), server.tokenFor(uid)},
                                                         {QStringLiteral("client"), client},
                                                         {QStringLiteral("since"), since}}));
    }

    bool waitFor(const char *type, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return waitUntil([&] { return count(type) > 0 || closed; }, limit) && count(type) > 0;
    }
    int count(const char *type) const {
        return int(std::count_if(frames.begin(), frames.end(), [&](const CloudMap &f) { return stream::text(f, "t") == QLatin1String(type); }));
    }
    const CloudMap *first(const char *type) const {
        for (const CloudMap &f : frames)
            if (stream::text(f, "t") == QLatin1String(type)) return &f;
        return nullptr;
    }
    void write(std::int64_t id, const QString &path, CloudMap data) { write(id, {Mutation::set(path, std::move(data), false)}); }
    // again: the first batch sent alone after an "unfold".
    void write(std::int64_t id, const std::vector<Mutation> &batch, bool again = false) {
        CloudMap f{{QStringLiteral("t"), QStringLiteral("write")}, {QStringLiteral("id"), id}, {QStringLiteral("batch"), stream::encodeBatch(OpKind::Batch, batch)}};
        if (again) f.insert(QStringLiteral("again"), true);
        socket.sendBinaryMessage(stream::encode(f));
    }
    // Batches `from`… as one folded write, one write each, as the app sends a queue.
    void writeFolded(std::int64_t from, const std::vector<Mutation> &writes) {
        platform::cloud::detail::FoldedWrite folded;
        folded.from = from;
        folded.id = from + std::int64_t(writes.size()) - 1;
        folded.batches = writes.size();
        folded.mutations = writes;
        for (std::size_t i = 0; i < writes.size(); ++i) {
            folded.bases.push_back({platform::Clock::current().now(), {}});
            folded.kinds.push_back(OpKind::Batch);
            folded.basisOf.push_back(i);
        }
        CloudMap f{{QStringLiteral("t"), QStringLiteral("write")}};
        stream::putFolded(f, folded);
        socket.sendBinaryMessage(stream::encode(f));
    }
    // "ack", "reject <code>" or "unfold": the answer to write id, once it came (among the frames
    // from the index `since` on).
    QString answerTo(std::int64_t id, std::size_t since = 0) {
        const auto of = [&]() -> const CloudMap * {
            for (std::size_t i = since; i < frames.size(); ++i)
                if (const CloudMap &f = frames[i];f.contains(QStringLiteral("id")) && stream::integer(f, "id") == id && stream::text(f, "t") != QLatin1String("changes"))
                    return &f;
            return nullptr;
        };
        waitUntil([&] { return of() != nullptr || closed; });
        if (!of()) return QStringLiteral("none");
        const QString t = stream::text(*of(), "t");
        return t == QLatin1String("reject") ? t + QLatin1Char(' ') + stream::text(*of(), "code") : t;
    }
    void remove(std::int64_t id, const QString &path) {
        socket.sendBinaryMessage(stream::encode(CloudMap{{QStringLiteral("t"), QStringLiteral("write")},
                                                         {QStringLiteral("id"), id},
                                                         {QStringLiteral("batch"), stream::encodeBatch(OpKind::Batch, {Mutation::remove(path)})}}));
    }
    void sync(std::int64_t id) {
        socket.sendBinaryMessage(stream::encode(CloudMap{{QStringLiteral("t"), QStringLiteral("sync")}, {QStringLiteral("id"), id}}));
    }
    void stopReading() { test::stopReading(socket); }
    void resumeReading() { test::resumeReading(socket); }
    // The paths of every document the changes frames carried.
    QSet<QString> paths() const { return changedPaths(frames); }
    std::int64_t lastUpTo() const {
        std::int64_t upTo = 0;
        for (const CloudMap &f : frames)
            if (stream::text(f, "t") == QLatin1String("changes")) upTo = std::max(upTo, stream::integer(f, "upTo"));
        return upTo;
    }

    QWebSocket socket;
    std::vector<CloudMap> frames;
    std::vector<qint64> sizes;
    bool closed = false;
};

CloudMap bigDoc(int i, qint64 bytes) {
    return {{QStringLiteral("i"), std::int64_t(i)}, {QStringLiteral("text"), QString(int(bytes), QLatin1Char('a' + i % 26))}};
}

QString home() { return TempHome::current()->path(); }

// A computer that stops reading is sent no more than its socket takes: the changes it has not
// read wait once for every stream in the server's log, and once the log passes its bound it
// catches up from the database where it stopped, on the same stream, nothing lost.
TEST(DbStreamLimits, AReaderThatStopsCatchesUpFromTheDatabaseWithoutBeingDropped) {
    StreamServer server(home() + QStringLiteral("/srv"), true);
    auto limits = server.service().limits();
    limits.heldBytes = 1024 * 1024;
    server.service().setLimits(limits);
    RawStream slow(server, QStringLiteral("ana"), QStringLiteral("slow"));
    ASSERT_TRUE(slow.waitFor("current"));
    slow.stopReading();

    // Far past what the kernel's buffers take on loopback, and the bound beside them; each
    // write once the last was answered, so that the writer itself never falls behind.
    RawStream writer(server, QStringLiteral("ana"), QStringLiteral("writer"));
    ASSERT_TRUE(writer.waitFor("current"));
    constexpr int writes = 400;
    for (int i = 1; i <= writes; ++i) {
        writer.write(i, QStringLiteral("users/ana/notes/n%1").arg(i), bigDoc(i, 64 * 1024));
        ASSERT_TRUE(waitUntil([&] { return writer.count("ack") == i || writer.closed; })) << i;
    }
    EXPECT_FALSE(writer.closed) << "the writer reads its answers and stays";
    EXPECT_LT(server.service().mostChangesHeld(), limits.heldBytes + 4 * 64 * 1024) << "the changes were held for the stopped reader";

    slow.resumeReading();
    QSet<QString> expected;
    for (int i = 1; i <= writes; ++i) expected.insert(QStringLiteral("users/ana/notes/n%1").arg(i));
    EXPECT_TRUE(waitUntil([&] { return slow.paths().contains(expected) || slow.closed; }, std::chrono::seconds(30)))
        << slow.paths().size() << " of " << writes;
    EXPECT_FALSE(slow.closed);
    EXPECT_EQ(slow.count("current"), 1) << "catching up is not a second hello";
    // What the changes said it held only grows: the catching up resumed where the log left it.
    std::int64_t upTo = 0;
    for (const CloudMap &f : slow.frames)
        if (stream::text(f, "t") == QLatin1String("changes")) {
            EXPECT_GE(stream::integer(f, "upTo"), upTo);
            upTo = stream::integer(f, "upTo");
        }
}

// People are served in turn, not streams: while one person's eight streams each send a hundred
// writes at once, another person's twenty are answered one in every round, each behind at most
// one of the flood's, not behind a frame of each of the eight streams. Told by the versions the
// answers carry: the order the server stored them in.
TEST(DbStreamLimits, APersonWithEightStreamsHasOnePersonsShareOfEachRound) {
    StreamServer server(home() + QStringLiteral("/srv"), true);
    std::vector<std::unique_ptr<RawStream>> flood;
    for (int n = 0; n < 8; ++n) {
        flood.push_back(std::make_unique<RawStream>(server, QStringLiteral("flood"), QStringLiteral("f%1").arg(n)));
        ASSERT_TRUE(flood.back()->waitFor("current"));
    }
    RawStream other(server, QStringLiteral("bea"), QStringLiteral("bea"));
    ASSERT_TRUE(other.waitFor("current"));
    constexpr int floodWrites = 100;
    constexpr int otherWrites = 20;
    for (int i = 1; i <= floodWrites; ++i)
        for (int n = 0; n < 8; ++n) flood[std::size_t(n)]->write(i, QStringLiteral("users/flood/f%1/d%2").arg(n).arg(i), {{QStringLiteral("i"), std::int64_t(i)}});
    for (int i = 1; i <= otherWrites; ++i) other.write(i, QStringLiteral("users/bea/notes/d%1").arg(i), {{QStringLiteral("i"), std::int64_t(i)}});
    ASSERT_TRUE(waitUntil([&] { return other.count("ack") == otherWrites || other.closed; }, std::chrono::seconds(30)));
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(flood.begin(), flood.end(), [](const auto &f) { return f->count("ack") == floodWrites || f->closed; });
    }, std::chrono::seconds(30)));
    const auto versions = [](const RawStream &s) {
        std::vector<std::int64_t> v;
        for (const CloudMap &f : s.frames)
            if (stream::text(f, "t") == QLatin1String("ack")) v.push_back(stream::integer(f, "version"));
        return v;
    };
    const std::vector<std::int64_t> mine = versions(other);
    ASSERT_EQ(int(mine.size()), otherWrites);
    int between = 0;  // the flood's writes stored while the other person's were being answered
    for (const auto &f : flood)
        for (std::int64_t v : versions(*f)) between += v > mine.front() && v < mine.back();
    EXPECT_LE(between, 2 * otherWrites) << "the eight streams went as eight people";
    EXPECT_GT(between, 0) << "the flood was over before the other person wrote: nothing was shared";
}

// A large history goes in pages of about the page size, each resuming where the last ended;
// what the computer sends after its hello is answered after the last page.
TEST(DbStreamLimits, TheHellosHistoryGoesInPagesAndAWriteWaitsForIt) {
    StreamServer server(home() + QStringLiteral("/srv"), true);
    auto limits = server.service().limits();
    limits.pageBytes = 200 * 1024;
    server.service().setLimits(limits);
    constexpr int docs = 40;
    constexpr qint64 docBytes = 50 * 1024;
    {
        RawStream writer(server, QStringLiteral("ana"), QStringLiteral("writer"));
        ASSERT_TRUE(writer.waitFor("current"));
        for (int i = 1; i <= docs; ++i) writer.write(i, QStringLiteral("users/ana/notes/n%1").arg(i), bigDoc(i, docBytes));
        ASSERT_TRUE(waitUntil([&] { return writer.count("ack") == docs; }, std::chrono::seconds(30)));
    }
    RawStream fresh(server, QStringLiteral("ana"), QStringLiteral("fresh"));
    fresh.write(1, QStringLiteral("users/ana/notes/late"), {{QStringLiteral("i"), std::int64_t(0)}});
    ASSERT_TRUE(fresh.waitFor("ack", std::chrono::seconds(30)));

    std::vector<QString> order;
    std::int64_t upTo = 0;
    for (std::size_t i = 0; i < fresh.frames.size(); ++i) {
        const QString t = stream::text(fresh.frames[i], "t");
        order.push_back(t);
        if (t != QLatin1String("changes")) continue;
        EXPECT_LE(fresh.sizes[i], limits.pageBytes + 2 * docBytes) << "a page of " << fresh.sizes[i] << " bytes";
        EXPECT_GE(stream::integer(fresh.frames[i], "upTo"), upTo);
        upTo = stream::integer(fresh.frames[i], "upTo");
    }
    EXPECT_GE(fresh.count("changes"), 5) << "the history went in one piece";
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order.front(), QStringLiteral("welcome"));
    const auto current = std::find(order.begin(), order.end(), QStringLiteral("current"));
    const auto ack = std::find(order.begin(), order.end(), QStringLiteral("ack"));
    EXPECT_LT(current, ack) << "the write was answered before the history ended";
    QSet<QString> expected;
    for (int i = 1; i <= docs; ++i) expected.insert(QStringLiteral("users/ana/notes/n%1").arg(i));
    EXPECT_TRUE(fresh.paths().contains(expected));
}

// Hellos that read the same history share its pages, and one that comes after a write holds it:
// the pages read before the write are shared, the history's end is read afresh.
TEST(DbStreamLimits, HellosShareTheHistorysPagesAndALaterOneHoldsWhatWasWrittenMeanwhile) {
    StreamServer server(home() + QStringLiteral("/srv"), true);
    auto limits = server.service().limits();
    limits.pageBytes = 200 * 1024;
    server.service().setLimits(limits);
    constexpr int docs = 40;
    RawStream writer(server, QStringLiteral("ana"), QStringLiteral("writer"));
    ASSERT_TRUE(writer.waitFor("current"));
    for (int i = 1; i <= docs; ++i) writer.write(i, QStringLiteral("users/ana/notes/n%1").arg(i), bigDoc(i, 50 * 1024));
    ASSERT_TRUE(waitUntil([&] { return writer.count("ack") == docs; }, std::chrono::seconds(30)));
    QSet<QString> expected;
    for (int i = 1; i <= docs; ++i) expected.insert(QStringLiteral("users/ana/notes/n%1").arg(i));

    RawStream first(server, QStringLiteral("ana"), QStringLiteral("first"));
    RawStream second(server, QStringLiteral("ana"), QStringLiteral("second"));
    ASSERT_TRUE(first.waitFor("current", std::chrono::seconds(30)));
    ASSERT_TRUE(second.waitFor("current", std::chrono::seconds(30)));
    EXPECT_TRUE(first.paths().contains(expected));
    EXPECT_TRUE(second.paths().contains(expected));

    writer.write(docs + 1, QStringLiteral("users/ana/notes/late"), {{QStringLiteral("i"), std::int64_t(0)}});
    ASSERT_TRUE(waitUntil([&] { return writer.count("ack") == docs + 1; }));
    RawStream later(server, QStringLiteral("ana"), QStringLiteral("later"));
    ASSERT_TRUE(later.waitFor("current", std::chrono::seconds(30)));
    EXPECT_TRUE(later.paths().contains(expected));
    EXPECT_TRUE(later.paths().contains(QStringLiteral("users/ana/notes/late"))) << "the end of the history was the earlier hellos'";
}

// A computer back from a long time offline sends its queue of writes with its hello and reads
// slowly: the writes wait (its connection is no longer read once they pile up) while its history
// goes out page by page, and then every one is answered.
TEST(DbStreamLimits, AHelloWithAQueueOfWritesBehindItGetsItsHistoryAndEveryAnswer) {
    StreamServer server(home() + QStringLiteral("/srv"), true);
    constexpr int docs = 96;  // 24 MB: past what the kernel's buffers hold on loopback
    {
        RawStream writer(server, QStringLiteral("ana"), QStringLiteral("writer"));
        ASSERT_TRUE(writer.waitFor("current"));
        for (int i = 1; i <= docs; ++i) {
            writer.write(i, QStringLiteral("users/ana/notes/n%1").arg(i), bigDoc(i, 256 * 1024));
            ASSERT_TRUE(waitUntil([&] { return writer.count("ack") == i; })) << i;
        }
    }
    const std::int64_t before = server.service().documentsSent();
    RawStream back(server, QStringLiteral("ana"), QStringLiteral("back"));
    back.stopReading();
    constexpr int queued = 200;
    for (int i = 1; i <= queued; ++i) back.write(i, QStringLiteral("users/ana/queued/q%1").arg(i), {{QStringLiteral("i"), std::int64_t(i)}});
    // Until the server has filled the connection and waits on it (nothing more goes out).
    std::int64_t sent = -1;
    int still = 0;
    ASSERT_TRUE(waitUntil([&] {
        const std::int64_t now = server.service().documentsSent();
        still = now == sent ? still + 1 : 0;
        sent = now;
        return still >= 50;
    }));
    ASSERT_LT(sent - before, docs) << "the whole history went before the connection filled: nothing waited";
    back.resumeReading();
    EXPECT_TRUE(waitUntil([&] { return back.count("ack") == queued || back.closed; }, std::chrono::seconds(30)))
        << back.count("changes") << " pages, " << back.count("current") << " current, " << back.count("ack") << " acks";
    EXPECT_EQ(back.count("current"), 1);
    EXPECT_EQ(int(back.paths().size()), docs + queued);
}

// Eight computers that stop (a laptop shut, a process stopped) do not hold the person's eight
// slots until TCP gives up: idle streams are pinged, a silent one is ended, and one that answers
// stays however long it is idle.
TEST(DbStreamLimits, SilentStreamsFreeTheirSlotsWhileIdleOnesThatAnswerStay) {
    platform::ScopedManualClock clock;
    StreamServer server(home() + QStringLiteral("/srv"), true);
    const auto limits = server.service().limits();
    std::vector<std::unique_ptr<RawStream>> stopped;
    for (int i = 0; i < 8; ++i) {
        stopped.push_back(std::make_unique<RawStream>(server, QStringLiteral("ana"), QStringLiteral("c%1").arg(i)));
        ASSERT_TRUE(stopped.back()->waitFor("current"));
    }
    RawStream idle(server, QStringLiteral("ben"), QStringLiteral("idle"));
    ASSERT_TRUE(idle.waitFor("current"));
    for (auto &s : stopped) s->stopReading();
    {
        RawStream ninth(server, QStringLiteral("ana"), QStringLiteral("c8"));
        ASSERT_TRUE(ninth.waitFor("error"));
        EXPECT_EQ(stream::text(*ninth.first("error"), "code"), QStringLiteral("resource-exhausted"));
    }

    // The idle stream answers each ping as it comes (its pongs are read between the steps).
    const int steps = int(limits.silentLimit / limits.pingAfter) + 1;
    for (int step = 1; step <= steps; ++step) {
        clock->advance(limits.pingAfter);
        ASSERT_TRUE(waitUntil([&] { return server.service().pongsHeard() >= step; })) << "no ping at step " << step;
    }
    idle.sync(7);
    EXPECT_TRUE(idle.waitFor("synced")) << "an idle stream that answers was ended";
    EXPECT_FALSE(idle.closed);

    RawStream back(server, QStringLiteral("ana"), QStringLiteral("c8"));
    EXPECT_TRUE(back.waitFor("current")) << "the stopped computers still hold every slot";
    EXPECT_EQ(back.count("error"), 0);
}

// What one person writes for others to read has a share an hour, and a smaller one a minute:
// past either such a write is refused clearly, the person's own documents are still taken, and
// the time passing frees it.
TEST(DbStreamLimits, APersonsWritesForOthersHaveAShareAnHourAndAMinute) {
    const struct {
        const char *name;
        bool hourly;
        std::chrono::minutes frees;
    } cases[] = {{"an hour", true, std::chrono::minutes(61)}, {"a minute", false, std::chrono::minutes(2)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        platform::ScopedManualClock clock;
        StreamServer server(home() + QStringLiteral("/srv-") + QString::number(c.hourly), true);
        auto limits = server.service().limits();
        (c.hourly ? limits.sharedBytesPerHour : limits.sharedBytesPerMinute) = 1024 * 1024;
        limits.pingAfter = limits.silentLimit = std::chrono::hours(24);  // the time passes in one step
        server.service().setLimits(limits);
        RawStream ana(server, QStringLiteral("ana"), QStringLiteral("desk"));
        ASSERT_TRUE(ana.waitFor("current"));
        const auto journal = [](int i) {
            CloudMap doc = bigDoc(i, 100 * 1024);
            doc.insert(QStringLiteral("userId"), QStringLiteral("ana"));
            return doc;
        };
        const auto answer = [&](std::int64_t id) -> QString {
            const auto of = [&]() -> const CloudMap * {
                for (const CloudMap &f : ana.frames)
                    if (stream::integer(f, "id") == id) return &f;
                return nullptr;
            };
            waitUntil([&] { return of() != nullptr; });
            return of() ? stream::text(*of(), "t") + QLatin1Char(' ') + stream::text(*of(), "code") : QStringLiteral("none");
        };
        std::int64_t id = 0;
        int taken = 0;
        QString refused;
        for (; taken < 30; ++taken) {
            ana.write(++id, QStringLiteral("journals/j%1").arg(taken), journal(taken));
            refused = answer(id);
            if (refused != QStringLiteral("ack ")) break;
        }
        EXPECT_EQ(refused, QStringLiteral("reject resource-exhausted"));
        EXPECT_GE(taken, 5) << "refused well before its share";
        EXPECT_LE(taken, 11) << "past its share of 1 MB";
        EXPECT_FALSE(platform::cloud::AdminAccess::core(server.db()).adminRead(QStringLiteral("journals/j%1").arg(taken)));
        ana.write(++id, QStringLiteral("users/ana/notes/mine"), bigDoc(1, 100 * 1024));
        EXPECT_EQ(answer(id), QStringLiteral("ack ")) << "the person's own tree is not held back";

        clock->advance(c.frees);
        ana.write(++id, QStringLiteral("journals/later"), journal(98));
        EXPECT_EQ(answer(id), QStringLiteral("ack "));
    }
}

// The share counts only what others read: what only its writer reads (a draft, a keyed
// document, a private profile) and a deletion cost nothing, a like on another's large document
// costs the like's own bytes, and a write, or a frame of them, larger than what is left of the
// share is refused whole before any of it is stored.
TEST(DbStreamLimits, TheShareCountsWhatOthersReadAndAWriteMustFitWhatIsLeft) {
    platform::ScopedManualClock clock;
    StreamServer server(home() + QStringLiteral("/srv-share"), true);
    auto limits = server.service().limits();
    limits.sharedBytesPerMinute = 1024 * 1024;
    limits.pingAfter = limits.silentLimit = std::chrono::hours(24);
    server.service().setLimits(limits);
    auto &core = platform::cloud::AdminAccess::core(server.db());
    const qint64 big = 200 * 1024;
    const auto owned = [&](int i, const char *extra = nullptr) {
        CloudMap doc = bigDoc(i, big);
        doc.insert(QStringLiteral("userId"), QStringLiteral("ana"));
        if (extra) doc.insert(QString::fromLatin1(extra), CloudMap{{QStringLiteral("privateProfile"), true}});
        return doc;
    };
    CloudMap bobs = bigDoc(0, big);
    bobs.insert(QStringLiteral("userId"), QStringLiteral("bob"));
    bobs.insert(QStringLiteral("likes"), std::int64_t(0));
    core.adminWrite({Mutation::set(QStringLiteral("characters/bobs"), bobs, false)});
    RawStream ana(server, QStringLiteral("ana"), QStringLiteral("desk"));
    ASSERT_TRUE(ana.waitFor("current"));
    std::int64_t id = 0;

    // Many times the share's worth, each a document only ana reads.
    const std::vector<std::pair<QString, CloudMap>> hers = {
        {QStringLiteral("social_post_drafts/d1"), owned(1)}, {QStringLiteral("social_post_drafts/d2"), owned(2)},
        {QStringLiteral("social_post_drafts/d3"), owned(3)}, {QStringLiteral("social_post_drafts/d4"), owned(4)},
        {QStringLiteral("social_post_drafts/d5"), owned(5)}, {QStringLiteral("social_post_drafts/d6"), owned(6)},
        {QStringLiteral("following/ana"), bigDoc(7, big)},   {QStringLiteral("avatars/hidden"), owned(8, "profileSettings")},
    };
    for (const auto &[path, doc] : hers) {
        ana.write(++id, path, doc);
        EXPECT_EQ(ana.answerTo(id), QStringLiteral("ack")) << qPrintable(path);
    }
    // Liking and unliking bob's large character twenty times over: its own few bytes each.
    const QString like = QStringLiteral("characters/bobs/liked_by/ana");
    for (int i = 0; i < 20; ++i) {
        const std::int64_t step = i % 2 ? -1 : 1;
        Mutation entry = step > 0 ? Mutation::set(like, CloudMap{{QStringLiteral("timestamp"), platform::Clock::current().now()}}, false)
                                  : Mutation::remove(like);
        ana.write(++id, {entry, Mutation::update(QStringLiteral("characters/bobs"), CloudMap{{QStringLiteral("likes"), CloudValue::increment(step)}})});
        ASSERT_EQ(ana.answerTo(id), QStringLiteral("ack")) << "like " << i;
    }

    // Six public documents in one batch are more than the whole share: refused, none stored.
    const auto journals = [&](int first, int n) {
        std::vector<Mutation> batch;
        for (int i = first; i < first + n; ++i) batch.push_back(Mutation::set(QStringLiteral("journals/j%1").arg(i), owned(i), false));
        return batch;
    };
    const auto stored = [&](int i) { return bool(core.adminRead(QStringLiteral("journals/j%1").arg(i))); };
    ana.write(++id, journals(0, 6));
    EXPECT_EQ(ana.answerTo(id), QStringLiteral("reject resource-exhausted"));
    EXPECT_TRUE(stream::text(ana.frames.back(), "message").contains(QStringLiteral("smaller parts")));
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(stored(i)) << i;
    // Four fit; two more do not fit what is left (refused whole), one does.
    ana.write(++id, journals(0, 4));
    EXPECT_EQ(ana.answerTo(id), QStringLiteral("ack")) << "the drafts, the follow and the likes cost nothing";
    ana.write(++id, journals(4, 2));
    EXPECT_EQ(ana.answerTo(id), QStringLiteral("reject resource-exhausted"));
    EXPECT_EQ(stream::text(ana.frames.back(), "message"), server::PublicShare::refusal());
    EXPECT_FALSE(stored(4));
    EXPECT_FALSE(stored(5));
    // Folded, the same two come back to be sent one by one, and only the one that fits is taken.
    ana.writeFolded(id + 1, journals(4, 2));
    EXPECT_EQ(ana.answerTo(id + 2), QStringLiteral("unfold"));
    EXPECT_FALSE(stored(4));
    const std::size_t unfolded = ana.frames.size();
    ana.write(++id, journals(4, 1), true);
    EXPECT_EQ(ana.answerTo(id, unfolded), QStringLiteral("ack"));
    ana.write(++id, journals(5, 1));
    EXPECT_EQ(ana.answerTo(id, unfolded), QStringLiteral("reject resource-exhausted"));
    // The share spent, her own documents and her deletions are still taken.
    ana.remove(++id, QStringLiteral("journals/j0"));
    EXPECT_EQ(ana.answerTo(id), QStringLiteral("ack"));
    EXPECT_FALSE(stored(0));
    ana.write(++id, QStringLiteral("social_post_drafts/d9"), owned(9));
    EXPECT_EQ(ana.answerTo(id), QStringLiteral("ack"));

    clock->advance(std::chrono::minutes(2));
    ana.write(++id, journals(5, 1));
    EXPECT_EQ(ana.answerTo(id), QStringLiteral("ack")) << "a minute later";
}

// A route's like or view on another's document costs the step's bytes, not the document's;
// what the person published costs what it stores.
TEST(DbStreamLimits, ARoutesLikeCostsItsStepAndAPublishedDocumentItsSize) {
    platform::ScopedManualClock clock;
    StreamServer server(home() + QStringLiteral("/srv-route-share"), true);
    auto &core = platform::cloud::AdminAccess::core(server.db());
    CloudMap bobs = bigDoc(0, 200 * 1024);
    bobs.insert(QStringLiteral("userId"), QStringLiteral("bob"));
    CloudMap anas = bigDoc(1, 200 * 1024);
    anas.insert(QStringLiteral("userId"), QStringLiteral("ana"));
    core.adminWrite({Mutation::set(QStringLiteral("characters/bobs"), bobs, false), Mutation::set(QStringLiteral("characters/anas"), anas, false),
                     Mutation::set(QStringLiteral("characters/bobs/liked_by/ana"), CloudMap{{QStringLiteral("timestamp"), platform::Clock::current().now()}}, false)});
    server::PublicShare share;
    share.setLimits({64 * 1024 * 1024, 1024 * 1024});
    for (int i = 0; i < 50; ++i) share.countStored(core, QStringLiteral("ana"), {QStringLiteral("characters/bobs"), QStringLiteral("characters/bobs/liked_by/ana")});
    EXPECT_GT(share.left(QStringLiteral("ana")), 1024 * 1024 - 50 * 200) << "fifty likes of a 200 KB character";
    share.countStored(core, QStringLiteral("ana"), {QStringLiteral("characters/anas")});
    EXPECT_LT(share.left(QStringLiteral("ana")), 1024 * 1024 - 200 * 1024);
}

// Before it says who it is a stream sends one small hello and nothing else: a frame that
// announces megabytes is refused from its header, its payload never waited for, and so is a
// hello padded past a few KB; once the hello is taken, large writes are read as ever.
TEST(DbStreamLimits, AStreamSendsOnlyASmallHelloBeforeItSaysWhoItIs) {
    StreamServer server(home() + QStringLiteral("/srv-hello"), true);
    const auto opened = [&](QTcpSocket &tcp) {
        tcp.connectToHost(QHostAddress::LocalHost, quint16(server.url().port()));
        if (!tcp.waitForConnected(5000)) return false;
        tcp.write("GET /cloud/v1/db HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        QByteArray head;
        waitUntil([&] {
            head += tcp.readAll();
            return head.contains("\r\n\r\n") || tcp.state() != QAbstractSocket::ConnectedState;
        });
        return head.startsWith("HTTP/1.1 101");
    };
    // A client's binary frame, masked, that says it holds `length` bytes; `payload` of them follow.
    const auto frameHead = [](quint64 length) {
        QByteArray f;
        f.append(char(0x82));
        f.append(char(0x80 | 127));
        for (int i = 7; i >= 0; --i) f.append(char((length >> (8 * i)) & 0xff));
        f.append(QByteArray(4, '\0'));  // a mask of zeros leaves the payload as it is
        return f;
    };
    {
        QTcpSocket tcp;
        ASSERT_TRUE(opened(tcp));
        tcp.write(frameHead(64 * 1024 * 1024) + QByteArray(256 * 1024, 'x'));
        EXPECT_TRUE(waitUntil([&] {
            tcp.readAll();
            return tcp.state() != QAbstractSocket::ConnectedState;
        }, std::chrono::seconds(10)))
            << "the server waited for the rest of 64 MB from a stream that said nothing of itself";
    }
    {
        QWebSocket socket;
        bool closed = false;
        QObject::connect(&socket, &QWebSocket::disconnected, &socket, [&] { closed = true; });
        socket.open(server.url());
        ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        const QByteArray hello = stream::encode(CloudMap{{QStringLiteral("t"), QStringLiteral("hello")},
                                                         {QStringLiteral("token"), server.tokenFor(QStringLiteral("ana"))},
                                                         {QStringLiteral("client"), QStringLiteral("big")}});
        EXPECT_LT(hello.size(), 8 * 1024) << "a hello as the app sends it fits";
        QByteArray tooBig = hello;
        tooBig.append(QByteArray(16 * 1024, ' '));
        socket.sendBinaryMessage(tooBig);
        EXPECT_TRUE(waitUntil([&] { return closed; })) << "a hello of 24 KB";
    }
    RawStream ana(server, QStringLiteral("ana"), QStringLiteral("desk"));
    ASSERT_TRUE(ana.waitFor("welcome"));
    ana.write(1, QStringLiteral("users/ana/notes/big"), bigDoc(1, 900 * 1024));
    EXPECT_EQ(ana.answerTo(1), QStringLiteral("ack")) << "the hello taken, a large write is read";
}

// Every frame costs the server its reading, refused or not: past its bytes of a second a person's
// streams, all of them, are not read again until the second is over; anyone else is read as ever.
TEST(DbStreamLimits, APersonReadPastTheirBytesOfASecondWaitsForTheNextWhileOthersGoOn) {
    platform::ScopedManualClock clock;
    StreamServer server(home() + QStringLiteral("/srv-read"), true);
    auto limits = server.service().limits();
    limits.readBytesPerSecond = 1024 * 1024;
    limits.pingAfter = limits.silentLimit = std::chrono::hours(24);
    server.service().setLimits(limits);
    RawStream desk(server, QStringLiteral("ana"), QStringLiteral("desk"));
    RawStream laptop(server, QStringLiteral("ana"), QStringLiteral("laptop"));
    RawStream bob(server, QStringLiteral("bob"), QStringLiteral("desk"));
    ASSERT_TRUE(desk.waitFor("current") && laptop.waitFor("current") && bob.waitFor("current"));
    const auto answered = [](const RawStream &s, std::int64_t id) {
        return std::any_of(s.frames.begin(), s.frames.end(), [id](const CloudMap &f) {
            return stream::text(f, "t") == QLatin1String("ack") && stream::integer(f, "id") == id;
        });
    };
    desk.write(1, QStringLiteral("users/ana/notes/a"), bigDoc(1, 700 * 1024));
    ASSERT_TRUE(waitUntil([&] { return answered(desk, 1); }));
    // The frame past the bytes is still handled; what comes after it waits.
    desk.write(2, QStringLiteral("users/ana/notes/b"), bigDoc(2, 700 * 1024));
    ASSERT_TRUE(waitUntil([&] { return answered(desk, 2); }));
    desk.write(3, QStringLiteral("users/ana/notes/c"), bigDoc(3, 10));
    laptop.write(1, QStringLiteral("users/ana/notes/d"), bigDoc(4, 10));
    bob.write(1, QStringLiteral("users/bob/notes/e"), bigDoc(5, 10));
    EXPECT_TRUE(waitUntil([&] { return answered(bob, 1); })) << "another person waits for nobody";
    waitUntil([&] { return answered(desk, 3) || answered(laptop, 1); }, std::chrono::milliseconds(300));
    EXPECT_FALSE(answered(desk, 3)) << "read again within the second";
    EXPECT_FALSE(answered(laptop, 1)) << "the person's other stream was read within the second";

    clock->advance(std::chrono::seconds(1));
    EXPECT_TRUE(waitUntil([&] { return answered(desk, 3) && answered(laptop, 1); }));
    EXPECT_FALSE(desk.closed || laptop.closed);
}

// A connection is read a share a turn, and a frame larger than the share (a message of a few
// megabytes goes in frames of half a megabyte) comes together over several turns: sent all at
// once, large writes and small ones between them are each stored whole and answered in order.
TEST(DbStreamReading, FramesLargerThanAReadShareComeWholeAndNothingIsLost) {
    StreamServer server(home() + QStringLiteral("/srv-large"), true);
    auto limits = server.service().limits();
    limits.readBytesPerSecond = std::int64_t(1) << 30;
    server.service().setLimits(limits);
    RawStream ana(server, QStringLiteral("ana"), QStringLiteral("desk"));
    ASSERT_TRUE(ana.waitFor("current"));
    // Each write a batch of documents of these sizes: up to 2.7 MB a message.
    const std::vector<std::vector<qint64>> writes = {{900 * 1024, 900 * 1024, 900 * 1024}, {10}, {600 * 1024}, {900 * 1024, 500 * 1024},
                                                     {10}, {10}, {900 * 1024, 900 * 1024}, {40 * 1024}, {10}};
    const int count = int(writes.size());
    const auto pathOf = [](int i, std::size_t d) { return QStringLiteral("users/ana/notes/n%1-%2").arg(i).arg(d); };
    const auto docOf = [](int i, std::size_t d, qint64 bytes) { return bigDoc(i * 3 + int(d), bytes); };
    for (int i = 0; i < count; ++i) {
        std::vector<Mutation> batch;
        for (std::size_t d = 0; d < writes[std::size_t(i)].size(); ++d)
            batch.push_back(Mutation::set(pathOf(i, d), docOf(i, d, writes[std::size_t(i)][d]), false));
        ana.write(i + 1, batch);
    }
    ASSERT_TRUE(waitUntil([&] { return ana.count("ack") + ana.count("reject") == count || ana.closed; }, std::chrono::seconds(30)))
        << ana.count("ack") << " answered";
    EXPECT_FALSE(ana.closed);
    EXPECT_EQ(ana.count("ack"), count);
    std::vector<std::int64_t> answered;
    for (const CloudMap &f : ana.frames)
        if (stream::text(f, "t") == QLatin1String("ack")) answered.push_back(stream::integer(f, "id"));
    EXPECT_TRUE(std::is_sorted(answered.begin(), answered.end())) << "answered out of order";
    auto &core = platform::cloud::AdminAccess::core(server.db());
    for (int i = 0; i < count; ++i)
        for (std::size_t d = 0; d < writes[std::size_t(i)].size(); ++d) {
            const auto doc = core.adminRead(pathOf(i, d));
            ASSERT_TRUE(doc) << pathOf(i, d).toStdString();
            EXPECT_EQ(doc->data, docOf(i, d, writes[std::size_t(i)][d])) << pathOf(i, d).toStdString() << " was not stored whole";
        }
}

// A person who sends megabytes without waiting is read no further while their fill waits to be
// handled: the rest stays in the kernel, not in the server's queue, and another person's small
// write is answered among the flood's first, not behind it. Every one of the flood's writes is
// still read, stored and answered.
TEST(DbStreamReading, AFloodWaitsInTheKernelWhileAnotherPersonsSmallWriteGoesOn) {
    StreamServer server(home() + QStringLiteral("/srv-kernel"), true);
    auto limits = server.service().limits();
    limits.readBytesPerSecond = std::int64_t(1) << 30;  // only the reading's own bound holds it back
    server.service().setLimits(limits);
    RawStream flood(server, QStringLiteral("flood"), QStringLiteral("desk"));
    RawStream bea(server, QStringLiteral("bea"), QStringLiteral("desk"));
    ASSERT_TRUE(flood.waitFor("current") && bea.waitFor("current"));
    constexpr int floodWrites = 40;
    for (int i = 1; i <= floodWrites; ++i) flood.write(i, QStringLiteral("users/flood/notes/n%1").arg(i), bigDoc(i, 256 * 1024));
    // Into the kernel at once, as far as it takes them, as a client of its own would.
    flood.socket.flush();
    ASSERT_TRUE(waitUntil([&] { return flood.count("ack") >= 1 || flood.closed; }));
    bea.write(1, QStringLiteral("users/bea/notes/n"), bigDoc(0, 10));
    ASSERT_EQ(bea.answerTo(1), QStringLiteral("ack"));
    ASSERT_TRUE(waitUntil([&] { return flood.count("ack") + flood.count("reject") == floodWrites || flood.closed; }, std::chrono::seconds(60)))
        << flood.count("ack") << " of the flood answered";
    EXPECT_FALSE(flood.closed);
    EXPECT_EQ(flood.count("ack"), floodWrites);
    const std::int64_t beas = stream::integer(*bea.first("ack"), "version");
    int before = 0;
    for (const CloudMap &f : flood.frames)
        if (stream::text(f, "t") == QLatin1String("ack")) before += stream::integer(f, "version") < beas;
    EXPECT_LE(before, 10) << "the small write waited behind the flood";
    EXPECT_LE(server.service().mostWaiting(), std::size_t(4)) << "the flood was read into the server ahead of its handling";
    const auto stored = platform::cloud::AdminAccess::core(server.db()).adminDump(QStringLiteral("users/flood/notes"));
    EXPECT_EQ(int(stored.size()), floodWrites);
}

// A person's writes for others go at the pace their readers are sent them, and a reader that
// stopped reading paces no one: the writer's public writes, sent all at once, are all taken,
// the reader that reads has every one, and the stopped one too once it reads again.
TEST(DbStreamReading, AStoppedReaderHoldsNoWriterBack) {
    StreamServer server(home() + QStringLiteral("/srv-paced"), true);
    RawStream stopped(server, QStringLiteral("bob"), QStringLiteral("desk"));
    RawStream reading(server, QStringLiteral("cai"), QStringLiteral("desk"));
    RawStream ana(server, QStringLiteral("ana"), QStringLiteral("desk"));
    ASSERT_TRUE(stopped.waitFor("current") && reading.waitFor("current") && ana.waitFor("current"));
    stopped.stopReading();
    constexpr int writes = 30;
    QSet<QString> paths;
    for (int i = 1; i <= writes; ++i) {
        CloudMap doc = bigDoc(i, 100 * 1024);
        doc.insert(QStringLiteral("userId"), QStringLiteral("ana"));
        paths.insert(QStringLiteral("journals/j%1").arg(i));
        ana.write(i, QStringLiteral("journals/j%1").arg(i), doc);
    }
    ASSERT_TRUE(waitUntil([&] { return ana.count("ack") + ana.count("reject") == writes || ana.closed; }, std::chrono::seconds(30)))
        << ana.count("ack") << " answered";
    EXPECT_EQ(ana.count("ack"), writes);
    EXPECT_TRUE(waitUntil([&] { return reading.paths().contains(paths); })) << reading.paths().size() << " of " << writes;
    stopped.resumeReading();
    EXPECT_TRUE(waitUntil([&] { return stopped.paths().contains(paths) || stopped.closed; }, std::chrono::seconds(30)))
        << stopped.paths().size() << " of " << writes;
}

// A sender far ahead of its answers (without the window the app keeps) is refused in words once
// its bound of frames waits, having written nothing twice; another person goes on meanwhile.
TEST(DbStreamLimits, ASenderFarAheadOfItsAnswersIsRefusedInWords) {
    StreamServer server(home() + QStringLiteral("/srv-ahead"), true);
    auto limits = server.service().limits();
    limits.waitingFrames = 40;
    limits.pingAfter = std::chrono::milliseconds(300);
    server.service().setLimits(limits);
    RawStream desk(server, QStringLiteral("ana"), QStringLiteral("desk"));
    RawStream bob(server, QStringLiteral("bob"), QStringLiteral("desk"));
    ASSERT_TRUE(desk.waitFor("current") && bob.waitFor("current"));
    constexpr int writes = 2000;
    for (int i = 1; i <= writes; ++i) desk.write(i, QStringLiteral("users/ana/notes/n%1").arg(i), bigDoc(i, 10));
    ASSERT_TRUE(desk.waitFor("error")) << desk.count("ack") << " answered, no refusal";
    EXPECT_EQ(stream::text(*desk.first("error"), "code"), QStringLiteral("resource-exhausted"));
    EXPECT_TRUE(waitUntil([&] { return desk.closed; }));
    EXPECT_LT(desk.count("ack"), writes);
    const auto stored = platform::cloud::AdminAccess::core(server.db()).adminDump(QStringLiteral("users/ana/notes"));
    EXPECT_EQ(int(stored.size()), desk.count("ack")) << "what was answered is what was stored";
    bob.write(1, QStringLiteral("users/bob/notes/n"), bigDoc(1, 10));
    EXPECT_TRUE(waitUntil([&] { return bob.count("ack") == 1; }));
}

// A deletion goes to those who could read the document as it last was, as it happens and in a
// later hello's history alike (whose pages end on whole commits: a commit's deletions share one
// version): another person hears of the published post they read, never of the owner's draft,
// private avatar, conversation or what hung under them, not even their ids.
TEST(DbStreamDeletions, ReachOnlyThoseWhoCouldReadTheDocument) {
    StreamServer server(home() + QStringLiteral("/srv-gone"), true);
    auto &core = platform::cloud::AdminAccess::core(server.db());
    const CloudMap anas{{QStringLiteral("userId"), QStringLiteral("ana")}, {QStringLiteral("text"), QStringLiteral("x")}};
    CloudMap privateAvatar = anas;
    privateAvatar.insert(QStringLiteral("profileSettings"), CloudMap{{QStringLiteral("privateProfile"), true}});
    const QString draft = QStringLiteral("social_post_drafts/d1"), avatar = QStringLiteral("avatars/avP"),
                  post = QStringLiteral("quarn_feed_posts/p1"), job = QStringLiteral("generation_processes/g1"),
                  underJob = QStringLiteral("generation_processes/g1/steps/s1");
    // Two the server itself deletes later: a conversation between ana and carl, a private avatar.
    const QString talk = QStringLiteral("conversations/cv1"), hidden = QStringLiteral("avatars/avQ");
    core.adminWrite({Mutation::set(draft, anas, false), Mutation::set(avatar, privateAvatar, false), Mutation::set(post, anas, false),
                     Mutation::set(job, anas, false), Mutation::set(underJob, anas, false), Mutation::set(hidden, privateAvatar, false),
                     Mutation::set(talk, CloudMap{{QStringLiteral("participantUserIds"), platform::cloud::CloudArray{CloudValue("ana"), CloudValue("carl")}}}, false)});
    RawStream ana(server, QStringLiteral("ana"), QStringLiteral("desk"));
    RawStream ben(server, QStringLiteral("ben"), QStringLiteral("desk"));
    ASSERT_TRUE(ana.waitFor("current") && ben.waitFor("current"));
    ASSERT_FALSE(ben.paths().contains(draft));
    ASSERT_TRUE(ben.paths().contains(post));
    const std::int64_t since = ben.lastUpTo();
    ana.frames.clear();
    ben.frames.clear();

    ana.remove(1, draft);
    ana.remove(2, avatar);
    ana.remove(3, post);
    // A top document and what hangs under it, in one commit.
    ana.socket.sendBinaryMessage(stream::encode(CloudMap{
        {QStringLiteral("t"), QStringLiteral("write")},
        {QStringLiteral("id"), std::int64_t(4)},
        {QStringLiteral("batch"), stream::encodeBatch(OpKind::Batch, {Mutation::remove(underJob), Mutation::remove(job)})}}));
    ASSERT_TRUE(waitUntil([&] { return ana.count("ack") == 4; })) << ana.count("reject");
    // As a route deletes: what they were is kept with the write.
    const auto wasTalk = core.adminRead(talk), wasHidden = core.adminRead(hidden);
    core.adminWrite({Mutation::remove(talk), Mutation::remove(hidden)});
    server::DbStreamService::keepDeleted(core, {wasTalk, wasHidden});
    ana.sync(5);
    ben.sync(1);
    ASSERT_TRUE(ana.waitFor("synced") && ben.waitFor("synced"));
    const QSet<QString> mine{draft, avatar, post, job, underJob, talk, hidden};
    EXPECT_EQ(ana.paths(), mine) << "the owner hears of each";
    EXPECT_EQ(ben.paths(), QSet<QString>{post}) << "another person only of the post they read";

    // Later, from the version each had before: the history tells the same.
    RawStream anaLater(server, QStringLiteral("ana"), QStringLiteral("laptop"), since);
    RawStream benLater(server, QStringLiteral("ben"), QStringLiteral("laptop"), since);
    ASSERT_TRUE(anaLater.waitFor("current") && benLater.waitFor("current"));
    EXPECT_EQ(anaLater.paths(), mine);
    EXPECT_EQ(benLater.paths(), QSet<QString>{post});
}

// The answers that came for write ids, in the order they came: "ack" or "reject <code>".
std::vector<std::pair<std::int64_t, QString>> answers(const RawStream &s) {
    std::vector<std::pair<std::int64_t, QString>> out;
    for (const CloudMap &f : s.frames) {
        const QString t = stream::text(f, "t");
        if (t == QLatin1String("ack")) out.emplace_back(stream::integer(f, "id"), QStringLiteral("ack"));
        else if (t == QLatin1String("reject")) out.emplace_back(stream::integer(f, "id"), t + QLatin1Char(' ') + stream::text(f, "code"));
    }
    return out;
}

std::set<std::int64_t> ackVersions(const RawStream &s) {
    std::set<std::int64_t> out;
    for (const CloudMap &f : s.frames)
        if (stream::text(f, "t") == QLatin1String("ack")) out.insert(stream::integer(f, "version"));
    return out;
}

Mutation counted(const QString &path) { return Mutation::set(path, {{QStringLiteral("n"), CloudValue::increment(std::int64_t(1))}}, true); }

// The server's documents in its own SQLite file, or on PostgreSQL (skipped without a cluster).
class DbStreamRuns : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!GetParam()) return;
        QString why;
        store = PostgresTestDatabase::freshSchemaUri(&why);
        if (store.isEmpty()) GTEST_SKIP() << why.toStdString();
    }
    std::unique_ptr<StreamServer> server(const QString &name) {
        return std::make_unique<StreamServer>(home() + QStringLiteral("/srv-run-") + name, true, store);
    }
    QString store;
};
INSTANTIATE_TEST_SUITE_P(Stores, DbStreamRuns, ::testing::Bool(),
                         [](const auto &info) { return info.param ? std::string("PostgreSQL") : std::string("SQLite"); });

// Writes the app sent together (its unanswered window) and read together are stored in one
// commit, and each is still its own: answered once, in order, judged by the rules and the store
// against what the writes before it left, refused alone.
TEST_P(DbStreamRuns, WritesReadTogetherAreOneCommitAndEachIsAnsweredOrRefusedAlone) {
    struct Case {
        const char *name;
        std::vector<std::vector<Mutation>> writes;
        std::vector<QString> expected;  // per id, in order
    };
    const QString notes = QStringLiteral("users/ana/notes/");
    const std::vector<Case> cases = {
        {"all taken",
         {{Mutation::set(notes + "a", {{QStringLiteral("i"), std::int64_t(1)}}, false)},
          {Mutation::set(notes + "b", {{QStringLiteral("i"), std::int64_t(2)}}, false)},
          {counted(notes + "c")},
          {counted(notes + "c")},
          {Mutation::set(notes + "d", {{QStringLiteral("i"), std::int64_t(4)}}, false)}},
         {"ack", "ack", "ack", "ack", "ack"}},
        // The rules refuse another person's tree: that write alone.
        {"one the rules refuse",
         {{Mutation::set(notes + "a", {{QStringLiteral("i"), std::int64_t(1)}}, false)},
          {Mutation::set(QStringLiteral("users/bob/notes/x"), {{QStringLiteral("i"), std::int64_t(2)}}, false)},
          {counted(notes + "c")}},
         {"ack", "reject permission-denied", "ack"}},
        // An update needs its document: one made by an earlier write of the run counts, one
        // made by none is refused, and the writes around it are stored.
        {"one the store refuses",
         {{Mutation::set(notes + "made", {{QStringLiteral("i"), std::int64_t(1)}}, false)},
          {Mutation::update(notes + "missing", CloudMap{{QStringLiteral("i"), std::int64_t(2)}})},
          {Mutation::update(notes + "made", CloudMap{{QStringLiteral("i"), std::int64_t(3)}})}},
         {"ack", "reject not-found", "ack"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (GetParam()) store = PostgresTestDatabase::freshSchemaUri(nullptr);
        const auto owned = server(QString::fromLatin1(c.name).replace(u' ', u'-'));
        StreamServer &server = *owned;
        RawStream ana(server, QStringLiteral("ana"), QStringLiteral("desk"));
        ASSERT_TRUE(ana.waitFor("current"));
        // Sent without the loop turning: the server reads them at once, together.
        for (std::size_t i = 0; i < c.writes.size(); ++i) ana.write(std::int64_t(i + 1), c.writes[i]);
        ASSERT_TRUE(waitUntil([&] { return answers(ana).size() >= c.writes.size() || ana.closed; }));
        std::vector<std::pair<std::int64_t, QString>> expected;
        for (std::size_t i = 0; i < c.expected.size(); ++i) expected.emplace_back(std::int64_t(i + 1), c.expected[i]);
        EXPECT_EQ(answers(ana), expected);
        EXPECT_EQ(ackVersions(ana).size(), 1u) << "one commit: every ack has its version";
        auto &core = platform::cloud::AdminAccess::core(server.db());
        EXPECT_EQ(core.adminStore().lastApplied(QStringLiteral("ana/desk")).first, std::int64_t(c.writes.size()));
        for (std::size_t i = 0; i < c.writes.size(); ++i)
            if (c.expected[i] != QLatin1String("ack")) EXPECT_TRUE(core.adminStore().rejected(QStringLiteral("ana/desk"), std::int64_t(i + 1))) << i + 1;
        if (c.name == std::string("all taken")) {
            EXPECT_EQ(core.adminRead(notes + "c")->data.value(QStringLiteral("n")), CloudValue(std::int64_t(2)));
            EXPECT_EQ(core.adminDump(QStringLiteral("users/ana/notes")).size(), 4u);
        } else if (c.name == std::string("one the rules refuse")) {
            EXPECT_FALSE(core.adminRead(QStringLiteral("users/bob/notes/x")));
            EXPECT_TRUE(core.adminRead(notes + "a") && core.adminRead(notes + "c"));
        } else {
            EXPECT_FALSE(core.adminRead(notes + "missing"));
            EXPECT_EQ(core.adminRead(notes + "made")->data.value(QStringLiteral("i")), CloudValue(std::int64_t(3)));
        }
        // Sent again (an answer lost): the same answers, nothing applied twice.
        const std::size_t before = ana.frames.size();
        for (std::size_t i = 0; i < c.writes.size(); ++i) ana.write(std::int64_t(i + 1), c.writes[i]);
        for (std::size_t i = 0; i < c.writes.size(); ++i) EXPECT_EQ(ana.answerTo(std::int64_t(i + 1), before), c.expected[i]) << "again " << i + 1;
        if (c.name == std::string("all taken")) EXPECT_EQ(core.adminRead(notes + "c")->data.value(QStringLiteral("n")), CloudValue(std::int64_t(2)));
    }
}

// The server stops after a run's commit and before its answers: the app sends the run again
// to the server started anew, which knows every id of it and applies none twice.
TEST_P(DbStreamRuns, ARunStoredButNotAnsweredBeforeARestartIsKnownWhenSentAgain) {
    const auto owned = server(QStringLiteral("restart"));
    StreamServer &server = *owned;
    const QString counter = QStringLiteral("users/ana/counters/c");
    constexpr int kRun = 6;
    {
        RawStream ana(server, QStringLiteral("ana"), QStringLiteral("desk"));
        ASSERT_TRUE(ana.waitFor("current"));
        server.service().dropAfterNextWrite();
        for (int i = 1; i <= kRun; ++i) ana.write(i, {counted(counter)});
        ASSERT_TRUE(waitUntil([&] { return ana.closed; }));
        EXPECT_TRUE(answers(ana).empty()) << "the connection ended before any answer";
    }
    const auto stored = [&]() -> platform::cloud::detail::DbCore & { return platform::cloud::AdminAccess::core(server.db()); };
    ASSERT_EQ(stored().adminRead(counter)->data.value(QStringLiteral("n")), CloudValue(std::int64_t(kRun))) << "the run was one commit, stored whole";
    server.stop();
    server.start();
    RawStream again(server, QStringLiteral("ana"), QStringLiteral("desk"));
    ASSERT_TRUE(again.waitFor("current"));
    EXPECT_EQ(stored().adminStore().lastApplied(QStringLiteral("ana/desk")).first, kRun);
    for (int i = 1; i <= kRun; ++i) again.write(i, {counted(counter)});
    for (int i = 1; i <= kRun; ++i) EXPECT_EQ(again.answerTo(i), QStringLiteral("ack")) << i;
    EXPECT_EQ(stored().adminRead(counter)->data.value(QStringLiteral("n")), CloudValue(std::int64_t(kRun)));
    // And the next one is applied.
    again.write(kRun + 1, {counted(counter)});
    EXPECT_EQ(again.answerTo(kRun + 1), QStringLiteral("ack"));
    EXPECT_EQ(stored().adminRead(counter)->data.value(QStringLiteral("n")), CloudValue(std::int64_t(kRun + 1)));
}

} // namespace
} // namespace qh::test
