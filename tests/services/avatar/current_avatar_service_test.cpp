/*
 * Tests how a person's current avatar is chosen, stored, watched and repaired. The choice lives as
 * a pointer in the currentAvatar field of the user document, while ownership is checked on the
 * shared document under avatars and the person's own list sits under users/<uid>/avatars. Tests
 * write those documents through admin, act through the service or selectOwnedAvatar, then read the
 * pointer, the write journal or the server's requests. Streams deliver later, so their tests call
 * settle() or waitUntil() before looking.
 */
#include <gtest/gtest.h>

#include "base/api/home_controller_port.h"
#include "message_capture.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/prefs/kv_box.h"
#include "services/avatar/avatar_selection_store.h"
#include "services/avatar/current_avatar_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using namespace std::chrono_literals;

namespace {

class CurrentAvatarTest : public SignedInCloudTest {
protected:
    // The message of the selection error, or "(selected)".
    QString selectionOutcome(const QString &uid, const QString &avatarId, bool stillCurrent = true, bool onlyIfMissing = false) {
        // Turning the exception into text lets one comparison cover both success and the exact
        // reason for a refusal. Other exception types are not caught, so they still fail the test.
        try {
            // The callback answers whether the account is still the one that began the selection;
            // passing false plays a change of account midway.
            runTask(selectOwnedAvatar(db, uid, avatarId, [stillCurrent] { return stillCurrent; }, onlyIfMissing));
            return QStringLiteral("(selected)");
        } catch (const AvatarSelectionError &e) {
            return QString::fromUtf8(e.what());
        }
    }
    // A missing user document and a user without a pointer both give an empty value.
    CloudValue pointerOf(const QString &uid) {
        const auto user = admin.read("users/" + uid);
        return user ? user->value("currentAvatar") : CloudValue();
    }
};

// Records what the avatar switch hands to the home controller.
class RecordingHome : public HomeControllerPort {
public:
    QList<Json> asked;
    bool answer = true;
    bool throws = false;
    bool hasCurrentAvatar() const override { return false; }
    QCoro::Task<std::optional<Json>> getCurrentAvatar(bool) override { co_return std::nullopt; }
    QString getCombinedUserId() const override { return {}; }
    QCoro::Task<bool> setCurrentAvatar(Json avatar) override {
        // Recorded before the throw, so an attempt that fails is still seen in the list. The throw
        // happens inside a coroutine, so it reaches the caller when the task is awaited.
        asked << avatar;
        if (throws) throw std::runtime_error("controller gone");
        co_return answer;
    }
};

TEST(CurrentAvatarPointer, RuleTable) {
    // An id of nullopt means the pointer is unusable. The loop dereferences data without a check,
    // so each row has to hold a map.
    struct Case { const char *name; std::optional<CloudMap> data; std::optional<QString> id; };
    const Case cases[] = {
        {"map with blanks", CloudMap{{"currentAvatar", CloudMap{{"id", "  a1 "}}}}, QStringLiteral("a1")},
        {"older text", CloudMap{{"currentAvatar", " a2 "}}, QStringLiteral("a2")},
        {"numeric id in a map", CloudMap{{"currentAvatar", CloudMap{{"id", 42}}}}, QStringLiteral("42")},
        {"map without id", CloudMap{{"currentAvatar", CloudMap{{"name", "N"}}}}, std::nullopt},
        {"null id", CloudMap{{"currentAvatar", CloudMap{{"id", nullptr}}}}, std::nullopt},
        {"empty text", CloudMap{{"currentAvatar", "   "}}, std::nullopt},
        {"a number", CloudMap{{"currentAvatar", 7}}, std::nullopt},
        {"missing", CloudMap{{"other", 1}}, std::nullopt},
    };
    // Blanks are trimmed first, so "   " ends up as no pointer. A number is accepted inside a map,
    // where 42 becomes "42", but a bare 7 in place of the map is not.
    for (const Case &c : cases) EXPECT_EQ(CurrentAvatarService::pointerIdOf(*c.data), c.id) << c.name;
}

TEST(AvatarOptionRecord, FromDataFallsBackAndTrims) {
    const auto full = AvatarOption::fromData("id1", CloudMap{{"name", " Nova "}, {"imageUrl", " http://p "}, {"description", "d"}});
    EXPECT_EQ(full, (AvatarOption{"id1", "Nova", "http://p", "d"}));
    // The older field names are used when the newer ones are absent: username for the name and
    // photoUrl for the picture. With neither name present, as for id3, the document id serves as
    // the name.
    const auto older = AvatarOption::fromData("id2", CloudMap{{"username", "old"}, {"photoUrl", "http://q"}});
    EXPECT_EQ(older, (AvatarOption{"id2", "old", "http://q", ""}));
    EXPECT_EQ(AvatarOption::fromData("id3", CloudMap{}), (AvatarOption{"id3", "id3", "", ""}));
    // This is the form switchTo hands to the home controller, so its keys must match what a stored
    // pointer uses.
    EXPECT_EQ(full.toCurrentAvatarMap(), Json({{"id", "id1"}, {"name", "Nova"}, {"imageUrl", "http://p"}, {"description", "d"}}));
}

TEST_F(CurrentAvatarTest, SelectionChecksOwnershipAndTheAccountAndWritesTheWholePointer) {
    // Starting from a known pointer makes the refusals testable: had one of them written anything,
    // "old" would be gone.
    admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "old"}}}});
    admin.set("avatars/mine", {{"ownerUid", "u1"}, {"name", "Mine"}, {"updatedAt", platform::Timestamp::fromMillis(5)}});
    // The two owner fields disagree on purpose. Reading ownerUid first would let u1 select this
    // avatar.
    admin.set("avatars/theirs", {{"userId", "u2"}, {"ownerUid", "u1"}, {"name", "Theirs"}});

    EXPECT_EQ(selectionOutcome("u1", ""), AvatarSelectionError::IdRequired);
    EXPECT_EQ(selectionOutcome("u1", "theirs"), AvatarSelectionError::NotOwned) << "userId comes before ownerUid";
    EXPECT_EQ(selectionOutcome("u1", "missing"), AvatarSelectionError::NotOwned);
    EXPECT_EQ(selectionOutcome("u1", "mine", false), AvatarSelectionError::AccountChanged);
    // This person has no user document and does not own the avatar either. The answer is
    // AccountChanged, so the missing account is reported ahead of the ownership failure.
    EXPECT_EQ(selectionOutcome("nobody", "mine"), AvatarSelectionError::AccountChanged);
    EXPECT_EQ(pointerOf("u1").toMap().value("id").toString(), "old") << "a refused selection writes nothing";

    EXPECT_EQ(selectionOutcome("u1", "mine"), "(selected)");
    // The pointer is a copy of the avatar document's fields with the id and a cacheVersion added,
    // and it replaces the old one as a whole.
    const CloudMap pointer = pointerOf("u1").toMap();
    EXPECT_EQ(pointer.value("name").toString(), "Mine");
    EXPECT_EQ(pointer.value("id").toString(), "mine");
    EXPECT_EQ(pointer.value("updatedAt"), CloudValue(platform::Timestamp::fromMillis(5))) << "timestamps copied as they are";
    // cacheVersion is the time of writing in milliseconds. The comparison holds because the clock
    // has not moved between the selection and this line.
    EXPECT_EQ(pointer.value("cacheVersion"), CloudValue(platform::now().millis()));
    // A plain selection leaves the onboarding flag alone; the healing path tested further down is
    // what sets it.
    EXPECT_FALSE(admin.read("users/u1")->contains("onboardingComplete"));
}

