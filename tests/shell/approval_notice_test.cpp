/*
 * Feeds one approval notice object a series of complete approval lists and records what it posts
 * and closes. The three callbacks stand in for the desktop: one posts, one answers whether the
 * window is out of sight, one closes by key. Each update is judged against the lists before it, so
 * the order of the calls is the test.
 */
#include <gtest/gtest.h>

#include "shell/approval_notice.h"

using namespace qh;
using Notification = platform::DesktopNotifier::Notification;

namespace {

// The review id is built from the event id, so "new" gives "review-new", which the payload check
// expects.
ApprovalEvent approval(const QString &id, const QString &status = QStringLiteral("pending")) {
    ApprovalEvent e;
    e.eventId = id;
    e.reviewId = "review-" + id;
    e.body = "Post the summary to the team channel?";
    e.status = status;
    return e;
}

} // namespace

TEST(ApprovalNotice, AnApprovalArrivingWhileTheWindowIsOutOfSightIsAnnouncedOnce) {
    QList<Notification> posted;
    // Captured by reference, so flipping it changes the answer at the next update.
    bool outOfSight = false;
    QList<quint32> closed;
    ApprovalNotice notice([&](const Notification &n) { posted << n; }, [&] { return outOfSight; }, [&](quint32 key) { closed << key; });

    notice.update({approval("seen")});
    EXPECT_TRUE(posted.isEmpty()) << "the window shows its card";

    outOfSight = true;
    // Of the three, "seen" is already known and "drafting" is still generating, which leaves one
    // post.
    notice.update({approval("seen"), approval("new"), approval("drafting", "generating")});
    ASSERT_EQ(posted.size(), 1) << "only the new one, and only once it waits on the person";
    EXPECT_EQ(posted[0].body, "Post the summary to the team channel?");
    EXPECT_EQ(posted[0].title, "Action Required");
    EXPECT_EQ(posted[0].urgency, platform::DesktopNotifier::Urgency::critical);
    EXPECT_EQ(posted[0].payload, (Json{{"type", "action_required"}, {"route", "approvals"}, {"eventId", "new"}, {"reviewId", "review-new"}}));

    notice.update({approval("seen"), approval("new")});
    EXPECT_EQ(posted.size(), 1) << "the same list again announces nothing";

    // Answered, here or on another computer: its urgent notice is taken down; the one never
    // announced has none to take down.
    EXPECT_TRUE(closed.isEmpty());
    notice.update({});
    // Both approvals vanished, but "seen" was never posted, so a single key is closed.
    EXPECT_EQ(closed, QList<quint32>{posted[0].key});
    // Asked again later: a new wait, a new notice.
    notice.update({approval("new")});
    EXPECT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[1].key, posted[0].key) << "one approval's notices replace each other";
    notice.update({});
    EXPECT_EQ(closed.size(), 2);
}
