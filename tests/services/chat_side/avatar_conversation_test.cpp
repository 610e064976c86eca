/*
 * Checks avatar conversations from the stored documents up to the live streams. Presence is tested
 * in two halves: the write throttle with recording callbacks and a manual clock, and the presence
 * document in a real CloudDb. The view and message tests turn raw cloud maps into typed values and
 * feed them malformed fields on purpose. The store tests cover paging, the inbox query and the
 * watches, which deliver again when a participant's avatar is renamed. Names pass through
 * LiveAvatarNames, a table shared by the store and the views.
 */
#include <gtest/gtest.h>

#include "base/cloud/app_cloud.h"
#include "cloud_admin.h"
#include "fake_signed_in_user.h"
#include "platform/async/sleep_for.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "services/presence/active_conversation_presence.h"
#include "services/chat/avatar_conversation_store.h"
#include "services/chat/avatar_conversation_view.h"
#include "services/avatar/live_avatar_names.h"
#include "services/presence/avatar_presence_writer.h"
#include "side_fixture.h"
#include "temp_home.h"

using namespace qh;
using namespace std::chrono_literals;
using platform::Timestamp;
using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using test::runTask;

namespace {

// Works in microseconds, so whole seconds convert without loss and finer offsets are kept.
Timestamp plus(Timestamp t, std::chrono::microseconds d) { return Timestamp::fromMicros(t.micros() + d.count()); }

CloudMap participant(const char *uid, const char *avatar, const char *name, const char *image = "") {
    return CloudMap{{"userId", QString(uid)}, {"avatarId", QString(avatar)}, {"avatarName", QString(name)}, {"imageUrl", QString(image)}};
}

// Puts a fresh database behind AppCloud, with admin as a second way into the same data. No one is
// signed in until a test calls user.signIn.
class AvatarConversationTest : public ::testing::Test {
protected:
    platform::cloud::CloudDb db{test::TempHome::current()->path() + QStringLiteral("/clouddb")};
    // Built from db, so it must be declared after it.
    test::CloudAdmin admin{db};
    test::FakeSignedInUser user;

