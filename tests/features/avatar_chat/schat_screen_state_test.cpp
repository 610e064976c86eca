/*
 * Checks the chat screen state in two ways: static rules that turn messages into rows, labels,
 * links and styled text, and live states that merge documents, send, show presence and take
 * dictation. The merge fixture opens conversation "c1" with a fake user and a clock moved by hand,
 * so durations are exact. The send fixture adds a sender function that records its calls and can
 * be told to fail. Messages live in the controller's list, where a test plants local copies and
 * then watches documents, sends and failures work on them. The list runs oldest first while the
 * rows built from it run newest first, which explains the reversed indices.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include "fake_signed_in_user.h"
#include "features/avatar_chat/schat_bot_controller.h"
#include "features/avatar_chat/chat_components/chat_palette.h"
#include "features/avatar_chat/schat_screen_state.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/registry/route.h"
#include "platform/time/clock.h"
#include "platform/registry/message_host.h"
#include "run_task.h"
#include "scoped_time_zone.h"
#include "services/presence/active_conversation_presence.h"
#include "services/presence/avatar_presence_writer.h"
#include "services/speech/dictation_toggle.h"
#include "services/speech/scripted_speech_engine.h"
#include "services/speech/speech_to_text.h"

using namespace qh;
using qh::test::runTask;
using chat_model::Message;
namespace cloud = qh::platform::cloud;

namespace {

using platform::Timestamp;

// The time is read in the zone that is current at the call, so values made before and after a zone
// change do not belong together.
QDateTime localAt(int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime); }
// Messages carry their time as text, so test times go through the same conversion as entries in
// local time.
QString iso(const QDateTime &dt) { return EntryDate::local(Timestamp::fromDateTime(dt)).toIso(); }

// The role is "assistant" whatever the sender, even for "me". A test that depends on the role has
// to set it afterwards; ownership in the rows follows the sender id.
Message msg(const QString &sender, const QString &content, const QString &time, std::optional<QString> id = std::nullopt) {
    Message m;
    m.content = content;
    m.role = QStringLiteral("assistant");
    m.senderId = sender;
    m.time = time;
    m.id = std::move(id);
    return m;
}

// Builds a message document as the cloud holds it. The avatar id decides the role after merging,
// so documents from "me" must pass "my-av" instead of the default. The avatar name is "Orla" in
// both cases.
cloud::CloudMap doc(const QString &sender, const QString &content, Timestamp at, const QString &avatar = QStringLiteral("other-av")) {
    return cloud::CloudMap{{QStringLiteral("content"), content},
                           {QStringLiteral("senderUserId"), sender},
                           {QStringLiteral("senderAvatarId"), avatar},
                           {QStringLiteral("senderAvatarName"), QStringLiteral("Orla")},
                           {QStringLiteral("createdAt"), cloud::CloudValue(at)}};
}

TEST(SchatRules, DayLabels) {
    const QDateTime now = localAt(2026, 6, 10, 12, 0);
    struct Case {
        QString time;
        QString label;
    } cases[] = {
        {iso(localAt(2026, 6, 10, 0, 1)), "Today"},
        {iso(localAt(2026, 6, 9, 23, 59)), "Yesterday"},
        {iso(localAt(2026, 3, 5, 9, 0)), "March 5"},
        {iso(localAt(2025, 6, 10, 12, 0)), "June 10, 2025"},
        {"not a time", ""},
    };
    // Labels follow calendar days and not elapsed hours: 23:59 is barely twelve hours before noon
    // and still "Yesterday". The year appears only when it differs from the current one, and
    // unreadable text gives an empty label.
    for (const Case &c : cases) EXPECT_EQ(SchatScreenState::_dayLabel(c.time, now), c.label) << c.time.toStdString();

    // Half an hour into the day after the 23-hour day, that day is still yesterday.
    qh::test::ScopedTimeZone zone("Europe/Berlin");
    // Berlin's clocks go forward on 29 March 2026, so that day has 23 hours. Taking 24 hours off
    // 00:30 on the 30th lands at 23:30 on the 28th, which would make the wrong day yesterday.
    const QDateTime afterShortDay = localAt(2026, 3, 30, 0, 30);
    EXPECT_EQ(SchatScreenState::_dayLabel(iso(localAt(2026, 3, 29, 10, 0)), afterShortDay), "Yesterday");
    // This is only 23 hours and 40 minutes earlier, yet two calendar days back, so it gets a date.
    EXPECT_EQ(SchatScreenState::_dayLabel(iso(localAt(2026, 3, 28, 23, 50)), afterShortDay), "March 28");
}

TEST(SchatRules, AvatarResultsMessagesShowCardsAndABrokenOneABubble) {
    // All messages here share one time, so the order of the rows comes from the order of the list
    // alone.
    const QString at = iso(localAt(2026, 6, 10, 8, 0));
    Message found = msg("other", R"([{"avatar_id":"b1","name":"Bo"}])", at, "r1");
    found.messageType = "avatar_results";
    Message broken = msg("other", "[oops", at, "r2");
    broken.messageType = "avatar_results";
    // The payload resembles the first one, but the message type is not set, so the text must stay
    // an ordinary bubble.
    const Message plain = msg("other", R"([{"avatar_id":"b1"}])", at, "r3");
    // Rows are reversed: rows[0] is r3, rows[1] is r2 and rows[2] is r1.
    const auto rows = SchatScreenState::rowsFor({found, broken, plain}, true, "me", std::nullopt, localAt(2026, 6, 10, 12, 0));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].avatarResults.isEmpty()) << "only the message type makes cards";
    Message options = msg("other", "choose", at, "o1");
    options.messageType = "options";
    // The prompt sits between two ordinary messages and is left out, so three messages give two
    // rows. A row index can therefore not be worked out from the message index alone.
    const auto withOptions = SchatScreenState::rowsFor({found, options, plain}, true, "me", std::nullopt, localAt(2026, 6, 10, 12, 0));
    ASSERT_EQ(withOptions.size(), 2u) << "an options prompt takes no room";
    EXPECT_EQ(withOptions[0].id, "r3");
    EXPECT_EQ(withOptions[1].id, "r1");
    EXPECT_TRUE(rows[1].avatarResults.isEmpty()) << "a broken payload is an ordinary bubble";
    EXPECT_EQ(rows[1].content, "[oops");
    ASSERT_EQ(rows[2].avatarResults.size(), 1);
    EXPECT_EQ(rows[2].avatarResults[0].toMap()["name"].toString(), "Bo");
}

TEST(SchatRules, RunsDayDividersAndReadTicks) {
    // Two messages a minute apart on the 9th and two at the same time on the 10th give one day
    // change, between index 1 and index 2.
    const QString d1a = iso(localAt(2026, 6, 9, 22, 0)), d1b = iso(localAt(2026, 6, 9, 22, 1)), d2 = iso(localAt(2026, 6, 10, 8, 0));
    Message reply = msg("me", "sure", d2, "m4");
    reply.replyToMessageId = "m3";
    reply.replyPreview = "and today";
    // The blanks are there to be trimmed; the quote must show "Orla".
    reply.replySenderName = " Orla ";
    const QList<Message> list{msg("other", "hi", d1a, "m1"), msg("other", "there", d1b, "m2"), msg("other", "and today", d2, "m3"), reply};

    EXPECT_TRUE(SchatScreenState::_showsDayDivider(list, 0)) << "the oldest loaded message always carries a label";
    EXPECT_FALSE(SchatScreenState::_showsDayDivider(list, 1));
    EXPECT_TRUE(SchatScreenState::_showsDayDivider(list, 2));
    // The list has indices 0 to 3, so 4 lies past the end. The rule answers false there instead of
    // reading the element.
    EXPECT_FALSE(SchatScreenState::_showsDayDivider(list, 4));
    EXPECT_FALSE(SchatScreenState::_sameRun(&list[2], &list[3])) << "a reply opens a new run";
    EXPECT_TRUE(SchatScreenState::_sameRun(&list[0], &list[1]));
    // A null pointer means there is no neighbour, as at the edge of the list, and that ends a run.
    EXPECT_FALSE(SchatScreenState::_sameRun(nullptr, &list[1]));

    const auto readAt = EntryDate::parse(d2);
    // With four messages, the message at index i becomes row 3 - i. The read cursor equals the
    // time of m3 and m4, which tests the boundary of the comparison.
    const auto rows = SchatScreenState::rowsFor(list, true, "me", readAt, localAt(2026, 6, 10, 12, 0));
    ASSERT_EQ(rows.size(), 4u);
    // Newest first, as the reversed list draws them.
    EXPECT_EQ(rows[0].id, "m4");
    EXPECT_TRUE(rows[0].mine);
    // The tick has three values here: 0 for the other party's messages, 1 for an own message not
    // yet read, and 2 for one that was.
    EXPECT_EQ(rows[0].tick, 2) << "a read cursor equal to the message's time counts as read";
    EXPECT_EQ(rows[0].quoteName, "Orla");
    EXPECT_TRUE(rows[0].firstInRun);
    EXPECT_EQ(rows[1].dayLabel, "Today");
    EXPECT_TRUE(rows[1].firstInRun) << "two days are two runs";
    EXPECT_EQ(rows[1].tick, 0) << "the other party's messages carry no tick";
    // Row 2 is m2, the later of the two messages on the 9th. It closes the run that m1 in row 3
    // opened, so m1 is not last and m2 is not first.
    EXPECT_TRUE(rows[2].lastInRun) << "the day change below closes the run";
    EXPECT_FALSE(rows[2].firstInRun);
    EXPECT_EQ(rows[3].dayLabel, "Yesterday");
    EXPECT_FALSE(rows[3].lastInRun);

    // A cursor 1000 microseconds, that is one millisecond, before the message is enough to take
    // the tick from 2 back to 1.
    const auto earlier = EntryDate::local(Timestamp::fromMicros(readAt->instant().micros() - 1000));
    EXPECT_EQ(SchatScreenState::rowsFor(list, true, "me", earlier, localAt(2026, 6, 10, 12, 0))[0].tick, 1);
    // Without a read cursor the message still counts as sent, so the tick is 1 and not 0.
    EXPECT_EQ(SchatScreenState::rowsFor(list, true, "me", std::nullopt, localAt(2026, 6, 10, 12, 0))[0].tick, 1);
    // Outside avatar mode: no day labels and no time row.
    const auto legacy = SchatScreenState::rowsFor(list, false, "me", std::nullopt, localAt(2026, 6, 10, 12, 0));
    // Row 3 is the oldest message, the one that did carry "Yesterday" in avatar mode.
    EXPECT_TRUE(legacy[3].dayLabel.isEmpty());
    EXPECT_TRUE(legacy[3].clock.isEmpty());
}

TEST(SchatRules, WhoseMessageRoleSpeakingAsAndAttachmentLinks) {
    AvatarCard mine;
    mine.id = "av1";
    // The uneven blanks show that the name is trimmed before it goes into "You as Nova".
    mine.name = "  Nova ";
    EXPECT_EQ(SchatScreenState::_computeMessageRole(QStringLiteral("av1"), mine), "user");
    EXPECT_EQ(SchatScreenState::_computeMessageRole(QStringLiteral("av2"), mine), "assistant");
    // A message without an avatar id cannot be claimed as the person's own, so it falls to the
    // other side.
    EXPECT_EQ(SchatScreenState::_computeMessageRole(std::nullopt, mine), "assistant");
    EXPECT_EQ(SchatScreenState::_speakingAs(mine), "You as Nova");
    EXPECT_EQ(SchatScreenState::_speakingAs(std::nullopt), "Avatar Chat");

    EXPECT_TRUE(SchatScreenState::isMine(msg("u1", "x", "t"), true, "u1"));
    // The literal sender "user" counts as the person whatever their id is; the send without
    // avatars stores its messages under that sender.
    EXPECT_TRUE(SchatScreenState::isMine(msg("user", "x", "t"), true, "u1"));
    EXPECT_FALSE(SchatScreenState::isMine(msg("u2", "x", "t"), true, "u1"));

    // Another person's link opens only as a web address.
    struct Case {
        const char *url;
        bool opens;
    } cases[] = {{"https://example.com/a.pdf", true}, {"http://example.com/a", true},   {"HTTPS://example.com/", true},
                 {"javascript:alert(1)", false},      {"file:///etc/passwd", false},    {"ftp://example.com/x", false},
                 {"smb://host/share", false},         {"not a url at all", false},      {"", false}};
    for (const Case &c : cases) EXPECT_EQ(SchatScreenState::canOpenAttachment(c.url), c.opens) << c.url;
}

TEST(SchatRules, PaletteKeepsItsAlphaValues) {
    // rgba() gives alpha, red, green and blue from the highest byte down, so the leading FF means
    // fully opaque.
    EXPECT_EQ(ChatPalette::mine(true).rgba(), 0xFFD4E9FAu);
    EXPECT_EQ(ChatPalette::theirs(false).rgba(), 0xFF1F2733u);
    // The leading 14 is 20 of 255, about 8 % black in light mode. In dark mode the same colour
    // must vanish completely.
    EXPECT_EQ(ChatPalette::lift(true).rgba(), 0x14000000u);
    EXPECT_EQ(ChatPalette::lift(false).alpha(), 0);
    // An alpha may be rounded to whole steps of 255; 0.52 then becomes 133 of 255, or about
    // 0.5216, hence the tolerance.
    EXPECT_NEAR(ChatPalette::meta(true).alphaF(), 0.52, 0.01);
    EXPECT_NEAR(ChatPalette::quoteWash(false).alphaF(), 0.10, 0.01);
}

struct SchatMerge : ::testing::Test {
    // The manual clock and the fake user come before state, so both are in place when state is
    // built and are still there when it is destroyed.
    platform::ScopedManualClock clock;
    test::FakeSignedInUser user;
    SchatScreenState state;
    // Returns a reference into the controller, so a test can plant messages without going through
    // a send. Nothing is signalled by that; rows have to be refreshed by hand where they matter.
    QList<Message> &messages() { return state.controller().messages; }

    void SetUp() override {
        user.signIn("me");
        state.controller().clearConversationState();
        // A controller registered here runs its own first load before the test takes over.
        ASSERT_TRUE(test::waitUntil([&] { return !state.controller().isLoading; }));
        // From here on the state looks like an open conversation between avatars. These fields are
        // set after the first load has ended, so that load cannot overwrite them.
        state._isAvatarMode = true;
        state._conversationId = "c1";
        AvatarCard mine;
        mine.id = "my-av";
        mine.name = "Nova";
        state._myAvatar = mine;
    }
    // Reads the manual clock, so two calls give the same moment unless a test has advanced it in
    // between.
    Timestamp now() { return clock.clock.now(); }
};

// The bar's picture and a result card open the other avatar's profile only with both ids.
TEST_F(SchatMerge, TheOtherAvatarsProfileOpensOnlyWithItsOwnerAndId) {
    platform::Registry registry;
    platform::Navigator nav{registry};
    platform::Navigator::setInstance(&nav);
    // A guard is used because a failed ASSERT leaves the test early. It is declared after nav and
    // thus destroyed before it, so the static instance is cleared while nav still exists. The
    // fixture's state outlives both.
    struct Restore {
        ~Restore() { platform::Navigator::setInstance(nullptr); }
    } restore;
    nav.addRoute(platform::Route{.pattern = QStringLiteral("/base")});
    nav.addRoute(platform::Route{.pattern = QStringLiteral("/profile")});
    platform::fireAndForget(nav.push(QStringLiteral("/base")), "base");
    const int depth = nav.depth();
    ASSERT_EQ(depth, 1);
    // The refusals cover three gaps: no other avatar, an avatar without an owner, and a search
    // result with an empty owner. None of them may push a page, which the depth check confirms.
    EXPECT_FALSE(state.openOtherAvatarProfile()) << "no other avatar yet";
    AvatarCard other;
    other.id = "other-av";
    other.name = "Orla";
    state._otherAvatar = other;
    EXPECT_FALSE(state.openOtherAvatarProfile()) << "no owner";
    EXPECT_FALSE(state.viewProfileOfResult({{"avatarId", "b1"}, {"userId", ""}}));
    EXPECT_EQ(nav.depth(), depth);

    state._otherAvatar->userId = "u2";
    ASSERT_TRUE(state.openOtherAvatarProfile());
    // The page may be pushed after the call has returned, so the depth is polled.
    ASSERT_TRUE(test::waitUntil([&] { return nav.depth() == depth + 1; }));
    EXPECT_EQ(nav.top()->arguments.toMap(), (QVariantMap{{"userId", "u2"}, {"avatarId", "other-av"}, {"transition", "fade"}}));
    // Returning to the base page brings the depth back to 1, so the same depth condition can be
    // used for the result card.
    nav.back();
    ASSERT_TRUE(state.viewProfileOfResult({{"avatarId", "b1"}, {"userId", "u3"}, {"name", "Bo"}}));
    ASSERT_TRUE(test::waitUntil([&] { return nav.depth() == depth + 1; }));
    EXPECT_EQ(nav.top()->arguments.toMap().value("avatarId").toString(), "b1");
    EXPECT_EQ(nav.top()->arguments.toMap().value("userId").toString(), "u3");
    nav.back();
}

// A page pushed over the chat stops its presence writes; on top again, the next due tick writes.
TEST_F(SchatMerge, ThePresenceHeartbeatWritesOnlyWhileTheChatsPageIsOnTop) {
    platform::Registry registry;
    platform::Navigator nav{registry};
    platform::Navigator::setInstance(&nav);
    struct Restore {
        ~Restore() { platform::Navigator::setInstance(nullptr); }
    } restore;
    nav.addRoute(platform::Route{.pattern = QStringLiteral("/chat")});
    nav.addRoute(platform::Route{.pattern = QStringLiteral("/profile")});
    // The chat page is on the navigator before the screen starts, so the screen starts with its
    // own page on top.
    platform::fireAndForget(nav.push(QStringLiteral("/chat")), "chat");
    ASSERT_EQ(nav.depth(), 1);
    SchatScreenState screen;
    screen.start({{"conversationId", "c1"}, {"isAvatarMode", true}});
    // The heartbeat is started directly. The first write happens without waiting for a tick, which
    // is why lastWriteAt() can be read at once.
    screen._startActiveConversationHeartbeat("c1");
    ActiveConversationPresence &presence = AvatarPresenceWriter::presence();
    ASSERT_EQ(presence.activeConversationId(), std::optional<QString>("c1"));
    ASSERT_TRUE(presence.lastWriteAt());
    // A copy of the first write's time; later checks compare with it to see whether another write
    // took place.
    const platform::Timestamp opened = *presence.lastWriteAt();

    platform::fireAndForget(nav.push(QStringLiteral("/profile")), "profile");
    ASSERT_EQ(nav.depth(), 2);
    for (int tick = 0; tick < 5; ++tick) clock->advance(std::chrono::seconds(5));
    // Queued work gets its chance to run before the check, so an unchanged time means no write and
    // not merely a late one.
    QCoreApplication::processEvents();
    EXPECT_EQ(presence.lastWriteAt()->micros(), opened.micros()) << "covered: 25 s of ticks write nothing";

    nav.back();
    // The write has been due since the page was covered. One more tick, 30 seconds after the
    // opening, is enough; uncovering the page does not need to restart the heartbeat.
    clock->advance(std::chrono::seconds(5));
    QCoreApplication::processEvents();
    EXPECT_GT(presence.lastWriteAt()->micros(), opened.micros()) << "on top again and due: the next tick writes";
    // The presence object is shared, so the heartbeat is stopped and its conversation id cleared
    // before the test ends.
    screen._stopActiveConversationHeartbeat();
    EXPECT_FALSE(presence.activeConversationId());
}

// The screen shows its loading state until the controller's own first load ends, at most 5 s.
TEST_F(SchatMerge, TheOpeningWaitsForTheControllersFirstLoadAtMostFiveSeconds) {
    // Both ways out of the wait are run: the load ends after 300 ms, or it does not end and the
    // limit applies.
    for (const bool endsInTime : {true, false}) {
        SchatScreenState screen;
        // Raised before start(), so the opening finds a busy controller and has something to wait
        // for.
        screen.controller().isLoading = true;
        screen.start({{"conversationId", "c9"}});
        QCoreApplication::processEvents();
        EXPECT_TRUE(screen.isInitializing());
        clock->advance(std::chrono::milliseconds(300));
        EXPECT_TRUE(screen.isInitializing()) << "still loading";
        if (endsInTime) {
            screen.controller().isLoading = false;
            // The opening has to notice the end of the load within the next 100 ms, long before
            // the limit.
            clock->advance(std::chrono::milliseconds(100));
        } else {
            // The steps add up around the limit: 300 + 4600 = 4900 ms is still waiting, and
            // another 200 ms makes 5100 ms, which is past it.
            clock->advance(std::chrono::milliseconds(4600));
            EXPECT_TRUE(screen.isInitializing()) << "just under five seconds";
            clock->advance(std::chrono::milliseconds(200));
        }
        // Moving the clock makes the wait due, but the opening continues only when pending events
        // are handled.
        QCoreApplication::processEvents();
        EXPECT_FALSE(screen.isInitializing()) << (endsInTime ? "the load ended" : "five seconds passed");
        EXPECT_EQ(screen.controller().conversationId, std::optional<QString>("c9")) << "the conversation id is in the controller";
        // In the second round the load has not ended, and the flag sits in a controller that is
        // used beyond this screen, so it is lowered here.
        screen.controller().isLoading = false;
    }
}

TEST_F(SchatMerge, FirstPageReplacesMatchesSortsAndRemembersIds) {
    const Timestamp t = now();
    // This local copy shares the id d1 with a loaded document but not its text, which shows
    // whether the page replaces or keeps it.
    messages() << msg("other", "old copy", iso(t.toDateTime().addSecs(-60)), "d1");
    // The documents are given newest first, 30 and then 60 seconds old. After the merge the list
    // must run oldest first, with d1 at the front.
    state._mergeFirstPage({{"d2", doc("me", "second", Timestamp::fromMicros(t.micros() - 30'000'000), "my-av")},
                           {"d1", doc("other", "first", Timestamp::fromMicros(t.micros() - 60'000'000))}});
    ASSERT_EQ(messages().size(), 2);
    EXPECT_EQ(messages()[0].content, "first") << "the loaded copy replaces the one with the same id";
    // The role comes from the avatar id: the document carries "my-av", the current avatar, and so
    // belongs to the user.
    EXPECT_EQ(messages()[1].role, "user");
    // The ids are remembered so that a live document for the same message is recognised later and
    // not added again.
    EXPECT_TRUE(state._processedMessageIds.contains("d1"));
    EXPECT_TRUE(state._processedMessageIds.contains("d2"));
    EXPECT_EQ(state.controller().chatHistory.size(), 2);
}

TEST_F(SchatMerge, LiveDocumentsReconcileEchoOrAppear) {
    const Timestamp t = now();
    // An optimistic copy without an id takes the document's id.
    messages() << msg("me", "hello", iso(t.toDateTime()));
    // False means that nothing new has to be shown. Text and sender match and the times are two
    // seconds apart, so the planted copy is taken for the same message and receives the id s1.
    EXPECT_FALSE(state._mergeAdded({"s1", doc("me", "hello", Timestamp::fromMicros(t.micros() + 2'000'000), "my-av")}, "me"));
    ASSERT_EQ(messages().size(), 1);
    EXPECT_EQ(messages()[0].id, std::optional<QString>("s1"));

    // The echo of a message just sent (it already has its client id) is not shown twice.
    messages() << msg("me", "again", iso(t.toDateTime()), "client-1");
    // Here both sides have an id, and the ids differ. Sender, text and time still identify the
    // echo, so the list stays at two.
    EXPECT_FALSE(state._mergeAdded({"server-7", doc("me", "again", t, "my-av")}, "me"));
    EXPECT_EQ(messages().size(), 2);

    // The other avatar's message appears once.
    EXPECT_TRUE(state._mergeAdded({"o1", doc("other", "hi Nova", t)}, "me"));
    // The second call brings the same id and is turned away by it; the other party's messages need
    // no comparison of texts for that.
    EXPECT_FALSE(state._mergeAdded({"o1", doc("other", "hi Nova", t)}, "me"));
    ASSERT_EQ(messages().size(), 3);
    EXPECT_EQ(messages()[2].role, "assistant");
    EXPECT_EQ(messages()[2].senderDisplayName, std::optional<QString>("Orla"));

    // The same words of mine sent long ago are a new message, not an echo.
    clock.clock.advance(std::chrono::seconds(30));
    // The text equals the earlier "again", but that one is now 30 seconds old. A gap of two
    // seconds was accepted as an echo above; this one is not, or a person could not repeat
    // themselves.
    EXPECT_TRUE(state._mergeAdded({"s9", doc("me", "again", now(), "my-av")}, "me"));
}

TEST_F(SchatMerge, OlderPagesOnlyAddMissingMessages) {
    const Timestamp t = now();
    messages() << msg("other", "kept", iso(t.toDateTime()), "d5");
    // Unlike a first page, an older page leaves a loaded message as it is: d5 keeps "kept"
    // although the document says "changed". The missing d4 is one second older and is sorted in
    // front of it.
    state._mergeOlderPage({{"d5", doc("other", "changed", t)}, {"d4", doc("other", "older", Timestamp::fromMicros(t.micros() - 1'000'000))}});
    ASSERT_EQ(messages().size(), 2);
    EXPECT_EQ(messages()[0].content, "older");
    EXPECT_EQ(messages()[1].content, "kept");
}

struct SchatSend : SchatMerge {
    // One record per call of the sender, with the arguments as they arrived.
    struct Call {
        QString conversationId, uid, avatarId, text, clientId;
        Json attachments;
        std::optional<QString> replyTo;
    };
    QList<Call> calls;
    // Despite its name the flag is not reset by a failure; sends go on failing until the test
    // lowers it.
    bool failNext = false;

    void SetUp() override {
        SchatMerge::SetUp();
        // The parameters are taken by value because this is a coroutine: references could outlive
        // the caller's arguments. A call is recorded before the possible failure, so failed sends
        // are counted as well.
        state.sender = [this](QString c, QString u, QString a, QString text, QString id, Json att, std::optional<QString> r) -> QCoro::Task<> {
            calls << Call{c, u, a, text, id, att, r};
            if (failNext) throw std::runtime_error("Send failed (503): busy");
            co_return;
        };
    }
};

TEST_F(SchatSend, ShowsAtOnceSendsOnceAndDropsARepeat) {
    runTask(state.handleMessageSend("hello there"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].conversationId, "c1");
    EXPECT_EQ(calls[0].avatarId, "my-av");
    EXPECT_EQ(calls[0].clientId.size(), 36);
    ASSERT_EQ(messages().size(), 1);
    // The bubble carries the client id that went out with the send, which ties the copy on the
    // screen to the message that was sent.
    EXPECT_EQ(messages()[0].id, std::optional<QString>(calls[0].clientId));
    EXPECT_TRUE(state._processedMessageIds.contains(calls[0].clientId));
    EXPECT_FALSE(state.controller().isLoading);

    // The controller is idle again at this point, so the second send is dropped for its repeated
    // words and not for being early.
    runTask(state.handleMessageSend("hello there"));
    EXPECT_EQ(calls.size(), 1) << "the same words among the last three are not sent again";
    chat_model::MessageAttachment picture{"https://example.com/p.png", "p.png", "image", std::nullopt};
    // The attachment makes the difference: the words are the same as before, but the check for
    // repeats does not hold this message back.
    runTask(state.handleMessageSend("hello there", {picture}));
    EXPECT_EQ(calls.size(), 2) << "with an attachment it is sent";
    // Blank words without an attachment are not sent. With staged files they are, as a later test
    // shows.
    runTask(state.handleMessageSend("   "));
    EXPECT_EQ(calls.size(), 2);
}

TEST_F(SchatSend, AFailedSendTakesTheBubbleBackAndReturnsTextAndReply) {
    const Timestamp t = now();
    messages() << msg("other", "question?", iso(t.toDateTime()), "q1");
    // The reply bar takes its name from this field of the quoted message, so it has to be set
    // before startReply().
    messages()[0].senderDisplayName = "Orla";
    state.startReply("q1");
    ASSERT_TRUE(state.hasReply());
    EXPECT_EQ(state.replyTitle(), "Replying to Orla");
    // Removing the current avatar checks in passing that a send does not depend on having one.
    state._myAvatar.reset();
    failNext = true;
    QStringList restored;
    QObject::connect(&state, &SchatScreenState::composerRestored, [&](const QString &text) { restored << text; });

    runTask(state.handleMessageSend("my answer"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].avatarId, "") << "no current avatar sends an empty avatar id";
    EXPECT_EQ(calls[0].replyTo, std::optional<QString>("q1"));
    // What remains is the quoted question; the answer's bubble was shown for the send and removed
    // when it failed.
    ASSERT_EQ(messages().size(), 1) << "the optimistic bubble is gone";
    // The client id has to go together with the bubble; otherwise the state would go on treating a
    // message it no longer shows as handled.
    EXPECT_FALSE(state._processedMessageIds.contains(calls[0].clientId));
    EXPECT_TRUE(state.hasReply()) << "the reply bar comes back";
    ASSERT_EQ(restored.size(), 1);
    EXPECT_EQ(restored[0], "my answer") << "the typed words are put back";
    EXPECT_FALSE(state.controller().isLoading);
}

// The composer's attachments: picked files are uploaded and staged; a send takes them all; a
// send that does not go through puts them (and the words) back.
TEST_F(SchatSend, StagedUploadsGoOutWithTheMessageAndComeBackWhenItFails) {
    // One file of each accepted kind, so that removing the middle one also shows that the order of
    // the others is kept.
    QList<UploadedChatAttachment> next{{"https://store/a.png", "a.png", "image", "u/a.png", 10},
                                       {"https://store/b.mp4", "b.mp4", "video", "u/b.mp4", 20},
                                       {"https://store/c.mp3", "c.mp3", "audio", "u/c.mp3", 30}};
    state.setPickFilesForTesting([](ChatAttachmentSource source) -> QCoro::Task<QList<PickedChatFile>> {
        EXPECT_EQ(source, ChatAttachmentSource::files) << "a desktop picks from the files";
        // One picked file is enough, although the upload returns three: the staged list is built
        // from the upload's result and not from the pick.
        co_return QList<PickedChatFile>{PickedChatFile{}};
    });
    // The lambda reads next by reference when the upload runs, so next has to live as long as the
    // state may upload.
    state.setUploadFilesForTesting([&](QList<PickedChatFile>) -> QCoro::Task<QList<UploadedChatAttachment>> { co_return next; });
    state.setQuotaRefusedForTesting([] { return false; });
    runTask(state._addAttachments(ChatAttachmentSource::files));
    ASSERT_EQ(state.staged().size(), 3);
    EXPECT_FALSE(state.isUploading());
    // Indices start at 0, so this removes b.mp4 and leaves a.png and c.mp3.
    state.removeStaged(1);
    ASSERT_EQ(state.staged().size(), 2);
    EXPECT_EQ(state.staged()[0].name, "a.png");
    EXPECT_EQ(state.staged()[1].name, "c.mp3") << "the first and third stay, in order";

    QStringList restored;
    QObject::connect(&state, &SchatScreenState::composerRestored, [&](const QString &text) { restored << text; });
    failNext = true;
    runTask(state._submit("  "));
    ASSERT_EQ(calls.size(), 1) << "blank words with files are sent";
    EXPECT_EQ(calls[0].text, "  ") << "the text goes as typed";
    ASSERT_EQ(calls[0].attachments.size(), 2u);
    EXPECT_EQ(calls[0].attachments[0]["kind"], "image");
    EXPECT_EQ(calls[0].attachments[0]["url"], "https://store/a.png");
    // The send took the files out of the staged list; a failure has to put them back, or the
    // person would need to upload them again.
    EXPECT_EQ(state.staged().size(), 2) << "the failed send staged them again";
    EXPECT_TRUE(restored.isEmpty()) << "no words to give back";

    // The sender fails until told otherwise, so this line is what lets the retry through.
    failNext = false;
    runTask(state._submit("with files"));
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(state.staged().isEmpty());
    // Only the successful send has a bubble. The failed one was removed, so two calls leave one
    // message with both files.
    ASSERT_EQ(messages().size(), 1);
    EXPECT_EQ(messages()[0].attachments.size(), 2);

    // A refused send (one is still going) gives the words back too.
    state.controller().isLoading = true;
    runTask(state._submit("second thought"));
    EXPECT_EQ(calls.size(), 2);
    EXPECT_EQ(restored, QStringList{"second thought"});
    state.controller().isLoading = false;
}

TEST_F(SchatSend, AnUploadThatKeepsNothingSaysSoUnlessTheQuotaStoppedIt) {
    // The navigator's message area can outlast a single test, so whatever shows there is dismissed
    // before the first check.
    auto &snackbar = platform::Navigator::instance().snackbar();
    snackbar.dismiss();
    bool refused = false;
    state.setPickFilesForTesting([](ChatAttachmentSource) -> QCoro::Task<QList<PickedChatFile>> { co_return QList<PickedChatFile>{PickedChatFile{}}; });
    state.setUploadFilesForTesting([](QList<PickedChatFile>) -> QCoro::Task<QList<UploadedChatAttachment>> { co_return {}; });
    // refused is captured by reference, so raising it later changes the answer without setting the
    // hook again.
    state.setQuotaRefusedForTesting([&] { return refused; });
    // The pick yields a file but the upload returns an empty list. That difference between picked
    // and kept is what brings up the message.
    runTask(state._addAttachments(ChatAttachmentSource::files));
    ASSERT_TRUE(snackbar.showing());
    EXPECT_EQ(snackbar.current().text, "Nothing added — images, video and audio only.");
    EXPECT_EQ(snackbar.current().duration, std::chrono::seconds(4));
    snackbar.dismiss();
    refused = true;
    runTask(state._addAttachments(ChatAttachmentSource::files));
    EXPECT_FALSE(snackbar.showing()) << "the quota's own message stands";

    // An empty pick is what a cancelled dialog gives. It must end before the upload, and the
    // replaced upload hook reports a failure if it is reached.
    state.setPickFilesForTesting([](ChatAttachmentSource) -> QCoro::Task<QList<PickedChatFile>> { co_return {}; });
    state.setUploadFilesForTesting([](QList<PickedChatFile>) -> QCoro::Task<QList<UploadedChatAttachment>> {
        ADD_FAILURE() << "a cancelled pick uploads nothing";
        co_return {};
    });
    runTask(state._addAttachments(ChatAttachmentSource::files));
    EXPECT_FALSE(state.isUploading());
}

} // namespace

namespace {

TEST_F(SchatMerge, AJumpGlowsForAMomentAndAMessageOutOfReachDoesNot) {
    const Timestamp t = now();
    messages() << msg("other", "first", iso(t.toDateTime().addSecs(-10)), "q1") << msg("me", "second", iso(t.toDateTime()), "q2");
    // The messages were planted directly in the controller, so the rows must be rebuilt before a
    // jump can find its target among them.
    state.refreshRows();
    QList<int> scrolled;
    QObject::connect(&state, &SchatScreenState::scrollToRow, [&](int row) { scrolled << row; });

    runTask(state._jumpToMessage("q1"));
    // Of two messages the older one has list index 0 and therefore row index 1.
    EXPECT_EQ(scrolled, QList<int>({1})) << "rows run newest first";
    EXPECT_EQ(state._highlightedMessageId, std::optional<QString>("q1"));
    // One millisecond before the end the glow must still be there; the next single millisecond
    // completes the 1400.
    clock.clock.advance(std::chrono::milliseconds(1399));
    EXPECT_TRUE(state._highlightedMessageId);
    clock.clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(state._highlightedMessageId) << "the glow ends after 1400 ms";

    // Not loaded, and no older page to load it from.
    runTask(state._jumpToMessage("gone"));
    // With no older page to fetch, the search ends at once. The earlier scroll stays the only one,
    // and no glow is set for a message that cannot be shown.
    EXPECT_FALSE(state.hasMoreMessages());
    EXPECT_EQ(scrolled.size(), 1);
    EXPECT_FALSE(state._highlightedMessageId);
}

} // namespace

namespace {

TEST(SchatRules, EmphasisWithoutATimeRow) {
    using F = QList<QPair<QString, bool>>;
    struct Case {
        const char *content;
        F fragments;
    } cases[] = {
        {"*Hello* there", {{"Hello", true}, {" there", false}}},
        {"*a* *b*", {{"a", true}, {"b", true}}},
        {"* a *", {{"a", true}}},
        {"**", {}},
        {"one *two", {{"one *two", false}}},
        {"*a\nb*", {{"*a\nb*", false}}},
        // The lazy match pairs the asterisks on both sides of the blank; the last one stays.
        {"x *a\nb* *c*", {{"x *a\nb", false}, {"c*", false}}},
    };
    // A pair of asterisks counts only within one line, and its inside is trimmed. Plain text made
    // of blanks alone gives no fragment, which is why "*a* *b*" has two and not three. In the last
    // case the pair found is "* *", whose inside is blank, so it vanishes and leaves the text on
    // both sides.
    for (const Case &c : cases) EXPECT_EQ(SchatScreenState::_emphasisFragments(c.content), c.fragments) << c.content;
    // Each fragment is escaped before the tags are added, so markup typed into a message appears
    // as text and cannot style the row.
    EXPECT_EQ(SchatScreenState::_styledText({{"<b>", false}, {"it", true}}), "&lt;b&gt;<i>it</i>");

    // The rows style only the other party's words without a time row.
    QList<Message> list{msg("other", "*hi*", "not a time", "a"), msg("me", "*hi*", "not a time", "b")};
    // msg() gives every message the role "assistant", so the own one is changed here. It stands
    // second in the list and thus becomes rows[0].
    list[1].role = "user";
    const auto rows = SchatScreenState::rowsFor(list, true, "me", std::nullopt, QDateTime::currentDateTime());
    EXPECT_EQ(rows[1].styled, "<i>hi</i>");
    EXPECT_TRUE(rows[1].emphasised);
    EXPECT_FALSE(rows[0].emphasised);
    // Two asterisks with nothing between them are parsed to no fragments at all. The emphasised
    // flag tells this apart from a message that was not parsed, whose styled text is empty too.
    const Message empty = msg("other", "**", "not a time", "e");
    const auto emptyRows = SchatScreenState::rowsFor({empty}, true, "me", std::nullopt, QDateTime::currentDateTime());
    EXPECT_TRUE(emptyRows[0].emphasised && emptyRows[0].styled.isEmpty()) << "'**' is an empty paragraph, not its asterisks";
    EXPECT_TRUE(rows[0].styled.isEmpty()) << "a message whose role is \"user\" is never parsed";
    // The words are the same as before and only the time differs: it can be read, so the row gets
    // a time and the text is left unparsed.
    Message timed = msg("other", "*hi*", iso(localAt(2026, 6, 10, 9, 0)), "c");
    EXPECT_TRUE(SchatScreenState::rowsFor({timed}, true, "me", std::nullopt, QDateTime::currentDateTime())[0].styled.isEmpty())
        << "with a time row the asterisks stay";
}

// Dictation writes into the composer's field at its cursor; a send drops words still coming, so
// they cannot refill the cleared field; a failure is said in a snack bar.
TEST(SchatDictation, WordsReachTheFieldAndASendDropsWhatIsStillComing) {
    auto engine = std::make_shared<test::ScriptedSpeechEngine>();
    // The scripted engine is shared before the state exists, so the state's dictation works with
    // it and not with a real microphone.
    SpeechToText::setShared(engine);
    platform::Registry registry;
    platform::Navigator nav{registry};
    platform::Navigator::setInstance(&nav);
    {
        // The inner scope destroys the state before the navigator and the speech engine are taken
        // away below.
        SchatScreenState state;
        QStringList dictated;
        QObject::connect(&state, &SchatScreenState::draftDictated, [&](const QString &text, int) { dictated << text; });
        // The cursor stands at 3, after "Hi" and the blank, so heard words are added at the end of
        // the draft.
        state.setDraft(QStringLiteral("Hi "), 3);
        runTask(state.dictation()->start());
        ASSERT_TRUE(state.dictation()->listening());
        engine->hear(QStringLiteral("there"));
        // Heard words reach the field through queued events, which have to run before the result
        // is read.
        test::drainEvents();
        // last() must not be called on an empty list, so the test stops here if nothing arrived.
        ASSERT_FALSE(dictated.isEmpty());
        EXPECT_EQ(dictated.last(), "Hi there");

        // The field is emptied first and the words are then sent, as a composer does. A phrase
        // still being heard would otherwise be written into the empty field.
        state.setDraft(QString(), 0);
        state.send(QStringLiteral("Hi there"));
        // The count is compared and not the text, so any late signal is noticed, even one that
        // repeats earlier words.
        const qsizetype before = dictated.size();
        engine->hear(QStringLiteral("there friend"));
        test::drainEvents();
        EXPECT_EQ(dictated.size(), before) << "late words do not refill the field";
        EXPECT_FALSE(state.dictation()->listening());

        // Clears whatever the send may have shown, so the message checked below can only come from
        // the engine's failure.
        nav.snackbar().dismiss();
        // Starting again also shows that a send ends the running dictation without making the next
        // one impossible.
        runTask(state.dictation()->start());
        engine->fail(QStringLiteral("audio device lost"));
        test::drainEvents();
        ASSERT_TRUE(nav.snackbar().showing());
        EXPECT_EQ(nav.snackbar().current().text, "Microphone access issue: audio device lost");
        EXPECT_FALSE(state.dictation()->listening());
    }
    platform::Navigator::setInstance(nullptr);
    SpeechToText::setShared(nullptr);
}

} // namespace
