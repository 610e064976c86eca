/*
 * Checks how post lists are read, stored, paged and saved from the creator. Tests seed and inspect
 * the documents under users/u1/post_lists through admin, past the service being tested, while the
 * service, the history and the creator act as the signed-in user. Stored posts are numbered from
 * 1, the creator's drafts are indexed from 0. A save in the creator must finish before a load or a
 * clear takes effect, so the test of that order holds back the server's answer to keep the save
 * open.
 */
#include <gtest/gtest.h>

#include "features/post_creator/journal_post_creator_controller.h"
#include "features/post_creator/post_list_history.h"
#include "platform/cloud/db/cloud_value.h"
#include "services/posts/post_list_service.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using test::runTask;

TEST(PostListRecords, ListDocumentsAreReadStrictlyWithTheirDefaults) {
    // With no fields at all the document id becomes the list id and the other fields take their
    // defaults.
    const PostListMetadata bare = PostListMetadata::fromFirestore("doc-1", CloudMap{});
    EXPECT_EQ(bare.postListId, "doc-1");
    EXPECT_EQ(bare.title, "Untitled Post");
    EXPECT_EQ(bare.status, "active");
    EXPECT_EQ(bare.totalPosts, 0);
    EXPECT_FALSE(bare.avatarId.has_value());

    // An ISO string is accepted for a time, and a null avatar_id is read without an error.
    const PostListMetadata iso = PostListMetadata::fromFirestore(
        "d", CloudMap{{"updated_at", "2025-03-07T10:00:00Z"}, {"total_posts", 3.0}, {"avatar_id", nullptr}});
    EXPECT_EQ(iso.updatedAt.toUTC(), QDateTime(QDate(2025, 3, 7), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(iso.totalPosts, 3) << "a whole double is an integer";

    // A field that is present with the wrong type throws instead of falling back to its default.
    // 2.5 is refused where 3.0 was accepted, because it has a fraction.
    struct Bad {
        const char *key;
        CloudValue value;
    } bad[] = {{"total_posts", "3"}, {"title", 4}, {"total_posts", 2.5}, {"avatar_id", true}};
    for (const Bad &b : bad)
        EXPECT_THROW(PostListMetadata::fromFirestore("d", CloudMap{{b.key, b.value}}), PostListReadError) << b.key;
    EXPECT_THROW(PostMetadata::fromFirestore(CloudMap{{"post_number", "1"}}), PostListReadError);
}

// Signs in as u1, the user whose lists root points to; the two have to stay the same or seeded
// lists would not be found.
class PostListStoreTest : public test::SignedInCloudTest {
protected:
    PostListService store;
    const QString root = QStringLiteral("users/u1/post_lists/");

    void SetUp() override { signIn("u1"); }
    // Writes a list and its posts 1 to posts, with the texts "old 1", "old 2" and so on. Posts
    // carry the creation time 5000 ms, far from the test's present, so a kept time can be told
    // from a new one. With 0 posts just the list document is written.
    void seedList(const QString &id, int posts, CloudMap extra = {}) {
        CloudMap doc{{"title", "Trip"}, {"total_posts", posts}, {"updated_at", platform::Timestamp::fromMillis(1000)}};
        for (const auto &[k, v] : extra) doc.insert(k, v);
        admin.set(root + id, doc);
        for (int n = 1; n <= posts; ++n)
            admin.set(root + id + "/posts/" + QString::number(n),
                      CloudMap{{"post_number", n}, {"post_text", QStringLiteral("old %1").arg(n)},
                               {"created_at", platform::Timestamp::fromMillis(5000)}});
    }
    // Gives the path of every document under the prefix, including posts and media below a list.
    QStringList paths(const QString &prefix) {
        QStringList out;
        for (const auto &[path, data] : admin.dump(prefix)) out << path;
        return out;
    }
};

TEST_F(PostListStoreTest, ASaveWritesTheThreadKeepsCreationTimesAndDeletesNothing) {
    seedList("L", 5);
    admin.set(root + "L/posts/5/images/a", CloudMap{{"url", "https://x/a.jpg"}, {"order_index", 0}});
    // Three entries go over five stored posts. The second field is the picture description, given
    // for the first post alone.
    std::vector<PostSaveEntry> thread{{"one", QString("a dog")}, {"two", std::nullopt}, {"three", std::nullopt}};
    runTask(store.saveAllPosts("L", thread, QString("Trip 2")));

    const auto list = admin.read(root + "L");
    ASSERT_TRUE(list);
    // The count follows the saved thread, 3, although five post documents remain.
    EXPECT_EQ(list->value("total_posts"), CloudValue(3));
    EXPECT_EQ(list->value("title"), CloudValue("Trip 2"));
    const auto posts = runTask(store.loadPosts("L"));
    ASSERT_EQ(posts.size(), 5u) << "posts above the thread stay stored";
    EXPECT_EQ(posts[0].postText, "one");
    EXPECT_EQ(posts[0].imageDescription, QString("a dog"));
    EXPECT_EQ(posts[4].postText, "old 5");
    EXPECT_TRUE(admin.read(root + "L/posts/5/images/a")) << "with their media";
    const auto post2 = admin.read(root + "L/posts/2");
    EXPECT_EQ(post2->value("created_at"), CloudValue(platform::Timestamp::fromMillis(5000))) << "kept for a stored post";
    // A missing description is written as an explicit null, so the key is there and an older text
    // would not survive.
    ASSERT_TRUE(post2->contains("image_description"));
    EXPECT_TRUE(post2->value("image_description").isNull());

    // With its document gone, post 3 counts as new on the next save. The exact match with now()
    // relies on the test clock standing still between the save and the check.
    admin.remove(root + "L/posts/3");
    runTask(store.saveAllPosts("L", thread, QString("Trip 2")));
    EXPECT_EQ(admin.read(root + "L/posts/3")->value("created_at"), CloudValue(platform::now()))
        << "written for a new post";
}

TEST_F(PostListStoreTest, ASaveToAGoneListOrWhileSignedOutWritesNothing) {
    std::vector<PostSaveEntry> thread{{"one", std::nullopt}};
    // The save must fail before it writes posts, or they would lie below a list that does not
    // exist.
    EXPECT_ANY_THROW(runTask(store.saveAllPosts("missing", thread, QString("T"))));
    EXPECT_TRUE(paths(root + "missing").isEmpty());

    seedList("L", 0);
    signOut();
    try {
        runTask(store.saveAllPosts("L", thread, QString("T")));
        FAIL() << "saved while signed out";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "User not authenticated");
    }
    // Signed out, reads return an empty result where the save throws.
    EXPECT_TRUE(runTask(store.loadPosts("L")).empty());
    EXPECT_FALSE(runTask(store.getPostListsPaginated(std::nullopt, std::nullopt)).hasMore);
}

TEST_F(PostListStoreTest, NewMediaGoAfterTheHighestEvenWhenAddedTogetherAndDeletingTakesThemAll) {
    seedList("L", 0);
    QStringList ids;
    // The adds take the indexes 0, 1 and 2, and removing the middle one leaves 0 and 2. The next
    // index is the highest plus one, 3; counting the entries would give 2 a second time.
    for (int i = 0; i < 3; ++i) ids << runTask(store.addPostImage("L", 1, QStringLiteral("https://x/%1").arg(i), "gallery"));
    runTask(store.removePostImage("L", 1, ids[1]));
    // Two adds at once: the second reads the index after the first has written.
    auto a = store.addPostImage("L", 1, "https://x/a", "gallery");
    auto b = store.addPostImage("L", 1, "https://x/b", "avatar");
    // Both tasks were started before either is awaited, so the two adds overlap. Without an order
    // between them both could read 2 as the highest and take 3.
    runTask(std::move(a));
    runTask(std::move(b));
    QList<qint64> order;
    for (const PostImage &i : runTask(store.loadPostImages("L", 1))) order << i.orderIndex;
    EXPECT_EQ(order, (QList<qint64>{0, 2, 3, 4}));

    runTask(store.addPostVideo("L", 2, "https://x/v.mp4", std::nullopt));
    const auto video = runTask(store.loadPostVideos("L", 2));
    ASSERT_EQ(video.size(), 1u);
    EXPECT_FALSE(video[0].thumbnailUrl);
    EXPECT_EQ(runTask(store.loadPosts("L")).size(), 2u) << "media come with their post document";

    // Deleting has to reach the posts and their media too, since removing a document in the cloud
    // store does not remove what lies below it.
    runTask(store.deletePostList("L"));
    EXPECT_TRUE(paths(root + "L").isEmpty());
}

TEST_F(PostListStoreTest, PagesOfTenNewestFirstLeaveOutUnreadableAndOtherAvatarsLists) {
    // Higher numbers are newer. The first page reads lists 11 down to 2, of which 9, 6 and 3
    // belong to "me", and 9 has text for its count. The avatar is filtered after the page is read,
    // so a page can show fewer than ten, here two.
    for (int i = 0; i < 12; ++i)
        admin.set(root + QStringLiteral("L%1").arg(i, 2, 10, QChar('0')),
                  CloudMap{{"title", QStringLiteral("List %1").arg(i)},
                           {"avatar_id", i % 3 == 0 ? "me" : "other"},
                           {"total_posts", i == 9 ? CloudValue("two") : CloudValue(2)},
                           {"updated_at", platform::Timestamp::fromMillis(1000 * (i + 1))}});
    const PostListPage first = runTask(store.getPostListsPaginated(QString("me"), std::nullopt));
    EXPECT_TRUE(first.hasMore);
    ASSERT_TRUE(first.lastDoc);
    QStringList titles;
    for (const auto &l : first.items) titles << l.title;
    EXPECT_EQ(titles, (QStringList{"List 6", "List 3"})) << "9 cannot be read; 0 is on the next page";
    // The first page's lastDoc is the place to go on from; the lists left are 1 and 0.
    const PostListPage second = runTask(store.getPostListsPaginated(QString("me"), first.lastDoc));
    EXPECT_FALSE(second.hasMore);
    ASSERT_EQ(second.items.size(), 1);
    EXPECT_EQ(second.items[0].title, "List 0");
}

TEST(PostListHistoryText, RelativeDatesAndPostCounts) {
    // Noon leaves room for a daylight saving change: seven days of seconds may land an hour off,
    // but still on March 7.
    const QDateTime now(QDate(2025, 3, 14), QTime(12, 0), Qt::LocalTime);
    struct Case {
        qint64 secondsAgo;
        const char *text;
    } cases[] = {{-30, "Just now"},  {59, "Just now"},       {5 * 60, "5m ago"},          {61 * 60, "1h ago"},
                 {86400 - 1, "23h ago"}, {6 * 86400 + 23 * 3600, "6d ago"}, {7 * 86400, "3/7/2025"}};
    // Units are rounded down: 61 minutes is 1h, one second short of a day is 23h, and 6 days 23
    // hours is 6d. From seven days on the date is shown. A time 30 seconds ahead counts as just
    // now.
    for (const Case &c : cases) EXPECT_EQ(PostListHistory::formatDate(now.addSecs(-c.secondsAgo), now), c.text) << c.secondsAgo;
    PostListMetadata list;
    list.status = "active";
    list.updatedAt = now.addSecs(-7200);
    // The singular is used for 1 and the plural for 0 and 2.
    for (auto [count, text] : {std::pair{0, "0 posts • active • 2h ago"}, {1, "1 post • active • 2h ago"}, {2, "2 posts • active • 2h ago"}}) {
        list.totalPosts = count;
        EXPECT_EQ(PostListHistory::subtitle(list, now), text);
    }
}

TEST_F(PostListStoreTest, TheHistoryReadsPastPagesOfOtherAvatarsAndDeletesAList) {
    // Eleven lists make one full page and one more. The ten newest belong to another avatar, and
    // the one for "me" is the oldest, so a single load has to go on to the second page to find it.
    for (int i = 0; i < 11; ++i)
        admin.set(root + QStringLiteral("L%1").arg(i, 2, 10, QChar('0')),
                  CloudMap{{"title", QStringLiteral("List %1").arg(i)}, {"avatar_id", i == 0 ? "me" : "other"},
                           {"updated_at", platform::Timestamp::fromMillis(1000 * (i + 1))}});
    admin.set(root + "L00/posts/1", CloudMap{{"post_number", 1}});
    QStringList said;
    std::optional<QString> chosen;
    PostListHistory history(store, std::nullopt, QString("me"), QString("Ada"),
                            [&](const PostListMetadata &l) { chosen = l.postListId; });
    // The messages are collected in order, so the test can check that the progress text comes
    // before the result.
    history.message = [&](const QString &text, int) { said << text; };
    runTask(history._loadMore());
    ASSERT_EQ(history.items().size(), 1) << "the first page held only other avatars' lists";
    EXPECT_FALSE(history.hasMore());
    history.select(0);
    EXPECT_EQ(chosen, QString("L00"));

    runTask(history._delete(history.items().at(0)));
    EXPECT_TRUE(history.items().isEmpty());
    // The list's post went with it.
    EXPECT_TRUE(paths(root + "L00").isEmpty());
    EXPECT_EQ(said, (QStringList{"Deleting post list...", "Deleted \"List 0\""}));

    signOut();
    // The history holds no item any more, so the record for the failing delete is made by hand.
    PostListMetadata gone;
    gone.postListId = "L01";
    gone.title = "List 1";
    // The failure ends as a message; the task itself does not throw.
    runTask(history._delete(gone));
    EXPECT_EQ(said.last(), "Failed to delete: User not authenticated");
}

// Adds a creator to the seeded store. The creator reads and writes through its own
// postListService(), not through store, and both see the same documents.
class PostListCreatorTest : public PostListStoreTest {
protected:
    JournalPostCreatorController creator;
};

TEST_F(PostListCreatorTest, ALoadedListSavedBackIsWhatTheThreadShows) {
    seedList("L", 2, CloudMap{{"title", "Trip"}});
    // The first two addresses are the same once trimmed, so three records load as two pictures.
    admin.set(root + "L/posts/1/images/a", CloudMap{{"url", " https://x/a.jpg "}, {"order_index", 0}});
    admin.set(root + "L/posts/1/images/b", CloudMap{{"url", "https://x/a.jpg"}, {"order_index", 1}});
    admin.set(root + "L/posts/1/images/c", CloudMap{{"url", "https://x/c.jpg"}, {"order_index", 2}});
    admin.set(root + "L/posts/2/videos/v", CloudMap{{"url", "https://x/v.mp4"}, {"thumbnail_url", "https://x/t.jpg"}, {"order_index", 0}});

    runTask(creator._loadPostList(PostListMetadata::fromFirestore("L", *admin.read(root + "L"))));
    ASSERT_EQ(creator.postCount(), 2);
    auto first = creator.postAt(0);
    EXPECT_EQ(first->text(), "old 1");
    ASSERT_EQ(first->images().size(), 2u) << "the same address twice loads once";
    EXPECT_EQ(first->images()[0].imageUrl, "https://x/a.jpg");
    ASSERT_EQ(creator.postAt(1)->videos().size(), 1u);
    EXPECT_EQ(creator.postAt(1)->videos()[0].thumbnailUrl, QString("https://x/t.jpg"));

    // The person removes a picture and the second post, adds a picture and one still uploading.
    first->removeImageAt(1);
    // The entry with a web address is stored by the save, trimmed. The local one stays in the
    // draft and gets no record.
    first->addImage(PostDraftImage("new", " https://x/n.jpg", false));
    first->addImage(PostDraftImage("temp", "/tmp/up.jpg", true));
    creator.removePost(1);
    runTask(creator._saveAllPosts());

    // A save only adds: what left the thread stays stored.
    QStringList stored;
    for (const PostImage &i : runTask(creator.postListService().loadPostImages("L", 1))) stored << i.url;
    // The order is that of the stored indexes. The first address keeps its spaces because the save
    // does not rewrite it, c is still there although it left the draft, and the new one comes
    // last.
    EXPECT_EQ(stored, (QStringList{" https://x/a.jpg ", "https://x/a.jpg", "https://x/c.jpg", "https://x/n.jpg"}));
    ASSERT_EQ(first->images().size(), 3u);
    EXPECT_NE(first->images()[1].id, "new") << "the entry carries its stored id";
    EXPECT_TRUE(admin.read(root + "L/posts/2/videos/v")) << "the removed post keeps its video";
    EXPECT_EQ(admin.read(root + "L")->value("total_posts"), CloudValue(1));

    // Saving the same thread again adds nothing twice.
    runTask(creator._saveAllPosts());
    EXPECT_EQ(runTask(creator.postListService().loadPostImages("L", 1)).size(), 4u);

    runTask(creator._loadPostList(PostListMetadata::fromFirestore("L", *admin.read(root + "L"))));
    EXPECT_EQ(creator.postCount(), 2) << "the removed post is still stored, so it loads again";
    // Of the four records two share an address, which leaves three pictures: a, c and n.
    EXPECT_EQ(creator.postAt(0)->images().size(), 3u);
}

TEST_F(PostListCreatorTest, ADetachedThreadSavesIntoANewListOfItsOwn) {
    seedList("L", 1);
    // The product server makes the list document (as the local server does) and names it.
    admin.set(root + "N", CloudMap{{"post_list_id", "N"}, {"title", "Swim at the lake"}, {"total_posts", 0},
                                   {"updated_at", platform::Timestamp::fromMillis(2000)}});
    server.on("POST", "/api/v1/post-lists").reply(201, R"({"post_list_id":"N"})");
    creator.createNewPostList();
    // The title comes from the second line, since the first is blank, and runs of spaces become
    // one: "Swim at the lake".
    creator.postAt(0)->setText("\n  Swim at   the lake  \nsecond line");
    creator.addNewPost();
    creator.postAt(1)->setText("then coffee");
    runTask(creator._saveAllPosts());

    const auto asked = server.requestsTo("POST", "/api/v1/post-lists");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].json()["title"], "Swim at the lake") << "the first line that has words";
    EXPECT_TRUE(asked[0].json()["avatar_id"].is_null()) << "no avatar was loaded";
    // The new id is taken over by the creator, which is what attaches the thread for later saves.
    EXPECT_EQ(creator.currentPostListId(), QString("N"));
    EXPECT_EQ(creator.currentPostListTitle(), QString("Swim at the lake"));
    ASSERT_EQ(runTask(creator.postListService().loadPosts("N")).size(), 2u);
    EXPECT_EQ(runTask(creator.postListService().loadPosts("N"))[1].postText, "then coffee");
    // The list document and its one post.
    EXPECT_EQ(paths(root + "L").size(), 2) << "other lists are untouched";

    // Attached now: the next save writes into the same list.
    creator.postAt(1)->setText("then tea");
    runTask(creator._saveAllPosts());
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/post-lists").size(), 1);
    EXPECT_EQ(runTask(creator.postListService().loadPosts("N"))[1].postText, "then tea");
}

