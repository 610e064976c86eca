/*
 * Builds small queues of pending document writes, folds each with foldRun and checks which
 * mutations survive, which batch each survivor is judged by, and where a run stops. Queue keeps
 * the mutations, bases and kinds in parallel vectors, and run() turns them into the QueuedBatch
 * list that foldRun takes. The expectations then go through basisFor(i), which leads from a
 * surviving mutation back to the basis it is judged by. The last test also sends a folded write
 * through the stream frame encoding and back, then damages the frame to see it refused.
 */
#include <gtest/gtest.h>

#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/db_stream_frames.h"
#include "platform/cloud/db/write_folding.h"

namespace qh::test {
namespace {

using namespace platform::cloud;
using namespace platform::cloud::detail;
using platform::Timestamp;

const QString kDay = QStringLiteral("users/ana/journal/2026-05-01");

// Queued batches as the queue holds them, each with its own basis.
struct Queue {
    // run() hands out pointers into writes and bases, so the Queue must outlive the batches taken
    // from it, and an add() after run() may leave those pointers dangling.
    std::vector<std::vector<Mutation>> writes;
    std::vector<WriteBasis> bases;
    std::vector<OpKind> kinds;
    // Gives each path of the batch the same base version, 3 unless the caller says otherwise. The
    // paths are read before w is moved into the queue; after the move there would be none left to
    // read.
    void add(std::vector<Mutation> w, std::int64_t madeAt, std::optional<std::int64_t> offset = std::nullopt,
             OpKind kind = OpKind::Batch, std::int64_t base = 3) {
        WriteBasis b{Timestamp::fromMicros(madeAt), {}, {}, offset};
        for (const Mutation &m : w) b.bases.emplace(m.path, base);
        writes.push_back(std::move(w));
        bases.push_back(std::move(b));
        kinds.push_back(kind);
    }
    // Ids count from 1 in queue order, so the batch at index 2 has id 3. The batch at index
    // withoutBasisAt gets a null basis; the default of -1 matches no index.
    std::vector<QueuedBatch> run(int withoutBasisAt = -1) const {
        std::vector<QueuedBatch> out;
        for (std::size_t i = 0; i < writes.size(); ++i)
            out.push_back({std::int64_t(i + 1), kinds[i], &writes[i], int(i) == withoutBasisAt ? nullptr : &bases[i]});
        return out;
    }
};

CloudValue entry(int i) { return CloudValue(CloudMap{{"id", QStringLiteral("e%1").arg(i)}, {"text", QStringLiteral("entry %1").arg(i)}}); }

TEST(WriteFolding, AWholeSetReplacesWhatCameBeforeAndFieldsItCarriesKeepTheirTimes) {
    Queue q;
    q.add({Mutation::set(kDay, {{"a", 1}, {"b", 1}, {"gone", 1}}, false)}, 1000);
    q.add({Mutation::set(kDay, {{"b", 2}}, true)}, 2000);  // a merge: b's value only the server works out
    // Queued against base 5 while the earlier two have 3, so the fold has to choose between them.
    q.add({Mutation::set(kDay, {{"a", 1}, {"b", 2}, {"c", 3}}, false)}, 3000, std::nullopt, OpKind::Batch, 5);
    const FoldedWrite f = foldRun(q.run());
    EXPECT_EQ(f.from, 1);
    EXPECT_EQ(f.id, 3);
    EXPECT_EQ(f.batches, 3u);
    ASSERT_EQ(f.mutations.size(), 1u) << "the set replaced the earlier set and merge";
    EXPECT_EQ(f.mutations[0].data, (CloudMap{{"a", 1}, {"b", 2}, {"c", 3}}));
    const WriteBasis &b = f.basisFor(0);
    EXPECT_EQ(b.madeAt.micros(), 3000);
    EXPECT_EQ(b.bases.at(kDay), 3) << "judged from the first version the run saw";
    const Timestamp now = Timestamp::fromMicros(10'000);
    EXPECT_EQ(b.fieldMadeOnServerClock(kDay, FieldPath::fromSegments({"a"}), now).micros(), 1000) << "a was changed by the first";
    EXPECT_EQ(b.fieldMadeOnServerClock(kDay, FieldPath::fromSegments({"b"}), now).micros(), 3000) << "b's value after the merge is not known";
    EXPECT_EQ(b.fieldMadeOnServerClock(kDay, FieldPath::fromSegments({"c"}), now).micros(), 3000);
}

TEST(WriteFolding, ElementChangesAndConditionalWritesAllStayInOrderWithTheirOwnBatchesTimes) {
    Queue q;
    // Three rounds of two mutations give six; the update and the last set bring the total to the
    // eight expected below.
    for (int i = 0; i < 3; ++i)
        q.add({Mutation::set(kDay, {{"entries", CloudValue::arrayRemove({entry(i)})}}, true),
               Mutation::set(kDay, {{"entries", CloudValue::arrayUnion({entry(i)})}, {"last_updated", CloudValue::serverTimestamp()}}, true)},
              1000 * (i + 1));
    q.add({Mutation::update(kDay, CloudMap{{"a", 1}})}, 5000);
    q.add({Mutation::set(kDay, {{"a", 1}}, false)}, 6000);  // after a conditional write: nothing is left out
    const FoldedWrite f = foldRun(q.run());
    ASSERT_EQ(f.mutations.size(), 8u);
    const std::vector<std::int64_t> times{1000, 1000, 2000, 2000, 3000, 3000, 5000, 6000};
    for (std::size_t i = 0; i < f.mutations.size(); ++i) EXPECT_EQ(f.basisFor(i).madeAt.micros(), times[i]) << i;
    // The batch before also wrote 1 to a, yet the final set carries over no earlier time for it.
    EXPECT_TRUE(f.basisFor(7).fieldTimes.empty());
}

TEST(WriteFolding, TheRunEndsWhereABatchCannotJoinOrTheLimitsAreReached) {
    Queue q;
    // One mutation in each batch, so the same expected number serves for batches and for mutations
    // in every case below.
    for (int i = 0; i < 6; ++i) q.add({Mutation::set(kDay, {{"entries", CloudValue::arrayUnion({entry(i)})}}, true)}, 1000 + i);
    struct Case {
        const char *name;
        std::vector<QueuedBatch> run;
        FoldLimits limits;
        std::size_t batches;
    };
    // The transaction sits at index 2, so only the two batches before it are folded.
    auto transaction = q.run();
    transaction[2].kind = OpKind::Transaction;
    const std::vector<Case> cases = {
        {"everything", q.run(), {}, 6},
        {"a batch queued without its basis", q.run(3), {}, 3},
        {"a transaction", transaction, {}, 2},
        {"the writes' limit", q.run(), {4, 1 << 20}, 4},
        {"the bytes' limit", q.run(), {500, 1}, 1},
        {"nothing joins the first", q.run(0), {}, 0},
    };
    for (const Case &c : cases) {
        const FoldedWrite f = foldRun(c.run, c.limits);
        EXPECT_EQ(f.batches, c.batches) << c.name;
        EXPECT_EQ(f.mutations.size(), c.batches) << c.name;
        // Ids start at 1, so the last id folded equals the number of batches. An empty fold has no
        // last id to compare.
        if (c.batches) EXPECT_EQ(f.id, std::int64_t(c.batches)) << c.name;
    }
}

TEST(WriteFolding, ACarriedTimeIsTakenOnTheServersClockWhateverEachBatchsOffset) {
    Queue q;
    // The first made at 1000 by a clock 500 ahead (500 on the server's), the second by one 100 behind.
    q.add({Mutation::set(kDay, {{"a", 1}}, false)}, 1000, 500);
    // A negative offset moves the time forward: 3000 - (-100) = 3100 on the server's clock, which
    // is what b must report. The unchanged a keeps 1000 - 500 = 500.
    q.add({Mutation::set(kDay, {{"a", 1}, {"b", 2}}, false)}, 3000, -100);
    const FoldedWrite f = foldRun(q.run());
    ASSERT_EQ(f.mutations.size(), 1u);
    const Timestamp now = Timestamp::fromMicros(1'000'000);
    EXPECT_EQ(f.basisFor(0).fieldMadeOnServerClock(kDay, FieldPath::fromSegments({"a"}), now).micros(), 500);
    EXPECT_EQ(f.basisFor(0).fieldMadeOnServerClock(kDay, FieldPath::fromSegments({"b"}), now).micros(), 3100);
}

TEST(WriteFolding, AFoldedFrameReadsBackAsWrittenAndAMalformedOneIsRefused) {
    Queue q;
    q.add({Mutation::set(kDay, {{"a", 1}}, false), Mutation::remove("users/ana/notes/n")}, 1000, 7, OpKind::Batch);
    // This set replaces the first batch's set of the same document but leaves the removal alone,
    // so the removal comes first in the fold and this set second. Repeating a with the value 1
    // gives the second basis a carried time to send through the frame.
    q.add({Mutation::set(kDay, {{"a", 1}, {"b", 2}}, false)}, 2000, std::nullopt, OpKind::Set);
    // Has to happen before run(), as foldRun reads the bases through the pointers run() gives out.
    q.bases[0].removals.insert("users/ana/notes/n");
    const FoldedWrite f = foldRun(q.run());
    CloudMap frame{{"t", "write"}};
    stream::putFolded(frame, f);
    const auto back = stream::foldedOf(stream::decode(stream::encode(frame)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->from, 1);
    EXPECT_EQ(back->id, 2);
    ASSERT_EQ(back->mutations.size(), 2u);
    EXPECT_EQ(back->mutations[0].path, "users/ana/notes/n");
    EXPECT_EQ(back->mutations[1].data, (CloudMap{{"a", 1}, {"b", 2}}));
    EXPECT_EQ(back->basisOf, f.basisOf);
    // The two batches were queued with different kinds, so a mix-up of their order would show
    // here.
    EXPECT_EQ(back->kinds, f.kinds);
    EXPECT_EQ(back->basisFor(0).removals, std::set<QString>{"users/ana/notes/n"});
    EXPECT_EQ(back->basisFor(0).clockOffset, std::optional<std::int64_t>(7));
    EXPECT_EQ(back->basisFor(1).fieldTimes, f.basisFor(1).fieldTimes);
    EXPECT_FALSE(back->basisFor(1).fieldTimes.empty());

    EXPECT_FALSE(stream::foldedOf(CloudMap{{"t", "write"}, {"id", 3}})) << "a single batch's frame";
    CloudMap bad = frame;
    // The frame describes two batches, so an index of 9 points at none of them.
    bad.insert("of", CloudValue(CloudArray{std::int64_t(0), std::int64_t(9)}));
    EXPECT_THROW(stream::foldedOf(bad), CloudException);
    // Starts again from the good frame, so that from is the only thing wrong: 5 lies after the
    // last id, 2.
    bad = frame;
    bad.insert("from", std::int64_t(5));
    EXPECT_THROW(stream::foldedOf(bad), CloudException) << "from after id";
}

} // namespace
} // namespace qh::test
