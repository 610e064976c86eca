/*
 * Tests the shared table of avatar names and the watches that keep it current. Names enter it by
 * remember, by load, which reads documents in groups, or through watch, which listens to the
 * avatars a source value refers to and repeats that value when one of their names changes. The
 * table is static, so loads and watches in one test see each other's names. The watch tests push
 * source values by hand and count the deliveries.
 */
#include <gtest/gtest.h>

#include "platform/cloud/db/document_reference.h"
#include "services/avatar/live_avatar_names.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

namespace {

class LiveNamesTest : public SignedInCloudTest {};

TEST_F(LiveNamesTest, LoadReadsUsableIdsInGroupsAndForgetsWhatIsGone) {
    QStringList ids;
    for (int i = 0; i < 65; ++i) {
        const QString id = QStringLiteral("av%1").arg(i);
        admin.set("avatars/" + id, {{"name", "Name " + id}});
        ids << id;
    }
    // A repeat, an empty id and an id with a slash join the 65 good ones. Those 65 make groups of
    // 30, 30 and 5.
    ids << "av1" << "" << "a/b";
    // Remembered beforehand as a probe: had load looked this id up and found nothing, the name
    // would have been forgotten.
    LiveAvatarNames::remember("a/b", "kept");
    runTask(LiveAvatarNames::load(ids));
    EXPECT_EQ(LiveAvatarNames::name("av0"), "Name av0");
    EXPECT_EQ(LiveAvatarNames::name("av64"), "Name av64") << "the third group of five";
    EXPECT_EQ(LiveAvatarNames::name("a/b"), "kept") << "unusable ids are never read";

    admin.remove("avatars/av3");
    admin.set("avatars/av4", {{"name", ""}});
    runTask(LiveAvatarNames::load({"av3", "av4"}));
    EXPECT_FALSE(LiveAvatarNames::name("av3")) << "deleted";
    EXPECT_FALSE(LiveAvatarNames::name("av4")) << "an empty name is forgotten";

    admin.set("avatars/av5", {{"name", "Renamed"}});
    // The document already says "Renamed", but the one query that would fetch it fails. Failure is
    // thus told apart from absence: absent avatars lose their names, unread ones keep them.
    admin.failNext(CloudOp::Query, "avatars", "unavailable");
    runTask(LiveAvatarNames::load({"av5"}));
    EXPECT_EQ(LiveAvatarNames::name("av5"), "Name av5") << "a failed group keeps its names";
}

TEST_F(LiveNamesTest, TheTableDropsTheNameWrittenLongestAgo) {
    // Fills the table exactly to its limit, with "0" as the oldest entry and "1" next.
    for (int i = 0; i < LiveAvatarNames::CacheLimit; ++i) LiveAvatarNames::remember(QString::number(i), "n");
    EXPECT_TRUE(LiveAvatarNames::name("0")) << "reading does not protect it";
    LiveAvatarNames::remember("1", "again");  // writing again does
    // One over the limit, so "0" goes. "1" was rewritten and is now younger than "2", which makes
    // "2" the next to go when "newer" arrives.
    LiveAvatarNames::remember("new", "n");
    EXPECT_FALSE(LiveAvatarNames::name("0"));
    LiveAvatarNames::remember("newer", "n");
    EXPECT_FALSE(LiveAvatarNames::name("2"));
    EXPECT_EQ(LiveAvatarNames::name("1"), "again");
}

// A stream of "ids" values fed by hand.
struct HandStream {
    // Filled when a watch subscribes to the source and cleared when that subscription is
    // cancelled, so values can be pushed only in between. An empty push therefore shows that the
    // source was let go.
    std::function<void(const std::optional<QStringList> &)> push;
    LiveAvatarNames::Source<std::optional<QStringList>> source() {
        // The returned function captures this object by address, so the stream has to outlive the
        // watch made from it.
        return [this](std::function<void(const std::optional<QStringList> &)> onData, std::function<void(std::exception_ptr)>) {
            push = std::move(onData);
            return platform::Subscription([this] { push = nullptr; });
        };
    }
};

TEST_F(LiveNamesTest, TwoWatchesOfOneAvatarBothHearARenameAndStopWhenNoLongerReferred) {
    admin.set("avatars/b1", {{"name", "Bob"}});
    HandStream one, two;
    int heardOne = 0, heardTwo = 0;
    auto idsOf = [](const std::optional<QStringList> &v) { return v.value_or(QStringList()); };
    auto a = LiveAvatarNames::watch<std::optional<QStringList>>(one.source(), idsOf, [&](const auto &) { ++heardOne; });
    auto b = LiveAvatarNames::watch<std::optional<QStringList>>(two.source(), idsOf, [&](const auto &) { ++heardTwo; });
    one.push(QStringList{"b1"});
    two.push(QStringList{"b1"});
    settle();
    // The counts so far serve as a base, because a listener's first answer may or may not add a
    // delivery. From here on exact steps are checked.
    const int firstOne = heardOne, firstTwo = heardTwo;
    EXPECT_GE(firstOne, 1);

    admin.set("avatars/b1", {{"name", "Robert"}});
    settle();
    EXPECT_EQ(heardOne, firstOne + 1);
    EXPECT_EQ(heardTwo, firstTwo + 1) << "the second watch hears the rename too";
    EXPECT_EQ(LiveAvatarNames::name("b1"), "Robert");

    one.push(std::nullopt);  // the latest value, not emitted; b1 no longer referred to
    settle();
    EXPECT_EQ(heardOne, firstOne + 1);
    // The first watch no longer refers to b1 and stays silent; the second still does and must not
    // lose its listener along with it.
    admin.set("avatars/b1", {{"name", "Rob"}});
    settle();
    EXPECT_EQ(heardOne, firstOne + 1);
    EXPECT_EQ(heardTwo, firstTwo + 2);

    b.cancel();
    EXPECT_FALSE(two.push) << "cancelling the output cancels the source";
    admin.set("avatars/b1", {{"name", "Bobby"}});
    settle();
    EXPECT_EQ(heardTwo, firstTwo + 2);
}

TEST_F(LiveNamesTest, ANameAlreadyReadIsNoChangeButALaterRenameIs) {
    admin.set("avatars/c1", {{"name", "Cleo"}});
    // The table knows the name before the watch starts, so the listener's first answer brings
    // nothing new and the pushed value is delivered just once.
    runTask(LiveAvatarNames::load({"c1"}));
    HandStream stream;
    int heard = 0;
    auto idsOf = [](const std::optional<QStringList> &v) { return v.value_or(QStringList()); };
    auto watch = LiveAvatarNames::watch<std::optional<QStringList>>(stream.source(), idsOf, [&](const auto &) { ++heard; });
    stream.push(QStringList{"c1"});
    settle();
    EXPECT_EQ(heard, 1) << "the avatar listener's first answer brings the name already shown";
    admin.set("avatars/c1", {{"name", "Cleo"}, {"bio", "unrelated"}});
    settle();
    EXPECT_EQ(heard, 1) << "nothing the output shows changed";
    admin.set("avatars/c1", {{"name", "Clio"}});
    ASSERT_TRUE(waitUntil([&] { return heard == 2; }));
    admin.remove("avatars/c1");
    ASSERT_TRUE(waitUntil([&] { return heard == 3; })) << "a deleted avatar's name goes";
    watch.cancel();
}

TEST_F(LiveNamesTest, AnAvatarWithNoNameYetPassesItsFirstAnswerOn) {
    HandStream stream;
    int heard = 0;
    auto idsOf = [](const std::optional<QStringList> &v) { return v.value_or(QStringList()); };
    auto watch = LiveAvatarNames::watch<std::optional<QStringList>>(stream.source(), idsOf, [&](const auto &) { ++heard; });
    // No document exists for this id and its name was never looked up. Learning that there is none
    // counts as an answer, so the value is delivered a second time.
    stream.push(QStringList{"nobody"});
    ASSERT_TRUE(waitUntil([&] { return heard == 2; })) << "the value, then the listener's answer on an id never read";
    watch.cancel();
}

} // namespace