TEST_F(PostListCreatorTest, AListTheServerDoesNotMakeLeavesTheThreadDetached) {
    // A copy of the whole tree, so that a stray write anywhere below it would show.
    const auto before = admin.dump(root);
    server.on("POST", "/api/v1/post-lists").reply(500, R"({"detail":"disk full"})");
    creator.createNewPostList();
    creator.postAt(0)->setText("typed");
    // The refused request is handled inside the save: the task ends normally and the thread stays
    // without a list.
    runTask(creator._saveAllPosts());
    EXPECT_FALSE(creator.currentPostListId());
    EXPECT_EQ(admin.dump(root), before);

    // Signed out, nothing is asked for.
    signOut();
    runTask(creator._saveAllPosts());
    // Still the one request from before signing out.
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/post-lists").size(), 1);
    EXPECT_FALSE(creator.currentPostListId());
}

TEST_F(PostListCreatorTest, LoadsAndClearsWaitForARunningSave) {
    seedList("L", 1);
    for (const char *id : {"N1", "N2"})
        admin.set(root + id, CloudMap{{"post_list_id", id}, {"title", id}, {"total_posts", 0}});
    // The product server holds each new list's answer until released: the save pauses there.
    const auto held = [](const char *id) {
        // The answer is held, not refused: the save has sent its request and stays suspended until
        // release().
        return test::FakeReply::streamed(
            test::FakeStream().contentType("application/json").hold().raw(QByteArray(R"({"post_list_id":")") + id + "\"}"), 201);
    };
    server.on("POST", "/api/v1/post-lists").reply(held("N1")).reply(held("N2"));
    const auto storedTexts = [&](const QString &id) {
        QStringList texts;
        for (const PostMetadata &p : runTask(creator.postListService().loadPosts(id))) texts << p.postText;
        return texts;
    };

    // A list chosen in the history while the save runs is loaded after it.
    creator.createNewPostList();
    creator.postAt(0)->setText("typed");
    // The task runs up to its first wait without being awaited. Waiting for the request then makes
    // sure the save has begun before the load is started.
    auto saving = creator._saveAllPosts();
    ASSERT_TRUE(server.waitForRequest("POST", "/api/v1/post-lists"));
    auto loading = creator._loadPostList(PostListMetadata::fromFirestore("L", *admin.read(root + "L")));
    EXPECT_EQ(creator.postAt(0)->text(), "typed") << "the thread is not emptied under the save";
    EXPECT_FALSE(creator.currentPostListId());
    server.release();
    // Awaiting them in this order lets the save attach N1 first; the load then makes L the current
    // list.
    runTask(std::move(saving));
    runTask(std::move(loading));
    EXPECT_EQ(storedTexts("N1"), QStringList{"typed"}) << "the save stored the thread it began with";
    EXPECT_EQ(creator.currentPostListId(), QString("L"));
    ASSERT_EQ(creator.postCount(), 1);
    EXPECT_EQ(creator.postAt(0)->text(), "old 1");

    // "Clear" while a save runs: the save still stores its thread, then the thread empties.
    creator.createNewPostList();
    creator.postAt(0)->setText("second");
    auto savingAgain = creator._saveAllPosts();
    ASSERT_TRUE(server.waitForRequest("POST", "/api/v1/post-lists"));
    creator.clearAll();
    EXPECT_EQ(creator.postAt(0)->text(), "second");
    server.release();
    runTask(std::move(savingAgain));
    // clearAll() gives no task to await, so its end is seen by the list id going away.
    ASSERT_TRUE(test::waitUntil([&] { return !creator.currentPostListId(); }));
    EXPECT_EQ(storedTexts("N2"), QStringList{"second"});
    ASSERT_EQ(creator.postCount(), 1);
    EXPECT_EQ(creator.postAt(0)->text(), "");
    EXPECT_EQ(storedTexts("L"), QStringList{"old 1"}) << "the loaded list is untouched";
}

TEST(PostListTitles, ANewListIsTitledByTheThreadsFirstLine) {
    // Builds drafts directly, since the title is worked out from the thread alone and needs no
    // controller.
    auto thread = [](QStringList texts) {
        std::vector<std::shared_ptr<PostDraft>> out;
        for (const QString &t : texts) out.push_back(std::make_shared<PostDraft>(t));
        return out;
    };
    // One character over the limit is cut to the limit and gets an ellipsis, while a line of
    // exactly the limit stays whole.
    const QString longLine(JournalPostCreatorController::NewListTitleLimit + 1, u'w');
    const struct {
        QStringList texts;
        QString title;
    } cases[] = {{{"", "  "}, "Untitled Post"},
                 {{"", "Second post\nmore"}, "Second post"},
                 {{QString(JournalPostCreatorController::NewListTitleLimit, u'w')}, QString(JournalPostCreatorController::NewListTitleLimit, u'w')},
                 {{longLine}, longLine.left(JournalPostCreatorController::NewListTitleLimit) + QStringLiteral("…")}};
    for (const auto &c : cases) EXPECT_EQ(JournalPostCreatorController::newListTitle(thread(c.texts)), c.title) << c.texts.join('|').toStdString();
}

} // namespace
} // namespace qh
