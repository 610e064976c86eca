/*
 * Drives the list of open editors and the desktop status lookup against a test cloud and server,
 * with time moved by hand. Session documents written through admin show up in EditorPresence once
 * it is attached and held, and the list then depends on the signed-in person and the age of each
 * session. DesktopLink is checked by counting the requests that reach the server.
 */
#include <gtest/gtest.h>

#include "platform/cloud/db/cloud_value.h"
#include "services/device/channel/desktop_link.h"
#include "services/device/channel/editor_presence.h"
#include "signed_in_cloud.h"

using namespace qh;
using platform::cloud::CloudMap;
using qh::test::runTask;

namespace {

class EditorPresenceTest : public test::SignedInCloudTest {
protected:
    EditorPresence editors;

    EditorPresenceTest() { signIn("ada"); }

    qint64 nowMs() const { return platform::now().millis(); }
    void session(const QString &id, const QString &surface, qint64 lastSeen, const QString &title = {}) {
        CloudMap m{{"surface", surface}, {"lastSeen", lastSeen}};
        if (!title.isEmpty()) m.insert("title", title);
        admin.set("users/ada/agent_sessions/" + id, m);
        settle();
    }
    QStringList ids() const {
        QStringList out;
        for (const ZqEditorSession &s : editors.sessions()) out << s.id;
        return out;
    }
};

} // namespace

TEST(ZqEditorSessionTest, ReadsAndLabelsSessions) {
    // The surface is trimmed before it is matched, and video is shown as Studio. An unknown
    // surface such as sheet yields no session, while a client of the wrong kind throws, so a
    // caller has to handle both.
    const auto video = ZqEditorSession::fromDoc("s1", CloudMap{{"surface", " video "}, {"title", "  Trip  "}, {"lastSeen", 12.9}});
    ASSERT_TRUE(video);
    EXPECT_EQ(video->display(), "Studio · Trip");
    EXPECT_EQ(video->lastSeen, 12);
    const auto board = ZqEditorSession::fromDoc("s2", CloudMap{{"surface", "board"}, {"lastSeen", "soon"}});
    ASSERT_TRUE(board);
    EXPECT_EQ(board->display(), "Board");
    EXPECT_EQ(board->lastSeen, 0) << "a lastSeen that is not a number";
    EXPECT_FALSE(ZqEditorSession::fromDoc("s3", CloudMap{{"surface", "sheet"}}));
    EXPECT_THROW(ZqEditorSession::fromDoc("s4", CloudMap{{"surface", "chat"}, {"client", 3}}), UnreadableSession);
}

TEST_F(EditorPresenceTest, ListensWhileHeldAndStopsThirtySecondsAfterTheLastRelease) {
    session("old", "board", nowMs() - 11 * 60'000);
    session("new", "chat", nowMs() - 9 * 60'000 - 30'000, "Plan");
    editors.attach();
    settle();
    EXPECT_FALSE(editors.isListening()) << "nobody holds it";
    editors.acquire();
    editors.acquire();
    ASSERT_TRUE(test::waitUntil([&] { return ids() == QStringList{"new"}; })) << "an 11-minute-old session is not shown";

    // The new session was 9 min 30 s old, so 61 seconds more bring it to about 10 min 31 s, past
    // the limit without any change to its document.
    advance(std::chrono::seconds(61));
    EXPECT_TRUE(ids().isEmpty()) << "past ten minutes it goes at the next republish";

    editors.release();
    advance(std::chrono::seconds(40));
    EXPECT_TRUE(editors.isListening()) << "one holder is left";
    editors.release();
    // If acquire did not call off the pending stop, 20 + 20 = 40 seconds after the release would
    // be past the thirty and listening would have ended.
    advance(std::chrono::seconds(20));
    editors.acquire();
    advance(std::chrono::seconds(20));
    EXPECT_TRUE(editors.isListening()) << "taken again within the idle stop";
    editors.release();
    editors.setBackground(true);
    advance(std::chrono::seconds(31));
    EXPECT_FALSE(editors.isListening());
}

TEST_F(EditorPresenceTest, BadSnapshotKeepsTheListAndANewPersonEmptiesIt) {
    editors.attach();
    editors.acquire();
    session("a", "image", nowMs());
    ASSERT_TRUE(test::waitUntil([&] { return ids() == QStringList{"a"}; }));
    // A number as docId makes this document unreadable, so b is not added and a is not lost.
    admin.set("users/ada/agent_sessions/b", CloudMap{{"surface", "chat"}, {"lastSeen", nowMs()}, {"docId", 7}});
    settle();
    EXPECT_EQ(ids(), QStringList{"a"});

    signIn("bob");
    EXPECT_TRUE(ids().isEmpty());
}

TEST_F(EditorPresenceTest, DesktopLinkSharesOneRequestAndKeepsAnswersAMinute) {
    const QString route = "/api/agent/device-services";
    server.on("GET", route).replyJson(200, Json{{"online", true}, {"device", " Den "}, {"services", Json::array({" open_editor ", ""})}});
    DesktopLink link;
    // Both calls start before either is awaited, so the second finds the first still under way and
    // joins its request.
    QCoro::Task<DesktopStatus> first = link.status();
    QCoro::Task<DesktopStatus> second = link.status();
    const DesktopStatus a = runTask(std::move(first));
    const DesktopStatus b = runTask(std::move(second));
    EXPECT_EQ(server.requestsTo("GET", route).size(), 1);
    EXPECT_TRUE(a.can("open_editor"));
    EXPECT_EQ(a.label(), "Den");
    EXPECT_EQ(b.device, "Den");
    EXPECT_EQ(server.requestsTo("GET", route).front().header("Authorization").left(7), "Bearer ");

    server.on("GET", route).reply(500, "{}");
    advance(std::chrono::seconds(61));
    EXPECT_FALSE(runTask(link.status()).online) << "a failed answer is the offline status";
    // The failed answer is only 30 seconds old here, so the count stays at two: one request for
    // the first pair and one after the minute ran out.
    advance(std::chrono::seconds(30));
    EXPECT_FALSE(runTask(link.status()).online);
    EXPECT_EQ(server.requestsTo("GET", route).size(), 2) << "the offline answer is kept too";
    EXPECT_EQ(DesktopStatus::offline().label(), "your computer");
}
