/*
 * Checks the chat's list of cards that wait for the person's answer. Cards come from three
 * sources, a cache in the preferences, a server list and live cloud documents, and the controller
 * merges them into one list, newest first. The tests change one source at a time and look at the
 * shown ids, the number of publishes and the number of server reads. Delays are crossed with the
 * test clock, while server replies are awaited. The last test follows the same list into the loops
 * board and the activity light.
 */
#include <gtest/gtest.h>
#include "features/loops/board/activity_light.h"
#include "features/loops/board/loops_controller.h"
#include "services/loops/model/approval_cards.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/controller/action_card_rules.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/prefs/prefs.h"
#include "services/activity/action_required_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using test::runTask;
using test::waitUntil;
using C = SearchAgentController;

namespace {

// The path ends in the user id, so it fits only the "u1" that SetUp signs in.
const QString kPending = QStringLiteral("/api/v1/notifications/action-required/u1");
const QString kRespond = QStringLiteral("/api/v1/notifications/action-required/respond");

// Builds a card from JSON as a source would. The age is turned into a creation time in
// milliseconds, so 60 seconds means now minus 60000; without an age the field is left out.
ActionRequiredItem card(const QString &id, std::optional<qint64> ageSeconds, const Json &config = Json::object(),
                        const QString &title = QStringLiteral("Post")) {
    Json m{{"eventId", id.toStdString()}, {"title", title.toStdString()}, {"widgetConfig", config}};
    if (ageSeconds) m["createdAt"] = Json(platform::now().micros() / 1000 - *ageSeconds * 1000);
    return ActionRequiredItem::fromJson(m);
}

QStringList idsOf(const QList<ActionRequiredItem> &items) {
    QStringList out;
    for (const auto &i : items) out << i.eventId;
    return out;
}

TEST(PendingCardRules, StaleCardsGoAndUndatedOnesSortLast) {
    // Holds the time still, so that the two cards aged 60 seconds get exactly the same creation
    // time and really tie.
    platform::ScopedManualClock clock;
    // The card of 31 days is dropped, while the one of 29 days and the undated ones stay. Equal
    // times still need a fixed order, or rows would jump between publishes: "tie_a" comes before
    // "new" and "undated_b" before "undated_a", as descending ids would have it.
    QList<ActionRequiredItem> items{card("old", 31 * 86400), card("undated_a", std::nullopt), card("new", 60),
                                    card("undated_b", std::nullopt), card("month", 29 * 86400), card("tie_a", 60)};
    items = qh::action_card_rules::dropStaleApprovals(items, platform::now());
    qh::action_card_rules::sortByCreatedAtDesc(items);
    EXPECT_EQ(idsOf(items), (QStringList{"tie_a", "new", "month", "undated_b", "undated_a"}));
}

TEST(PendingCardRules, MediaUrlsAndVisualEquivalence) {
    platform::ScopedManualClock clock;
    EXPECT_EQ(qh::action_card_rules::actionMediaUrl(card("a", 1, Json{{"videoUrl", " v.mp4 "}})), "v.mp4");
    // When a card has both, media_url wins over image_url.
    EXPECT_EQ(qh::action_card_rules::actionMediaUrl(card("a", 1, Json{{"image_url", "i.png"}, {"media_url", "m.png"}})), "m.png");
    EXPECT_TRUE(qh::action_card_rules::actionMediaUrl(card("a", 1)).isEmpty());

    const QList<ActionRequiredItem> shown{card("a", 10, Json{{"thumbnailUrl", "t.png"}}), card("b", 20)};
    // A description is not drawn on the card: no republish for it.
    QList<ActionRequiredItem> same = shown;
    same[1].description = QStringLiteral("changed");
    EXPECT_TRUE(qh::action_card_rules::listsVisuallyEquivalent(shown, same));
    QList<ActionRequiredItem> retitled = shown;
    retitled[1].title = QStringLiteral("Other");
    EXPECT_FALSE(qh::action_card_rules::listsVisuallyEquivalent(shown, retitled));
    // A shorter list differs even when all the cards it does have are equal.
    EXPECT_FALSE(qh::action_card_rules::listsVisuallyEquivalent(shown, shown.mid(0, 1)));

    // A new copy without the thumbnail keeps the shown copy; one that brings media replaces it.
    const QList<ActionRequiredItem> incoming{card("a", 10, Json::object(), "Newer"), card("b", 20, Json{{"audio_url", "s.mp3"}})};
    const auto merged = qh::action_card_rules::withMediaCarriedOver(incoming, shown);
    // The old title shows that the whole shown card is kept, not just its picture address moved
    // into the new copy.
    EXPECT_EQ(merged[0].title, "Post");
    EXPECT_EQ(qh::action_card_rules::actionMediaUrl(merged[1]), "s.mp3");
}

// Leaves the controller unbuilt after SetUp, so a test can first prepare the cache, live documents
// or the server list and then call start().
class PendingCards : public test::SignedInCloudTest {
protected:
    std::shared_ptr<SearchAgentController> chat;
    int published = 0;

