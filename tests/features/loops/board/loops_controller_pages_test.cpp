/*
 * Checks how the board's live window and its older pages become one list, and what the controller
 * says about paging, history and being offline. receiveView plays the live query and loadOlder
 * goes through a replaced fetch, so no test depends on real paging. The two sources meet in
 * loops(), whose order and card objects the tests compare.
 */
#include <gtest/gtest.h>

#include "features/loops/board/loops_controller.h"
#include "services/loops/model/loop.h"
#include "signed_in_cloud.h"
#include "base/cloud/app_cloud.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/text/text_forms.h"

using namespace qh;
using namespace std::chrono_literals;
using test::runTask;

namespace {

// A higher minute means a newer card. Each call makes a new object, which the controller takes as
// a new version even when the content is equal.
LoopPtr pageCard(const QString &id, int updatedMinute) {
    const auto at = platform::Timestamp::fromMillis(1'780'000'000'000 + qint64(updatedMinute) * 60'000);
    return std::make_shared<const Loop>(
        Loop::fromFirestore(id, Json{{"text", "x"}, {"updated_at", Loop::_iso(at)->toStdString()}}));
}

LoopsView page(QList<LoopPtr> cards, bool hasMore, bool fromCache = false) {
    LoopsView v;
    v.cards = std::move(cards);
    v.hasMore = hasMore;
    v.fromCache = fromCache;
    // An empty snapshot is enough of a cursor: loadOlder needs one to be present, and the replaced
    // fetch ignores it.
    v.lastDoc = platform::cloud::DocumentSnapshot();
    return v;
}

class LoopsControllerPages : public test::SignedInCloudTest {
protected:
    LoopsController controller;
    int fetches = 0;
    // While unset, the next fetch throws as if there were no connection.
    std::optional<LoopsView> nextOlder;

    void SetUp() override {
        signIn(QStringLiteral("u1"));
        controller.fetchOlderPageForTesting = [this](platform::cloud::DocumentSnapshot) -> QCoro::Task<LoopsView> {
            ++fetches;
            if (!nextOlder) throw std::runtime_error("offline");
            co_return *nextOlder;
        };
    }
    QStringList ids() const {
        QStringList out;
        for (const LoopPtr &c : controller.loops()) out << c->id;
        return out;
    }
};

} // namespace

TEST_F(LoopsControllerPages, OlderPagesJoinTheLiveWindowAndKeepCardsItPushesOut) {
    EXPECT_TRUE(controller.loading());
    const LoopPtr a = pageCard("a", 10), b = pageCard("b", 9);
    controller.receiveView(page({a, b}, /*hasMore=*/true));
    EXPECT_FALSE(controller.loading());
    EXPECT_TRUE(controller.hasOlder());

    // Given oldest first on purpose: o2 at minute 5 must come before o1 at minute 2.
    nextOlder = page({pageCard("o1", 2), pageCard("o2", 5)}, /*hasMore=*/false);
    runTask(controller.loadOlder());
    EXPECT_EQ(ids(), (QStringList{"a", "b", "o2", "o1"})) << "live first, then older newest first";
    EXPECT_FALSE(controller.hasOlder());
    runTask(controller.loadOlder());
    EXPECT_EQ(fetches, 1) << "exhausted: no further fetch";

    // A new card pushes b out of the newest window: it stays while older pages are held.
    controller.receiveView(page({pageCard("n", 11), a}, /*hasMore=*/true));
    // The new window holds just n and a. b was in the window before and is newer than both older
    // cards, so it sits between a and o2.
    EXPECT_EQ(ids(), (QStringList{"n", "a", "b", "o2", "o1"}));
    // The live page says there is more, but the last older page already reached the end, and that
    // answer counts.
    EXPECT_FALSE(controller.hasOlder()) << "paging state stays as the older fetch left it";
}

TEST_F(LoopsControllerPages, AFailedOlderPageSaysSoAndCanBeTriedAgain) {
    controller.receiveView(page({pageCard("a", 1)}, true));
    // nextOlder is still unset, so this fetch throws. The error must end in a note, with the
    // loading flag cleared and paging still open.
    runTask(controller.loadOlder());
    EXPECT_EQ(controller.olderNote(), "Could not load older cards. Try again.");
    EXPECT_FALSE(controller.loadingOlder());
    EXPECT_TRUE(controller.hasOlder());
    nextOlder = page({pageCard("o", 0)}, true);
    runTask(controller.loadOlder());
    EXPECT_EQ(controller.olderNote(), "");
    EXPECT_EQ(ids(), (QStringList{"a", "o"}));

    // Without a cursor there is nothing to page to.
    LoopsController fresh;
    LoopsView noCursor = page({pageCard("a", 1)}, true);
    noCursor.lastDoc.reset();
    fresh.receiveView(noCursor);
    EXPECT_TRUE(fresh.hasOlder());
    runTask(fresh.loadOlder());
    // Turned off by the attempt itself, or the board would go on offering a page it can't ask for.
    EXPECT_FALSE(fresh.hasOlder());
}

TEST_F(LoopsControllerPages, TheHistoryFloorIsTheCursorsUpdateTimeWhileOlderPagesRemain) {
    admin.set("users/u1/loops/last", platform::cloud::CloudMap::fromJson({{"text", "x"}, {"updated_at", "2026-04-02T08:30:00.000Z"}}));
    // The floor is read from the cursor's own data, so this test needs a snapshot of a stored
    // document instead of an empty one.
    const platform::cloud::DocumentSnapshot cursor = runTask(AppCloud::db()->doc("users/u1/loops/last").get());
    LoopsView more = page({pageCard("a", 1)}, /*hasMore=*/true);
    more.lastDoc = cursor;
    controller.receiveView(more);
    EXPECT_EQ(controller.historyFloor(), platform::text::parseIso(u"2026-04-02T08:30:00.000Z"));

    // Every card is loaded: the pages reach all the way back.
    LoopsController whole;
    LoopsView all = page({pageCard("a", 1)}, /*hasMore=*/false);
    all.lastDoc = cursor;
    whole.receiveView(all);
    // The same cursor gives no floor here, because hasMore is false.
    EXPECT_FALSE(whole.historyFloor());
}

TEST_F(LoopsControllerPages, CachedPagesShowOfflineOnlyAfterThreeSeconds) {
    const LoopPtr a = pageCard("a", 1);
    controller.receiveView(page({a}, false, /*fromCache=*/true));
    // The second cached page comes at 2 s and the check at 3 s after the first. Had the second
    // page restarted the timer, the line would not show until 5 s.
    advance(2s);
    controller.receiveView(page({a}, false, true));  // the timer is not restarted
    advance(1s);
    EXPECT_TRUE(controller.offline());
    controller.receiveView(page({a}, false, false));
    EXPECT_FALSE(controller.offline()) << "a server page clears it at once";

    controller.receiveView(page({a}, false, true));
    advance(2s);
    controller.receiveView(page({a}, false, false));
    // Runs well past the moment when the timer of the cached page would have fired.
    advance(5s);
    EXPECT_FALSE(controller.offline()) << "a server page within 3 s never shows the line";
}

TEST_F(LoopsControllerPages, AnUnchangedPagePublishesNothing) {
    const LoopPtr a = pageCard("a", 1);
    controller.receiveView(page({a}, false));
    int published = 0;
    QObject::connect(&controller, &LoopsController::loopsChanged, [&] { ++published; });
    // The very same card object again, so there is no change to tell.
    controller.receiveView(page({a}, false));
    EXPECT_EQ(published, 0);
    controller.receiveView(page({pageCard("a", 1)}, false));
    EXPECT_EQ(published, 1) << "a new object is a new version";
}

TEST_F(LoopsControllerPages, StartUpLearnsWhatThisInstallCanDo) {
    // Unset means not loaded yet, which differs from an empty list. onInit fills it in the
    // background, hence the wait below.
    EXPECT_FALSE(controller.capabilities.has_value());
    controller.onInit();
    // Every install can sponsor a post; the rest follows this computer's device policy.
    ASSERT_TRUE(test::waitUntil([&] { return controller.capabilities && controller.capabilities->contains("linkedin_sponsor"); }));
    controller.onClose();
}