    AvatarConversationTest() {
        AppCloud::setDb(&db);
    }
    // Runs before db is destroyed, so AppCloud does not keep a pointer to a dead database.
    ~AvatarConversationTest() override {
        AppCloud::setDb(nullptr);
    }
    // Keeps the order of the query, so a comparison checks sorting as well as membership.
    static QStringList idsOf(const platform::cloud::QuerySnapshot &s) {
        QStringList ids;
        for (const auto &d : s.docs()) ids << d.id();
        return ids;
    }
};

// ---- presence

class PresenceTest : public ::testing::Test {
protected:
    // Declared first so that the manual clock is already in force when presence is constructed and
    // is restored after presence is gone.
    platform::ScopedManualClock clock;
    QStringList calls;
    // The callbacks write into calls, which is declared earlier and so outlives presence. They
    // finish without suspending, so the entry is there as soon as the call returns.
    ActiveConversationPresence presence{[this](QString id) -> QCoro::Task<> {
                                            calls << "write " + id;
                                            co_return;
                                        },
                                        [this]() -> QCoro::Task<> {
                                            calls << "clear";
                                            co_return;
                                        }};
    // Sets an absolute offset from one fixed instant: at(10s) after at(5s) means ten seconds in
    // all, not fifteen.
    void at(std::chrono::seconds s) { clock->setNow(plus(Timestamp::fromMillis(1'780'000'000'000), s)); }
};

TEST_F(PresenceTest, WritesAtMostOnceEveryFifteenSeconds) {
    // Opening writes at once, and that write starts the fifteen seconds.
    runTask(presence.open("c1"));
    at(5s);
    runTask(presence.tick("c1", true, true));
    at(10s);
    runTask(presence.tick("c1", true, true));
    // User activity shares the limit with the ticks, so at ten seconds it adds nothing either.
    runTask(presence.activity(true));
    EXPECT_EQ(calls, QStringList({"write c1"}));
    // Exactly fifteen seconds after the first write is enough; the limit is inclusive.
    at(15s);
    runTask(presence.tick("c1", true, true));
    EXPECT_EQ(calls, QStringList({"write c1", "write c1"}));

    // The last write was at 15s, so 25 seconds have passed and the limit no longer holds anything
    // back. The four silent calls below are therefore stopped by their arguments, and the activity
    // after them writes straight away.
    at(40s);
    runTask(presence.tick("c1", false, true));
    runTask(presence.activity(false));
    runTask(presence.tick("c1", true, false));
    runTask(presence.tick("other", true, true));
    EXPECT_EQ(calls.size(), 2) << "background, another route or another conversation";
    runTask(presence.activity(true));
    EXPECT_EQ(calls.size(), 3);

    // One second after the write at 40s, so the limit applies to repeats for the same conversation
    // and not to a change of conversation.
    at(41s);
    runTask(presence.open("c2"));
    EXPECT_EQ(calls.last(), "write c2") << "a new conversation is published at once";
    // A late close for a conversation that is no longer the active one must not wipe its
    // successor.
    runTask(presence.close("c1"));
    EXPECT_EQ(presence.activeConversationId(), QStringLiteral("c2"));
    runTask(presence.close("c2"));
    EXPECT_EQ(calls.last(), "clear");
    EXPECT_FALSE(presence.activeConversationId());
}

TEST_F(PresenceTest, ATickAdoptsAConversationAndCloseWithoutAWriteClearsNothing) {
    // With nothing open, a tick takes over the conversation it names even when the first flag
    // forbids the write.
    runTask(presence.tick("c1", false, true));
    EXPECT_EQ(presence.activeConversationId(), QStringLiteral("c1"));
    EXPECT_TRUE(calls.isEmpty());
    // Nothing was published for c1, so there is nothing to clear, but the active id is still
    // dropped.
    runTask(presence.close("c1"));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(presence.activeConversationId());

    // With both flags true, the same adoption also writes at once.
    runTask(presence.tick("c3", true, true));
    EXPECT_EQ(calls, QStringList({"write c3"}));
}

TEST_F(PresenceTest, AnOverlappingCallSeesTheWriteInFlight) {
    int writes = 0;
    // The write takes one second of manual time, so it stays suspended until the clock is
    // advanced. The clear callback is left empty because this test does not close the
    // conversation.
    ActiveConversationPresence slow([&](QString) -> QCoro::Task<> {
        ++writes;
        co_await platform::sleepFor(1s);
    }, {});
    // The presence is passed as a parameter instead of being captured: captures live in the
    // temporary lambda, which is gone before the coroutine resumes, while slow outlives the task.
    test::Pending<bool> first([](ActiveConversationPresence &p) -> QCoro::Task<bool> {
        co_await p.open("c1");
        co_return true;
    }(slow));
    EXPECT_FALSE(first.done());
    // Both calls arrive while the first write is suspended. They must find it already counted; if
    // the time were noted only once the write had finished, each of them could start another.
    runTask(slow.activity(true));
    runTask(slow.tick("c1", true, true));
    clock->advance(1s);
    ASSERT_TRUE(test::waitUntil([&] { return first.done(); }));
    EXPECT_EQ(writes, 1);
}

TEST_F(AvatarConversationTest, PresenceDocumentIsMergedAndClearedForTheSignedInPerson) {
    // With no one signed in there is no document path to write to, and the call returns quietly.
    runTask(AvatarPresenceWriter::write("c1"));
    EXPECT_TRUE(admin.dump("users").empty()) << "nobody signed in";
    user.signIn("ann");
    // A field from elsewhere is planted first, to prove that write merges into the document and
    // does not replace it.
    admin.set("users/ann/presence/chat", CloudMap{{"other", 1}});
    runTask(AvatarPresenceWriter::write("c1"));
    auto doc = admin.read("users/ann/presence/chat");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->value("activeConversationId").toString(), "c1");
    EXPECT_EQ(doc->value("lastActive").type(), CloudValue::Type::Timestamp);
    EXPECT_EQ(doc->value("other").toInt(), 1);
    // Clearing removes the conversation id but leaves lastActive, so the document still tells when
    // the person was last around.
    runTask(AvatarPresenceWriter::clear());
    doc = admin.read("users/ann/presence/chat");
    EXPECT_FALSE(doc->contains("activeConversationId"));
    EXPECT_TRUE(doc->contains("lastActive"));
}