TEST_F(CurrentAvatarTest, HealingSelectionKeepsAPointerAnotherDeviceSet) {
    admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "elsewhere"}, {"name", "E"}}}});
    admin.set("avatars/mine", {{"userId", "u1"}, {"name", "Mine"}});
    // The empty callback leaves out the account check, and true asks for a write only if no
    // pointer exists. The pointer already there is returned, so the caller learns which avatar
    // really is current.
    const CloudMap kept = runTask(selectOwnedAvatar(db, "u1", "mine", {}, true));
    EXPECT_EQ(kept.value("id").toString(), "elsewhere");
    // The set-up through admin does not appear in the journal, so an empty one rules out even a
    // rewrite of the same values.
    EXPECT_TRUE(admin.journalFor("users/u1").empty()) << "nothing written";
}

TEST_F(CurrentAvatarTest, SwitchToHandsTheChoiceToTheHomeControllerOrWritesItAndTellsTheServer) {
    server.on("POST", "/users/cache/avatar").reply(200, "{}");
    signIn("u1");
    const AvatarOption option{"mine", "Mine", "http://p", "about"};
    // An option without an id is turned down at once, before a controller or a document comes into
    // it.
    EXPECT_FALSE(runTask(CurrentAvatarService::switchTo(AvatarOption{})));

    auto home = std::make_shared<RecordingHome>();
    platform::Registry::instance().put<HomeControllerPort>(home);
    // A refusal and a failure are treated differently: false ends the switch with no write, while
    // an exception falls back to the service's own write.
    home->answer = false;
    EXPECT_FALSE(runTask(CurrentAvatarService::switchTo(option))) << "the controller's no is final";
    ASSERT_EQ(home->asked.size(), 1);
    EXPECT_EQ(home->asked.front(), option.toCurrentAvatarMap());
    EXPECT_TRUE(admin.journalFor("users/u1").empty());

    // A controller that fails lets the service write the pointer itself.
    admin.set("users/u1", {{"name", "Ann"}});
    // The fallback goes through the ownership check, so the shared avatar document has to exist
    // and name u1 as its owner.
    admin.set("avatars/mine", {{"userId", "u1"}, {"name", "Mine"}});
    home->throws = true;
    EXPECT_TRUE(runTask(CurrentAvatarService::switchTo(option)));
    EXPECT_EQ(pointerOf("u1").toMap().value("id").toString(), "mine");
    const auto told = server.requestsTo("POST", "/users/cache/avatar");
    // One request in total: the switch the controller refused earlier told the server nothing.
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.front().json(), Json({{"user_id", "u1"}, {"avatar_id", "mine"}}));

    // With no controller registered the service takes its own write path directly. No document
    // exists for "theirs", which counts as not owned and gives false instead of an exception.
    platform::Registry::instance().remove<HomeControllerPort>(QString(), true);
    EXPECT_FALSE(runTask(CurrentAvatarService::switchTo(AvatarOption{"theirs", "T", "", ""}))) << "not owned";
}