    void SetUp() override {
        signIn(QStringLiteral("u1"));
        // The first read of the controller needs an answer, and an empty list adds no cards of its
        // own.
        serverList({});
    }
    void TearDown() override { server.release(); }

    void start() {
        chat = std::make_shared<SearchAgentController>();
        chat->offlineProbe = []() -> QCoro::Task<bool> { co_return false; };
        // Connected before the controller is registered, so publishes during its start are counted
        // too. Tests therefore compare with a count taken later.
        QObject::connect(chat.get(), &C::pendingActionRequiredChanged, [this] { ++published; });
        platform::Registry::instance().put(chat);
        // The read must have been both sent and taken in. Otherwise its late reply could mix with
        // the first cards of a test.
        ASSERT_TRUE(waitUntil([&] { return reads() == 1 && chat->actionRequiredLoaded(); }));
        settle();
    }
    // Counts the requests that reached the test server, which is how the tests tell a reread from
    // a merge of known data.
    int reads() const { return int(server.requestsTo("GET", kPending).size()); }
    void serverList(const QList<Json> &events) {
        Json list = Json::array();
        for (const Json &e : events) list.push_back(e);
        // A later call swaps the list that the next reads receive; it does not make the controller
        // read.
        server.on("GET", kPending).replyJson(200, Json{{"events", list}});
    }
    // The form of a card in the server list, with createdAt as a number of milliseconds.
    // liveEvent() writes a cloud timestamp instead, so the two sources differ in type but must
    // sort together.
    static Json serverEvent(const QString &id, qint64 ageSeconds, const Json &config = Json::object()) {
        return Json{{"eventId", id.toStdString()},
                    {"title", "Post"},
                    {"status", "pending"},
                    {"createdAt", platform::now().micros() / 1000 - ageSeconds * 1000},
                    {"widgetConfig", config}};
    }
    void liveEvent(const QString &id, qint64 ageSeconds, const Json &extra = Json::object(),
                   const QString &status = QStringLiteral("pending")) {
        Json data{{"title", "Post"}, {"status", status.toStdString()}};
        // Fields in extra are laid over the defaults, so they can also replace the title or the
        // status.
        for (auto it = extra.begin(); it != extra.end(); ++it) data[it.key()] = it.value();
        CloudMap map = CloudMap::fromJson(data);
        // Added after the conversion because JSON has no timestamp type. The age is in
        // microseconds here: 60 seconds are 60000000.
        map.insert(QStringLiteral("createdAt"),
                   CloudValue(platform::Timestamp::fromMicros(platform::now().micros() - ageSeconds * 1'000'000)));
        admin.set(QStringLiteral("users/u1/action_required_events/") + id, map);
        settle();
    }
    QStringList shown() const { return idsOf(chat->pendingActionRequired()); }
    // Lets a started server read finish.
    void awaitReads(int count) {
        ASSERT_TRUE(waitUntil([&] { return reads() >= count; }));
        settle();
        // The condition never holds, so this just lets 50 ms pass. The request is counted before
        // its reply has been handled, and a surplus read would also show up in this time.
        waitUntil([] { return false; }, std::chrono::milliseconds(50));
        settle();
    }
};

TEST_F(PendingCards, TheCacheFillsOnlyTheFirstPaint) {
    // The card of 31 days shows that the age limit applies to cached cards too.
    const Json cached = Json::array({serverEvent("cached", 60), serverEvent("stale", 31 * 86400)});
    platform::prefs::Prefs::instance().setString(ActionRequiredService::pendingCacheKey("u1"), QString::fromStdString(cached.dump()));
    // Built without start(), which would wait for a server read, so the cards checked next can
    // only be the cached ones.
    chat = std::make_shared<SearchAgentController>();
    chat->primePendingActionRequiredFromCache();
    EXPECT_EQ(shown(), QStringList{"cached"});
    EXPECT_TRUE(chat->actionRequiredLoaded());

    // Once loaded from any source, the cache is not read again.
    serverList({serverEvent("fresh", 30)});
    // The fresh list replaces the cached card instead of being added to it.
    runTask(chat->loadPendingActionRequired());
    EXPECT_EQ(shown(), QStringList{"fresh"});
    chat->primePendingActionRequiredFromCache();
    EXPECT_EQ(shown(), QStringList{"fresh"});
}

TEST_F(PendingCards, LiveCardsShowNewestFirstAndStayUntilTheServerListsThem) {
    start();
    EXPECT_TRUE(chat->actionRequiredListening());
    liveEvent("e1", 120);
    liveEvent("e2", 60);
    // An approved event is no longer waiting and must not appear, while one that is still
    // generating must.
    liveEvent("done", 10, Json::object(), QStringLiteral("approved"));
    liveEvent("gen", 30, Json::object(), QStringLiteral("generating"));
    EXPECT_EQ(shown(), (QStringList{"gen", "e2", "e1"}));
    auto *rows = chat->pendingActionRequiredModel();
    // The model for the view has to match the list row by row; row 2 is "e1", the oldest.
    ASSERT_EQ(rows->count(), 3);
    EXPECT_EQ(rows->keyAt(0), "gen");
    EXPECT_EQ(rows->get(2).value("title").toString(), "Post");

    // The server knows only e1 yet: the live-only cards stay.
    serverList({serverEvent("e1", 120)});
    runTask(chat->loadPendingActionRequired());
    EXPECT_EQ(shown(), (QStringList{"gen", "e2", "e1"}));
}

TEST_F(PendingCards, AnAnsweredCardStaysHiddenForTwentySeconds) {
    start();
    // These two fields are not passed to the answer below, so the request can only take them from
    // the card.
    liveEvent("e1", 60, Json{{"reviewId", "r1"}, {"selectedPlatforms", Json::array({"x"})}});
    liveEvent("e2", 30);
    ASSERT_EQ(shown(), (QStringList{"e2", "e1"}));

    server.on("POST", kRespond).replyJson(200, Json{{"success", true}});
    // Index 1 is "e1", since "e2" is newer. It is copied because the answer removes the card from
    // the list.
    const ActionRequiredItem answered = chat->pendingActionRequired()[1];
    const ActionRequiredResponse response =
        runTask(chat->respondToActionRequired(true, std::nullopt, std::nullopt, answered));
    EXPECT_TRUE(response.success);
    EXPECT_EQ(shown(), QStringList{"e2"});
    const Json sent = server.requestsTo("POST", kRespond).last().json();
    EXPECT_EQ(sent["review_id"], "r1");
    EXPECT_EQ(sent["selected_platforms"], Json::array({"x"}));

    // A source that still reports it pending does not bring it back within the hold.
    serverList({serverEvent("e1", 60), serverEvent("e2", 30)});
    runTask(chat->loadPendingActionRequired());
    liveEvent("e1", 60, Json{{"body", "still pending"}});
    EXPECT_EQ(shown(), QStringList{"e2"});

    // One second past the hold. The sources still call the card pending, so it comes back; hiding
    // is temporary and does not overrule them for good.
    advance(std::chrono::seconds(21));
    runTask(chat->loadPendingActionRequired());
    EXPECT_EQ(shown(), (QStringList{"e2", "e1"}));
}

TEST_F(PendingCards, ASheetsOwnAnswerIsSentAsItIsAndHidesTheCardToo) {
    start();
    liveEvent("e1", 60);
    server.on("POST", kRespond).replyJson(200, Json{{"success", true}});
    // These values were edited by the person, so they have to reach the server unchanged and not
    // be filled in again from the card.
    ActionRequiredService::RespondArgs args;
    args.approve = true;
    args.decision = QStringLiteral("schedule");
    args.description = QStringLiteral("The edited caption");
    args.selectedPlatforms = QStringList{"linkedin"};
    // The task is kept instead of being run to its end at once, so that the flag can be seen while
    // the answer is under way.
    auto answering = chat->answerActionRequired("e1", args);
    EXPECT_EQ(chat->respondingActionIds().value("e1"), QVariant(true)) << "the card says its answer is on its way";
    const ActionRequiredResponse response = runTask(std::move(answering));
    // The flag is set back to false once the reply is in, or the card would look busy after a
    // failure and could not be answered again.
    EXPECT_EQ(chat->respondingActionIds().value("e1"), QVariant(false));
    EXPECT_TRUE(response.success);
    EXPECT_TRUE(shown().isEmpty());
    const Json sent = server.requestsTo("POST", kRespond).last().json();
    EXPECT_EQ(sent["decision"], "schedule");
    EXPECT_EQ(sent["description"], "The edited caption");
    EXPECT_EQ(sent["selected_platforms"], Json::array({"linkedin"}));

    // An answer given this way starts the same hold, so a live report of the old state does not
    // bring the card back.
    liveEvent("e1", 60, Json{{"body", "still pending"}});
    EXPECT_TRUE(shown().isEmpty());
}

TEST_F(PendingCards, AFailedAnswerLeavesTheCardShown) {
    start();
    liveEvent("e1", 60);
    // The server refuses the answer, so the card must stay: hiding it would make the person
    // believe it had been given.
    server.on("POST", kRespond).replyJson(500, Json{{"detail", "down"}});
    const ActionRequiredResponse response =
        runTask(chat->respondToActionRequired(false, std::nullopt, std::nullopt, chat->pendingActionRequired()[0]));
    EXPECT_FALSE(response.success);
    EXPECT_EQ(shown(), QStringList{"e1"});
}

TEST_F(PendingCards, ASnapshotThatChangesNothingVisibleIsNotPublished) {
    start();
    liveEvent("e1", 60);
    // Taken after the card has appeared, so only the two updates below are measured.
    const int before = published;
    liveEvent("e1", 60, Json{{"description", "only the description"}});
    EXPECT_EQ(published, before);
    // The body is drawn on the card, so this change has to be published, exactly once.
    liveEvent("e1", 60, Json{{"body", "a new body"}});
    EXPECT_EQ(published, before + 1);
    EXPECT_EQ(chat->pendingActionRequiredModel()->get(0).value("body").toString(), "a new body");
}

TEST_F(PendingCards, AMediaCardAddedLaterRereadsTheServerListSoon) {
    // Right after the first server read, the first snapshot's media card needs no second read.
    liveEvent("m0", 30, Json{{"reviewId", "r0"}});
    start();
    ASSERT_EQ(shown(), QStringList{"m0"});
    // The first read is already counted, so this mainly waits long enough for an unwanted second
    // one to show itself.
    awaitReads(1);
    EXPECT_EQ(reads(), 1);
    EXPECT_FALSE(chat->arRefreshPending());

    liveEvent("m1", 20, Json{{"reviewId", "r1"}});
    EXPECT_TRUE(chat->arRefreshPending());
    // The reread is due 300 ms after the card was added. One millisecond before that nothing may
    // have been sent, and the next one sets it off.
    advance(std::chrono::milliseconds(299));
    EXPECT_EQ(reads(), 1);
    advance(std::chrono::milliseconds(1));
    awaitReads(2);

    // A changed card that still waits for media rereads after 2 s.
    liveEvent("m1", 20, Json{{"reviewId", "r1"}, {"body", "rendering"}});
    // The same check at the edge of the longer delay: still two reads at 1999 ms, and the third
    // follows at 2000.
    advance(std::chrono::milliseconds(1999));
    EXPECT_EQ(reads(), 2);
    advance(std::chrono::milliseconds(1));
    awaitReads(3);
}

TEST_F(PendingCards, OnlyALaterDraftChangeOfAShownCardRereads) {
    // This draft exists before the start, so it comes with the first snapshot of drafts and does
    // not count as a change.
    admin.set(QStringLiteral("users/u1/social_post_drafts/r1"),
              CloudMap::fromJson(Json{{"status", "pending_approval"}, {"caption", "one"}}));
    start();
    // The card already has its media, so its arrival alone is no reason to read the server again.
    liveEvent("e1", 60, Json{{"reviewId", "r1"}, {"widgetConfig", {{"media_url", "m.png"}}}});
    EXPECT_FALSE(chat->arRefreshPending());

    // This draft belongs to no shown card, so it must not cost a read.
    admin.set(QStringLiteral("users/u1/social_post_drafts/other"),
              CloudMap::fromJson(Json{{"status", "pending_approval"}, {"reviewId", "nobody"}}));
    settle();
    EXPECT_FALSE(chat->arRefreshPending());

    // The document's own id does not match, but its review_id does once trimmed: " r1 " is the
    // review of "e1". That links the draft to a shown card and schedules the reread.
    admin.set(QStringLiteral("users/u1/social_post_drafts/d2"),
              CloudMap::fromJson(Json{{"status", "pending_approval"}, {"review_id", " r1 "}}));
    settle();
    EXPECT_TRUE(chat->arRefreshPending());
    advance(std::chrono::seconds(2));
    awaitReads(2);
}

TEST_F(PendingCards, AnotherPersonSigningInEmptiesTheCardsAndFollowsTheirs) {
    start();
    liveEvent("e1", 60);
    ASSERT_EQ(shown(), QStringList{"e1"});
    // Signs in directly over "u1" with no sign-out between, so the change of person alone must
    // clear the cards and move the listener.
    signIn(QStringLiteral("u2"));
    settle();
    EXPECT_EQ(chat->actionRequiredListenerUid(), std::optional<QString>("u2"));
    EXPECT_TRUE(shown().isEmpty());
    // Built by hand because liveEvent() writes under "u1" only.
    CloudMap theirs = CloudMap::fromJson(Json{{"title", "Theirs"}, {"status", "pending"}});
    theirs.insert(QStringLiteral("createdAt"), CloudValue(platform::now()));
    admin.set(QStringLiteral("users/u2/action_required_events/f1"), theirs);
    settle();
    EXPECT_EQ(shown(), QStringList{"f1"});

    signOut();
    EXPECT_FALSE(chat->actionRequiredListening());
    EXPECT_TRUE(shown().isEmpty());
}

TEST_F(PendingCards, TheBoardAndTheActivityLightFollowThePendingList) {
    // Reads the light through its singleton, so it sees whatever the controller has passed on by
    // then.
    const auto lightIds = [] {
        QStringList out;
        for (const ApprovalEvent &e : ActivityLight::instance().events()) out << e.eventId;
        return out;
    };
    start();
    liveEvent("e1", 60);
    EXPECT_EQ(lightIds(), QStringList{"e1"});

    // A board that starts now takes the chat's list at once, without reading the server again.
    auto board = std::make_shared<LoopsController>();
    platform::Registry::instance().put(board);
    // Taken just before the board starts, so an extra read caused by it would show.
    const int readsBefore = reads();
    // Paired with releaseBoard() at the end of the test.
    board->retainBoard();
    EXPECT_EQ(idsOf(board->approvalItems()), QStringList{"e1"});
    EXPECT_EQ(reads(), readsBefore);

    liveEvent("e2", 30);
    EXPECT_EQ(idsOf(board->approvalItems()), (QStringList{"e2", "e1"}));
    EXPECT_EQ(lightIds(), (QStringList{"e2", "e1"}));

    // Answered elsewhere: it leaves the board and the light together.
    liveEvent("e1", 60, Json::object(), QStringLiteral("approved"));
    EXPECT_EQ(idsOf(board->approvalItems()), QStringList{"e2"});
    EXPECT_EQ(lightIds(), QStringList{"e2"});

    // The board is still held here, so it has to empty because of the sign-out and not because it
    // was released.
    signOut();
    EXPECT_TRUE(board->approvalItems().isEmpty());
    EXPECT_TRUE(lightIds().isEmpty());
    board->releaseBoard();
}

} // namespace