// ---- views

TEST_F(AvatarConversationTest, ViewFindsMeAndTheOtherSide) {
    // The data mixes in values of the wrong kind: a text among the participants is skipped, the
    // count 2.0 reads as 2, and 7.9 is cut to 7, not rounded.
    CloudMap data{{"participants", CloudArray{CloudValue("junk"), participant("ann", "a1", "Ann's A", "ia"),
                                              participant("ann", "a2", "Ann's B", "ib")}},
                  {"title", "Chat"},
                  {"unreadCounts", CloudMap{{"ann", 2.0}, {"bob", 5}}},
                  {"readCursors", CloudMap{{"ann", "2026-01-02T00:00:00Z"}}},
                  {"messageCount", 7.9},
                  {"updatedAt", Timestamp::fromMillis(1'700'000'000'123)}};
    // Both sides carry my user id: the given avatar picks me, the first other item is the other.
    auto view = AvatarConversationView::from("conv", data, "ann", QStringLiteral("a2"));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->avatarId, "a2");
    EXPECT_EQ(view->avatarName, "Ann's B");
    EXPECT_EQ(view->otherAvatarId, "a1");
    EXPECT_EQ(view->otherUserId, "ann");
    // The cursor is looked up by the other side's user id, which here is ann as well.
    EXPECT_EQ(view->otherReadAt->toIso(), "2026-01-02T00:00:00.000Z");
    EXPECT_EQ(view->unreadCount, 2);
    EXPECT_EQ(view->messageCount, 7);
    EXPECT_EQ(view->lastUpdated->instant(), Timestamp::fromMillis(1'700'000'000'123));
    // No lastMessage: empty preview, sender and id, no time.
    EXPECT_EQ(view->lastMessagePreview, "");
    EXPECT_EQ(view->lastSenderName, "");
    EXPECT_EQ(view->lastMessageId, "");
    EXPECT_FALSE(view->lastMessageAt);
    EXPECT_FALSE(view->clearedAt);

    // Without a given avatar, the first participant with my user id is me, so the result flips
    // from a2 to a1.
    view = AvatarConversationView::from("conv", data, "ann");
    EXPECT_EQ(view->avatarId, "a1");

    // There is no view when participants is not a list, when there is no other side, or when
    // neither participant is me.
    EXPECT_FALSE(AvatarConversationView::from("c", CloudMap{{"participants", "x"}}, "ann"));
    EXPECT_FALSE(AvatarConversationView::from("c", CloudMap{{"participants", CloudArray{participant("ann", "a1", "A")}}}, "ann"));
    EXPECT_FALSE(AvatarConversationView::from("c", CloudMap{{"participants", CloudArray{participant("bob", "b", "B"), participant("cy", "c", "C")}}}, "ann"));
}