TEST_F(CurrentAvatarTest, WatchAvatarsSortsByNameFillsPicturesAndRemembersTheCount) {
    signIn("u1");
    // Names are chosen so that case matters: in plain byte order "Bert" would come before "anna".
    // Entry c has no picture of its own, so its picture must come from the shared document,
    // trimmed.
    admin.set("users/u1/avatars/b", {{"name", "Bert"}, {"imageUrl", "http://b"}});
    admin.set("users/u1/avatars/c", {{"name", "carl"}});
    admin.set("users/u1/avatars/a", {{"name", "anna"}, {"imageUrl", "http://a"}});
    admin.set("avatars/c", {{"photoUrl", " http://c "}});

    QList<QList<AvatarOption>> seen;
    auto sub = CurrentAvatarService::watchAvatars([&](const QList<AvatarOption> &list) { seen << list; });
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }));
    QStringList names, pictures;
    for (const auto &o : seen.last()) {
        names << o.name;
        pictures << o.imageUrl;
    }
    EXPECT_EQ(names, QStringList({"anna", "Bert", "carl"}));
    EXPECT_EQ(pictures, QStringList({"http://a", "http://b", "http://c"}));
    EXPECT_EQ(CurrentAvatarService::knownAvatarCount(), 3);
    // The count is also kept in preferences under a key that holds the user id, so accounts on one
    // device do not mix their counts.
    EXPECT_EQ(platform::prefs::KvBox::instance().getInt("avatar_count_u1"), 3);

    // The picture stays cached for 600 s: a changed shared document is not read again until then.
    admin.set("avatars/c", {{"imageUrl", "http://c2"}});
    // Adding an entry makes the stream deliver again, which gives the service a reason to look at
    // carl's picture once more. Index 2 is still carl, since dora sorts after him.
    admin.set("users/u1/avatars/d", {{"name", "dora"}});
    ASSERT_TRUE(waitUntil([&] { return seen.last().size() == 4; }));
    EXPECT_EQ(seen.last()[2].imageUrl, "http://c");
    // One second past the 600 s limit. The next list, brought on by adding eve, then reads the
    // shared document again and shows the changed picture.
    advance(601s);
    admin.set("users/u1/avatars/e", {{"name", "eve"}});
    ASSERT_TRUE(waitUntil([&] { return seen.last().size() == 5; }));
    EXPECT_EQ(seen.last()[2].imageUrl, "http://c2");
}

