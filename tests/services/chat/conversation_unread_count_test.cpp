// The unread messages the rail's Messages row shows: live, summed, and the signed-in person's only.
#include <gtest/gtest.h>

#include "services/chat/conversation_unread_count.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

class ConversationUnreadCountTest : public test::SignedInCloudTest {};

TEST_F(ConversationUnreadCountTest, SumsTheUnreadOfEachConversationAndFollowsSignIn) {
    admin.set("users/u1/Conversations/a", {{"unreadCount", 2}});
    admin.set("users/u1/Conversations/b", {{"unreadCount", 0}});
    // A conversation without unreadCount adds nothing to the sum, so a and b alone make up the 2
    // below.
    admin.set("users/u1/Conversations/c", {{"lastMessage", "no count"}});
    admin.set("users/u2/Conversations/x", {{"unreadCount", 5}});
    // Built before the sign-in, so the counter has to notice the change of person by itself.
    ConversationUnreadCount unread(&db, &project.auth());
    EXPECT_EQ(unread.label(), "") << "nobody signed in";

    signIn("u1");
    EXPECT_EQ(unread.count(), 2);
    EXPECT_EQ(unread.label(), "2");

    admin.set("users/u1/Conversations/b", {{"unreadCount", 3}});
    // Gives the live update time to arrive before the count is read.
    settle();
    EXPECT_EQ(unread.count(), 5) << "a message arriving shows without reopening anything";
    admin.set("users/u1/Conversations/a", {{"unreadCount", 0}});
    // The sum is now 0 + 120, and the label stops at 99+ while u2's five unread messages stay out
    // of it.
    admin.set("users/u1/Conversations/b", {{"unreadCount", 120}});
    settle();
    EXPECT_EQ(unread.label(), "99+");

    signOut();
    EXPECT_EQ(unread.count(), 0);
    signIn("u2");
    EXPECT_EQ(unread.count(), 5) << "the next person's own count, never the last one's";
}

} // namespace
} // namespace qh