TEST_F(AvatarConversationTest, LiveNamesWinAndTheCacheEntryKeepsItsShape) {
    // The document still holds Bob Then for b1, both as participant and as sender of the last
    // message; the remembered name must replace it in both places.
    LiveAvatarNames::remember("b1", "Bobby Now");
    CloudMap data{{"participants", CloudArray{participant("bob", "b1", "Bob Then", "ib"), participant("ann", "a1", "Ann", "ia")}},
                  {"title", "T"},
                  {"lastMessage", CloudMap{{"preview", "hi"}, {"senderAvatarId", "b1"}, {"senderAvatarName", "Bob Then"}, {"id", "m9"},
                                           {"at", "2026-01-01T10:00:00"}}},
                  {"clearedAt", CloudMap{{"ann", Timestamp::fromMillis(1'600'000'000'000)}}},
                  {"unreadCounts", "bad"}};
    const auto view = AvatarConversationView::from("conv", data, "ann");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->otherAvatarName, "Bobby Now");
    EXPECT_EQ(view->lastSenderName, "Bobby Now");
    // An unreadCounts that is not a map counts as zero and does not spoil the rest of the view.
    EXPECT_EQ(view->unreadCount, 0);
    EXPECT_TRUE(view->clearedAt);
    const Json entry = view->toLocalCacheEntry();
    // Names the keys of the cached form one by one, so adding, dropping or renaming a key shows up
    // here.
    EXPECT_EQ(test::keysOf(entry),
              QStringList({"conversationId", "type", "title", "participants", "user1Id", "user2Id", "avatar1Id", "avatar1Name",
                           "avatar1ImageUrl", "avatar2Id", "avatar2Name", "avatar2ImageUrl", "last_message_preview",
                           "last_sender", "lastMessageId", "unreadCount", "messageCount", "lastUpdated"}));
    // The signed-in person comes first although the document lists bob first, which is why user2Id
    // below is bob.
    EXPECT_EQ(entry["participants"], Json::parse(R"([
        {"userId":"ann","avatarId":"a1","avatarName":"Ann","imageUrl":"ia","type":"avatar"},
        {"userId":"bob","avatarId":"b1","avatarName":"Bobby Now","imageUrl":"ib","type":"avatar"}])"));
    EXPECT_EQ(entry["user2Id"], "bob");
    EXPECT_EQ(entry["last_sender"], "Bobby Now");
    EXPECT_EQ(entry["unreadCount"], 0);

    // The document has no updatedAt, so the entry falls back to the present time. The clock is
    // frozen and the entry built again to make that value comparable.
    platform::ScopedManualClock clock(Timestamp::fromMillis(1'780'000'000'000));
    EXPECT_EQ(view->toLocalCacheEntry()["lastUpdated"], EntryDate::local(clock->now()).toIso().toStdString());
}

// ---- messages