TEST_F(CurrentAvatarTest, SignedOutStreamsGiveOneEmptyValue) {
    std::vector<std::optional<QString>> ids;
    QList<QList<AvatarOption>> lists;
    auto a = CurrentAvatarService::watchCurrentAvatarId([&](const std::optional<QString> &id) { ids.push_back(id); });
    auto b = CurrentAvatarService::watchAvatars([&](const QList<AvatarOption> &l) { lists << l; });
    // A callback that ran inside the call would reach the listener before it holds its
    // subscription, so even the signed-out value has to wait for the event loop.
    EXPECT_TRUE(ids.empty() && lists.isEmpty()) << "never inside the call";
    settle();
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_FALSE(ids.front());
    ASSERT_EQ(lists.size(), 1);
    EXPECT_TRUE(lists.front().isEmpty());
    EXPECT_FALSE(runTask(CurrentAvatarService::currentAvatarIdOnce()));
    EXPECT_FALSE(CurrentAvatarService::knownAvatarCount());
}

TEST_F(CurrentAvatarTest, WatchCurrentAvatarIdFollowsThePointerAndDropsRepeats) {
    admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a1"}}}});
    signIn("u1");
    std::vector<std::optional<QString>> ids;
    auto sub = CurrentAvatarService::watchCurrentAvatarId([&](const std::optional<QString> &id) { ids.push_back(id); });
    settle();
    // The user document changes but the pointer does not, so the stream must stay quiet.
    admin.merge("users/u1", {{"name", "unrelated"}});
    settle();
    admin.set("users/u1", {{"currentAvatar", " a2 "}});
    settle();
    // An unreadable pointer is reported as no avatar; the stream does not hold on to a2.
    admin.set("users/u1", {{"currentAvatar", 5}});
    settle();
    // Four states of the document give three values: a1, nothing for the unrelated change, a2 from
    // the older text form, then none.
    const std::vector<std::optional<QString>> expected{QStringLiteral("a1"), QStringLiteral("a2"), std::nullopt};
    EXPECT_EQ(ids, expected);
    EXPECT_FALSE(runTask(CurrentAvatarService::currentAvatarIdOnce()));
    admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a3"}}}});
    settle();
    EXPECT_EQ(runTask(CurrentAvatarService::currentAvatarIdOnce()), "a3");
}

TEST_F(CurrentAvatarTest, HealingPicksByDisplayNameThenPictureAndMarksOnboarding) {
    server.on("POST", "/users/cache/avatar").reply(200, "{}");
    signIn("u1", QStringLiteral("Vad Rose"));
    // The user data passed in already has a pointer in the older text form, which is enough for a
    // yes, although no avatar document exists yet.
    EXPECT_TRUE(runTask(CurrentAvatarService::hasAvatarHealingPointer("u1", CloudMap{{"currentAvatar", "older-id"}})));
    EXPECT_FALSE(runTask(CurrentAvatarService::hasAvatarHealingPointer("u1", std::nullopt))) << "owns none";

    admin.set("users/u1", {{"name", "Ann"}});
    // This entry comes first by name and has a picture, so both weaker rules would pick it. The
    // other can win only by matching the display name, with case ignored.
    admin.set("users/u1/avatars/aaron", {{"name", "Aaron"}, {"imageUrl", "http://aaron"}});
    admin.set("users/u1/avatars/vr", {{"name", "vad rose"}});
    // The person's own list does not settle ownership. These shared documents do, and without them
    // the healing selection would be refused.
    admin.set("avatars/aaron", {{"userId", "u1"}, {"name", "Aaron"}});
    admin.set("avatars/vr", {{"userId", "u1"}, {"name", "vad rose"}});
    EXPECT_TRUE(runTask(CurrentAvatarService::hasAvatarHealingPointer("u1", CloudMap{{"name", "Ann"}})));
    const auto user = admin.read("users/u1");
    EXPECT_EQ(user->value("currentAvatar").toMap().value("id").toString(), "vr");
    EXPECT_EQ(user->value("onboardingComplete"), CloudValue(true));
    EXPECT_EQ(server.requestsTo("POST", "/users/cache/avatar").size(), 1);
}