TEST_F(AvatarConversationTest, MessageReadsItsFieldsAndTimes) {
    platform::ScopedManualClock clock;
    LiveAvatarNames::remember("b1", "Bobby");
    // Records the avatar id handed to the role callback, to prove that the role is decided by the
    // sender's avatar and not by the user id.
    std::optional<QString> askedFor;
    const auto role = [&](const std::optional<QString> &id) {
        askedFor = id;
        return id == QStringLiteral("a1") ? QStringLiteral("user") : QStringLiteral("assistant");
    };
    const CloudMap data{{"senderAvatarId", "b1"},
                        {"senderAvatarName", "Bob"},
                        {"senderUserId", "bob"},
                        {"content", "hello"},
                        {"createdAt", "2026-01-01T10:00:00Z"},
                        {"attachments", CloudArray{CloudMap{{"url", "https://x/a.png"}, {"name", "a"}, {"kind", "image"}, {"bytes", 12}},
                                                   CloudMap{{"name", "no url"}}, CloudValue(3)}},
                        {"replyToMessageId", "m1"},
                        {"replyPreview", "earlier"}};
    // The live name Bobby replaces the stored Bob. Of three attachments one survives, since an
    // entry without a url and one that is not a map are dropped.
    const auto m = AvatarConversationStore::messageFrom("m2", data, role);
    EXPECT_EQ(m.id, "m2");
    EXPECT_EQ(m.content, "hello");
    EXPECT_EQ(m.role, "assistant");
    EXPECT_EQ(askedFor, QStringLiteral("b1"));
    EXPECT_EQ(m.senderId, "bob");
    EXPECT_EQ(m.senderDisplayName, QStringLiteral("Bobby"));
    // Text ending in Z stays in UTC and gains milliseconds.
    EXPECT_EQ(m.time, "2026-01-01T10:00:00.000Z");
    ASSERT_EQ(m.attachments.size(), 1);
    EXPECT_EQ(m.attachments[0], (chat_model::MessageAttachment{"https://x/a.png", "a", "image", 12}));
    EXPECT_EQ(m.replyToMessageId, QStringLiteral("m1"));
    EXPECT_EQ(m.replyPreview, QStringLiteral("earlier"));
    EXPECT_FALSE(m.replySenderName);

    // A createdAt that is neither a text nor a timestamp falls back to the present, which the
    // manual clock holds still.
    const auto bare = AvatarConversationStore::messageFrom("m3", CloudMap{{"createdAt", 5}}, role);
    EXPECT_EQ(bare.time, EntryDate::local(clock->now()).toIso());
    EXPECT_EQ(bare.content, "");
    EXPECT_FALSE(bare.senderDisplayName);
    EXPECT_EQ(bare.role, "assistant");
    // The callback was asked again, this time with no id, which emptied the value left by the
    // first message.
    EXPECT_FALSE(askedFor);

    // A stored timestamp is shown in local time, unlike the UTC text above, and is checked with a
    // fraction finer than a millisecond.
    const auto stamped = AvatarConversationStore::messageFrom("m4", CloudMap{{"createdAt", Timestamp::fromMicros(1'700'000'000'123'456)}}, role);
    EXPECT_EQ(stamped.time, EntryDate::local(Timestamp::fromMicros(1'700'000'000'123'456)).toIso());
}

TEST_F(AvatarConversationTest, MessagePagesStartAfterTheClearedTimeAndTheLastDocument) {
    const Timestamp base = Timestamp::fromMillis(1'700'000'000'000);
    // Forty messages one second apart, m00 to m39. The padded number makes the id order match the
    // time order.
    for (int i = 0; i < 40; ++i)
        admin.set(QStringLiteral("conversations/c1/messages/m%1").arg(i, 2, 10, QChar('0')),
                  CloudMap{{"createdAt", plus(base, std::chrono::seconds(i))}, {"content", QString::number(i)}});
    // The chat was cleared at the very moment of m04, so the boundary itself is tested: m04 must
    // be left out.
    const auto cleared = EntryDate::utc(plus(base, 4s));
    // A page is 30 long and runs from the newest down, m39 to m10.
    const auto first = runTask(AvatarConversationStore::newestMessages("c1", cleared).get());
    ASSERT_EQ(first.size(), 30);
    EXPECT_EQ(first.docs().front().id(), "m39");
    EXPECT_EQ(first.docs().back().id(), "m10");
    // The last document of the first page is the cursor and is not repeated. Five are left, m09 to
    // m05, because the cleared time ends the list early.
    const auto older = runTask(AvatarConversationStore::olderMessages("c1", cleared, first.docs().back()).get());
    EXPECT_EQ(idsOf(older), QStringList({"m09", "m08", "m07", "m06", "m05"}));
    // Without a cleared time the first page is the same, as the page size and not the bound
    // decides where it ends.
    EXPECT_EQ(runTask(AvatarConversationStore::newestMessages("c1", std::nullopt).get()).docs().back().id(), "m10");
}

TEST_F(AvatarConversationTest, InboxHoldsThePersonsAvatarConversationsNewestFirst) {
    const Timestamp base = Timestamp::fromMillis(1'700'000'000'000);
    // Only old and new are avatar conversations that ann takes part in. The group and the one
    // without her carry the latest time, so either would head the list if its filter failed.
    admin.set("conversations/old", CloudMap{{"type", "avatar"}, {"participantUserIds", CloudArray{"ann", "bob"}}, {"updatedAt", base}});
    admin.set("conversations/new", CloudMap{{"type", "avatar"}, {"participantUserIds", CloudArray{"cy", "ann"}}, {"updatedAt", plus(base, 5s)}});
    admin.set("conversations/group", CloudMap{{"type", "group"}, {"participantUserIds", CloudArray{"ann"}}, {"updatedAt", plus(base, 9s)}});
    admin.set("conversations/theirs", CloudMap{{"type", "avatar"}, {"participantUserIds", CloudArray{"bob"}}, {"updatedAt", plus(base, 9s)}});
    EXPECT_EQ(idsOf(runTask(AvatarConversationStore::inbox("ann").get())), QStringList({"new", "old"}));
}

TEST_F(AvatarConversationTest, ConversationStreamRepeatsWhenAParticipantIsRenamed) {
    admin.set("avatars/b1", CloudMap{{"name", "Bob"}});
    admin.set("conversations/c1", CloudMap{{"participants", CloudArray{participant("ann", "a1", "Ann"), participant("bob", "b1", "Bob")}}});
    // Fills the shared name table from the participants' avatar documents. Only b1 has one, so a1
    // stays unknown.
    runTask(AvatarConversationStore::loadNames(*admin.read("conversations/c1")));
    EXPECT_EQ(LiveAvatarNames::name("b1"), QStringLiteral("Bob"));
    EXPECT_FALSE(LiveAvatarNames::name("a1")) << "no avatar document";

    QStringList seen;
    auto watch = AvatarConversationStore::watchConversation("c1", [&](const platform::cloud::DocumentSnapshot &doc) {
        // Uses the view without a check, which holds while both participants are present; this
        // watch is cancelled before the list is emptied.
        seen << AvatarConversationView::from(doc.id(), doc.data(), "ann")->otherAvatarName;
    });
    // A second watch of the same conversation hears every change in the same turn as the first.
    QStringList alsoSeen;
    auto witness = AvatarConversationStore::watchConversation("c1", [&](const platform::cloud::DocumentSnapshot &doc) {
        const auto view = AvatarConversationView::from(doc.id(), doc.data(), "ann");
        // Unlike the first watch, this one lives on to see the empty participants list, for which
        // there is no view.
        alsoSeen << (view ? view->otherAvatarName : QStringLiteral("(none)"));
    });
    // The value, then a1's first answer (its name was never read); b1's first answer brings the
    // name already read and repeats nothing.
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() >= 2 && alsoSeen.size() >= 2; }));
    // Lets any surplus delivery arrive first, so that the exact count of two means something.
    test::drainEvents();
    EXPECT_EQ(seen.size(), 2) << seen.join(", ").toStdString();
    EXPECT_EQ(seen.first(), "Bob");
    admin.set("avatars/b1", CloudMap{{"name", "Robert"}});
    // Both watches hear the rename, though the first to hear it already put it into the shared table.
    ASSERT_TRUE(test::waitUntil([&] { return seen.last() == "Robert" && alsoSeen.last() == "Robert"; }));
    test::drainEvents();
    // Taken after the queue is drained, so a late delivery of the rename is not mistaken for one
    // after the cancel.
    const qsizetype heard = seen.size();

    watch->cancel();
    // Both kinds of source change after the cancel, the avatar and the conversation, since the
    // watch had followed both.
    admin.set("avatars/b1", CloudMap{{"name", "Rob"}});
    admin.set("conversations/c1", CloudMap{{"participants", CloudArray{}}});
    // The witness hears the emptied conversation in the same turn as the changes before it: a
    // watch still listening would have heard them by then.
    ASSERT_TRUE(test::waitUntil([&] { return alsoSeen.last() == "(none)"; })) << alsoSeen.join(", ").toStdString();
    test::drainEvents();
    EXPECT_EQ(seen.size(), heard);
}

TEST_F(AvatarConversationTest, InboxStreamFollowsTheAvatarsOfEveryConversation) {
    const Timestamp base = Timestamp::fromMillis(1'700'000'000'000);
    admin.set("conversations/c1", CloudMap{{"type", "avatar"}, {"participantUserIds", CloudArray{"ann", "bob"}}, {"updatedAt", base},
                                           {"participants", CloudArray{participant("ann", "a1", "Ann"), participant("bob", "b1", "Bob")}}});
    int deliveries = 0;
    auto watch = AvatarConversationStore::watchInbox("ann", [&](const platform::cloud::QuerySnapshot &) { ++deliveries; });
    ASSERT_TRUE(test::waitUntil([&] { return deliveries >= 1; }));
    // The avatars' first answers may cause deliveries of their own; they are drained before
    // counting so that they do not pass for the rename.
    test::drainEvents();
    const int before = deliveries;
    // The conversation document itself does not change here, so a further delivery can come only
    // from following the avatar.
    admin.set("avatars/b1", CloudMap{{"name", "Bobby"}});
    ASSERT_TRUE(test::waitUntil([&] { return deliveries > before; }));
    EXPECT_EQ(LiveAvatarNames::name("b1"), QStringLiteral("Bobby"));
}

} // namespace