TEST_F(CurrentAvatarTest, HealChoiceWithoutDisplayNameTakesTheFirstWithAPictureAndLooksUpMissingOnes) {
    signIn("u1");
    admin.set("users/u1/avatars/z", {{"name", "Zed"}, {"imageUrl", "http://z"}});
    admin.set("users/u1/avatars/b", {{"name", "bob"}});
    // Reads the list afresh on each call, so changes made between two picks are seen.
    auto docs = [&] {
        const auto all = db.collection("users/u1/avatars");
        return runTask(all.get()).docs();
    };
    // "bob" sorts before "Zed" but has no picture of its own, and a picture outweighs the order of
    // names.
    EXPECT_EQ(runTask(CurrentAvatarService::_pickHealAvatar(docs()))->id, "z");

    // Replacing the document takes its picture away, so neither entry has one in the person's
    // list. The pick falls back to name order, and the picture is then filled in from the shared
    // document.
    admin.set("users/u1/avatars/z", {{"name", "Zed"}});
    admin.set("avatars/b", {{"imageUrl", "http://shared-b"}});
    const auto picked = runTask(CurrentAvatarService::_pickHealAvatar(docs()));
    EXPECT_EQ(picked->id, "b") << "none has a picture: the first by name";
    EXPECT_EQ(picked->imageUrl, "http://shared-b");
    EXPECT_FALSE(runTask(CurrentAvatarService::_pickHealAvatar({})));
}

TEST_F(CurrentAvatarTest, PrimeAvatarCountSharesOneRead) {
    signIn("u1");
    admin.set("users/u1/avatars/a", {{"name", "A"}});
    // The shared read fails when it answers; a second read, if one were made, would find the avatar.
    admin.setReadDelay(100ms);
    admin.failNext(CloudOp::Query, "users/u1/avatars", "unavailable");
    // Both calls start before the clock moves, so the first read is still waiting when the second
    // asks and can be shared.
    auto first = CurrentAvatarService::primeAvatarCount();
    auto second = CurrentAvatarService::primeAvatarCount();
    advance(100ms);
    // The second step leaves time for a separate read to finish, had one been started after the
    // first failed.
    advance(100ms);
    // The failed read must not surface as an exception here; it shows as a count that stays
    // unknown.
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_FALSE(CurrentAvatarService::knownAvatarCount());
    admin.setReadDelay(0ms);
    // A failure is not remembered: once the shared read is over, the next call reads again and
    // finds the one avatar.
    runTask(CurrentAvatarService::primeAvatarCount());
    EXPECT_EQ(CurrentAvatarService::knownAvatarCount(), 1);
}

TEST_F(CurrentAvatarTest, TheRegisteredInstanceFollowsTheSignedInPerson) {
    admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a"}}}});
    admin.set("users/u1/avatars/a", {{"name", "A"}});
    signIn("u1");
    auto &service = CurrentAvatarService::instance();
    // The id is an optional within an optional. The outer one is empty until the stream has
    // answered, and the inner one is empty when the answer is that no avatar is chosen.
    ASSERT_TRUE(waitUntil([&] { return service.latestAvatars().has_value() && service.currentAvatarId().has_value(); }));
    EXPECT_EQ(service.latestAvatars()->size(), 1);
    EXPECT_EQ(*service.currentAvatarId(), std::optional<QString>("a"));
    signOut();
    ASSERT_TRUE(waitUntil([&] { return service.latestAvatars() && service.latestAvatars()->isEmpty(); }));
    // After sign-out the outer optional stays filled, so "no avatar" remains distinct from "not
    // known yet".
    EXPECT_EQ(*service.currentAvatarId(), std::nullopt);
}

} // namespace
