/*
 * Checks the rules and behaviour of the posts, videos and music tabs of a profile: which documents
 * show, in what order, in pages of what size, and under which view name. The plain TEST cases call
 * static functions on hand-built maps and need no cloud. The fixture tests write documents through
 * `admin`, set the avatar, call componentComplete() and then wait until the state settles, because
 * reads answer later. Failures and late answers are arranged with failNext() and setReadDelay()
 * before the call that reads. The last test drives the real QML tab with a click, through the
 * shared navigator.
 */
#include <gtest/gtest.h>

#include <random>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>

#include "features/home/feed_entry.h"
#include "features/home/journal_feed_controller.h"
#include "features/profile/profile_music_tab_state.h"
#include "features/profile/profile_posts_tab_state.h"
#include "features/profile/profile_videos_tab_state.h"
#include "base/config/env_config.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "repositories/reels_repository.h"
#include "platform/cloud/db/cloud_value.h"
#include "fake_reply.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::Timestamp;
using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

// Gives a time a number of minutes after one fixed instant, so only the offsets decide the order:
// at(2) is 120,000 ms after at(0). The LL suffix makes the sum 64-bit, since the base does not fit
// in a 32-bit int.
CloudValue at(int minutes) { return CloudValue(Timestamp::fromMillis(1'700'000'000'000LL + minutes * 60'000LL)); }

TEST(ProfilePostsFilters, PublishedAndContentRules) {
    // The two booleans are expected from two separate functions, so a row can pass one rule and
    // fail the other: the draft row is not published, yet its content type is still accepted.
    struct Case { CloudMap post; bool published; bool content; const char *why; };
    const std::vector<Case> cases{
        {{{"status", "Published"}}, true, true, "the status is compared in lower case"},
        {{{"status", "draft"}, {"isPublished", true}}, false, true, "another status wins over isPublished"},
        {{{"isPublished", true}}, true, true, "isPublished alone"},
        {{{"publishedAt", at(0)}}, true, true, "publishedAt alone"},
        {{{"isPublished", true}, {"deletedAt", at(0)}}, false, true, "deletedAt never shows"},
        {{{"isPublished", true}, {"removed", true}}, false, true, "removed"},
        {{{"isPublished", "true"}}, false, true, "a text is not the boolean"},
        {{}, false, true, "nothing says published"},
        {{{"isPublished", true}, {"contentType", "loop"}}, true, true, "a loop without video items stays"},
        {{{"isPublished", true}, {"contentType", "Music"}}, true, false, "music content"},
        {{{"isPublished", true}, {"sourceCollection", "videos"}}, true, false, "from the videos collection"},
        {{{"isPublished", true}, {"mediaItems", CloudArray{CloudMap{{"type", "image"}}, CloudMap{{"type", "Video"}}}}}, true, false,
         "any video item drops it"},
        {{{"isPublished", true}, {"mediaItems", CloudArray{"odd", CloudMap{{"type", "image"}}}}}, true, true, "items not maps are skipped"},
        {{{"isPublished", true}, {"mediaItems", "not a list"}}, true, true, "media that is not a list keeps it"},
    };
    for (const Case &c : cases) {
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and `why` tells
        // which row failed.
        EXPECT_EQ(ProfilePostsTabState::isPublishedPost(c.post), c.published) << c.why;
        EXPECT_EQ(ProfilePostsTabState::isPostContentType(c.post), c.content) << c.why;
    }
}

TEST(ProfilePostsFilters, FeedEntryMapping) {
    // The post has no user name, no avatar id and no video item, so the entry must fill these from
    // the avatar name, from the caller's argument and with null. Its counts are stored as "likes"
    // and "commentCount" but come out as "likesCount" and "commentsCount".
    const CloudMap post{{"avatarName", "Bob"},      {"avatarImageUrl", "doc.png"}, {"likes", 4}, {"commentCount", 2},
                        {"mediaItems", CloudArray{CloudMap{{"type", "image"}, {"url", "a.png"}}, CloudMap{{"type", "image"}, {"url", "b.png"}}}},
                        {"createdAt", at(0)}};
    const Json entry = ProfilePostsTabState::feedEntryOf("p1", post, "bobs", "");
    EXPECT_EQ(entry["id"], "p1");
    EXPECT_EQ(entry["userName"], "Bob");
    EXPECT_EQ(entry["avatarId"], "bobs") << "the tab's avatar when the post names none";
    EXPECT_EQ(entry["userAvatar"], "doc.png");
    EXPECT_EQ(entry["mediaUrl"], "a.png");
    EXPECT_EQ(entry["mediaUrls"], Json::array({"a.png", "b.png"}));
    EXPECT_TRUE(entry["videoUrl"].is_null());
    EXPECT_EQ(entry["likesCount"], 4);
    EXPECT_EQ(entry["commentsCount"], 2);
    EXPECT_EQ(entry["sourceCollection"], "quarn_feed_posts");
    // A picture passed by the tab wins over the one stored in the post; with an empty argument, as
    // above, the post's "doc.png" is used.
    EXPECT_EQ(ProfilePostsTabState::feedEntryOf("p1", post, "bobs", "tab.png")["userAvatar"], "tab.png");
    EXPECT_EQ(ProfilePostsTabState::feedEntryOf("p2", CloudMap{}, "x", "")["userName"], "Anonymous");
    // The content rule keeps a post whose media is not a list, while this mapping throws for one.
    // Passing the filters therefore does not guarantee that an entry can be built, and a caller
    // has to expect the exception.
    EXPECT_THROW(ProfilePostsTabState::feedEntryOf("p3", CloudMap{{"mediaItems", "x"}}, "x", ""), std::exception);
}

class ProfileTabsTest : public SignedInCloudTest {
protected:
    void SetUp() override { signIn("u1"); }

    // Writes n published posts one minute apart, so the highest number is the newest:
    // posts("bobs", 15) makes bobs_0 to bobs_14, and bobs_14 heads the list. `firstMinute` shifts
    // the whole group in time.
    void posts(const QString &avatar, int n, int firstMinute = 0) {
        for (int i = 0; i < n; ++i)
            admin.set(QString("quarn_feed_posts/%1_%2").arg(avatar).arg(i),
                      {{"avatarId", avatar}, {"isPublished", true}, {"content", QString("post %1").arg(i)}, {"createdAt", at(firstMinute + i)}});
    }
    // The avatar must be set before this call. The wait needs both the flag to be down and the
    // view to have left "loading". A failed ASSERT returns only from this helper, so the calling
    // test still goes on to its own checks. The videos and music tests wait on loading()
    // themselves instead.
    template <class State> void start(State &state) {
        state.componentComplete();
        ASSERT_TRUE(waitUntil([&] { return !state.isLoading() && state.view() != "loading"; }));
    }
};

TEST_F(ProfileTabsTest, PostsComeInPagesOfSevenNewestFirst) {
    posts("bobs", 15);
    // This post has no time field at all, yet it counts as published, which brings the visible
    // total to 16: pages of 7, 7 and 2.
    admin.set("quarn_feed_posts/undated", {{"avatarId", "bobs"}, {"isPublished", true}});
    // At minute 99 the draft is newer than every other post, so it would come first if the status
    // were ignored.
    admin.set("quarn_feed_posts/draft", {{"avatarId", "bobs"}, {"status", "draft"}, {"createdAt", at(99)}});
    ProfilePostsTabState tab;
    tab.setAvatarId("bobs");
    start(tab);
    // Asserted, not just expected, because first() must not be called on an empty list.
    ASSERT_EQ(tab.shownPosts().size(), 7);
    EXPECT_EQ(tab.shownPosts().first(), "bobs_14");
    EXPECT_TRUE(tab.hasMore());
    EXPECT_TRUE(JournalFeedController::obtain()->getEntry("bobs_14")) << "the page's posts are the feed's shared entries";
    // With false the next page is appended to what is shown; with true, as used further down, the
    // list is read again from the top.
    runTask(tab.loadJournals(false));
    EXPECT_EQ(tab.shownPosts().size(), 14);
    runTask(tab.loadJournals(false));
    EXPECT_EQ(tab.shownPosts().size(), 16);
    EXPECT_EQ(tab.shownPosts().last(), "undated") << "a post without a time goes last";
    EXPECT_FALSE(tab.hasMore());
    EXPECT_FALSE(tab.shownPosts().contains("draft"));
}

// Every page of a tab read page by page; each entry is the page's ids and whether more were said.
std::vector<std::pair<QStringList, bool>> everyPage(ProfilePostsTabState &tab, const QString &prefix) {
    std::vector<std::pair<QStringList, bool>> pages;
    // Counts the ids already recorded, so that mid(shown) below takes only what the last load
    // added: with 7 recorded and 14 shown, it takes indexes 7 to 13. The first page comes from the
    // load done by start(), so the tab must have been started.
    qsizetype shown = 0;
    // The cap ends the loop for a tab that keeps saying there is more; 90 posts at seven a page
    // need at most 13 rounds.
    for (int guard = 0; guard < 40; ++guard) {
        QStringList page = tab.shownPosts().mid(shown);
        // Drops the leading letter that tells the two avatars' ids apart, so that "p007_12" and
        // "w007_12" compare as equal.
        for (QString &id : page) id.remove(0, prefix.size());
        pages.emplace_back(page, tab.hasMore());
        shown = tab.shownPosts().size();
        if (!tab.hasMore()) break;
        runTask(tab.loadJournals(false));
    }
    return pages;
}

// The same posts under two avatars: one whose posts all hold "createdAt" (read a page at a time
// from the index) and one with a draft lacking it (every post read at once). Both must show the
// same pages.
TEST_F(ProfileTabsTest, PagedPostsMatchTheWholeRead) {
    // A fixed seed gives the same posts on each run, so a mismatch can be reproduced.
    std::mt19937 rng(94);
    for (int i = 0; i < 90; ++i) {
        CloudMap post{{"isPublished", true}, {"content", QString("post %1").arg(i)}};
        // Values from 0 to 19: 0 to 4 choose the special cases below, and the other fifteen give a
        // plain post with a time. The draw is made for each post, also where the index decides
        // instead.
        const unsigned kind = rng() % 20;
        // The other times end at minute 39, so these twenty lead the list and fill the first two
        // pages and six places of the third. Time cannot order them, so both ways of reading must
        // break the tie alike.
        if (i >= 30 && i < 50) post.insert("createdAt", at(500));  // one time across chunks
        else if (kind == 0) post.insert("createdAt", nullptr);  // undated
        else if (kind == 1) post.insert("createdAt", nullptr), post.insert("publishedAt", at(int(rng() % 40)));
        else if (kind == 2) post.insert("createdAt", nullptr), post.insert("updatedAt", at(int(rng() % 40)));
        else if (kind == 3) post.insert("status", "draft"), post.insert("createdAt", "2024-01-01");  // never shown, never fails
        else if (kind == 4) post.insert("contentType", "video"), post.insert("createdAt", at(int(rng() % 40)));
        else post.insert("createdAt", at(int(rng() % 40)));  // ties in the minute
        // The random padded number makes the order of the ids differ from the order of writing,
        // and the index at the end keeps them unique when a number repeats.
        const QString id = QString("%1_%2").arg(rng() % 1000, 3, 10, QLatin1Char('0')).arg(i);
        // The copies differ only in avatar and in the first letter of the id, so any difference
        // between the pages comes from the way they were read.
        CloudMap paged = post, whole = post;
        paged.insert("avatarId", "paged");
        whole.insert("avatarId", "whole");
        admin.set("quarn_feed_posts/p" + id, paged);
        admin.set("quarn_feed_posts/w" + id, whole);
    }
    // Being a draft, it adds nothing to the visible list. Its missing "createdAt" is there only to
    // switch this avatar to the whole read.
    admin.set("quarn_feed_posts/wdraft", {{"avatarId", "whole"}, {"status", "draft"}});
    ProfilePostsTabState paged, whole;
    paged.setAvatarId("paged");
    whole.setAvatarId("whole");
    start(paged);
    start(whole);
    const auto pages = everyPage(paged, "p");
    EXPECT_EQ(pages, everyPage(whole, "w"));
    // Two equal but short lists would prove little about paging, so the comparison must have
    // covered more than eight pages.
    ASSERT_GT(pages.size(), 8u);
    EXPECT_FALSE(pages.back().second) << "read to the end";
}

TEST_F(ProfileTabsTest, APostWhoseTimeIsNotATimestampFailsTheTab) {
    struct Case { const char *why; CloudMap post; };
    const std::vector<Case> cases{
        {"text in createdAt", {{"isPublished", true}, {"createdAt", "2026-01-01T00:00:00Z"}}},
        {"a number in createdAt", {{"isPublished", true}, {"createdAt", 5}}},
        {"null createdAt, text in publishedAt", {{"createdAt", nullptr}, {"publishedAt", "yesterday"}}},
    };
    int n = 0;
    for (const Case &c : cases) {
        // A new avatar for each case keeps the odd post of an earlier case out of the later reads.
        const QString avatar = QString("odd%1").arg(n++);
        // Ten good posts stand beside the odd one, so an empty tab shows that a single bad time
        // discards the whole list instead of just dropping that post.
        posts(avatar, 10);
        CloudMap post = c.post;
        post.insert("avatarId", avatar);
        admin.set("quarn_feed_posts/" + avatar + "_odd", post);
        ProfilePostsTabState tab;
        tab.setAvatarId(avatar);
        start(tab);
        EXPECT_EQ(tab.view(), "empty") << c.why;
        EXPECT_TRUE(tab.shownPosts().isEmpty()) << c.why;
    }
}

TEST_F(ProfileTabsTest, APostWrittenBetweenPagesIsListedOnceInItsPlace) {
    // The even minutes 0 to 38 leave gaps: a post at minute 3 belongs between m02 at 4 and m01 at
    // 2.
    for (int i = 0; i < 20; ++i)
        admin.set(QString("quarn_feed_posts/m%1").arg(i, 2, 10, QLatin1Char('0')),
                  {{"avatarId", "mia"}, {"isPublished", true}, {"createdAt", at(2 * i)}});
    ProfilePostsTabState tab;
    tab.setAvatarId("mia");
    start(tab);
    ASSERT_EQ(tab.shownPosts(), (QStringList{"m19", "m18", "m17", "m16", "m15", "m14", "m13"}));
    admin.set("quarn_feed_posts/between", {{"avatarId", "mia"}, {"isPublished", true}, {"createdAt", at(3)}});
    admin.set("quarn_feed_posts/newest", {{"avatarId", "mia"}, {"isPublished", true}, {"createdAt", at(100)}});
    // Rewriting it from minute 26 to minute 1 puts it below the place reached by the first page,
    // so the later reads come across it again, between m01 and m00.
    admin.set("quarn_feed_posts/m13", {{"avatarId", "mia"}, {"isPublished", true}, {"createdAt", at(1)}});  // moved down
    for (int i = 0; i < 10 && tab.hasMore(); ++i) runTask(tab.loadJournals(false));
    EXPECT_FALSE(tab.hasMore());
    const QStringList shown = tab.shownPosts();
    // m19 down to m02 are 18 posts at indexes 0 to 17, so the slice from 17 starts with m02. It
    // also shows that m13 was not added again at its new place.
    EXPECT_EQ(shown.mid(17), (QStringList{"m02", "between", "m01", "m00"}));
    EXPECT_EQ(shown.count("m13"), 1) << "a post already shown is not listed again";
    EXPECT_FALSE(shown.contains("newest")) << "newer than the first page: it waits for the next refresh";
    // The twenty original posts and "between"; "newest" is not counted, as it was written after
    // the first page was read.
    EXPECT_EQ(shown.size(), 20 + 1);
    runTask(tab.loadJournals(true));
    EXPECT_EQ(tab.shownPosts().first(), "newest");
}

// Published while the tab is open (the post creator returns to the profile): shown without a
// refresh.
TEST_F(ProfileTabsTest, APostPublishedMeanwhileShowsWithoutARefresh) {
    posts("ada", 2);
    ProfilePostsTabState tab;
    tab.setAvatarId("ada");
    start(tab);
    ASSERT_EQ(tab.shownPosts(), (QStringList{"ada_1", "ada_0"}));
    settle();  // the tab is listening
    admin.set("quarn_feed_posts/just_now", {{"avatarId", "ada"}, {"isPublished", true}, {"createdAt", at(50)}});
    // Each try moves the clock on by half a second, so delayed work gets its turn. value(0) gives
    // an empty string for an empty list, so the check can run at any moment.
    ASSERT_TRUE(waitUntil([&] {
        advance(std::chrono::milliseconds(500));
        return tab.shownPosts().value(0) == "just_now";
    })) << "the new post waited for a refresh";
    EXPECT_EQ(tab.shownPosts().size(), 3);
}

TEST_F(ProfileTabsTest, ARefreshWhileTheNextPageIsReadKeepsOnlyTheRefreshedList) {
    posts("ida", 40);
    ProfilePostsTabState tab;
    tab.setAvatarId("ida");
    start(tab);
    runTask(tab.loadJournals(false));  // 14 shown: the next page needs the index's next chunk
    ASSERT_EQ(tab.shownPosts().size(), 14);
    // The delay keeps the next page's read open long enough for the refresh to start in the middle
    // of it.
    admin.setReadDelay(std::chrono::seconds(1));
    // Scrolling near the end starts the load without waiting for it, whereas runTask() would
    // finish the page before the refresh could begin.
    tab.scrolled(90, 100);
    settle();
    admin.set("quarn_feed_posts/fresh", {{"avatarId", "ida"}, {"isPublished", true}, {"createdAt", at(1000)}});
    tab.pullToRefresh();  // while the next page is still being read
    // Steps on until no page is loading and the refreshed list is in place, with twelve seconds as
    // the limit.
    for (int i = 0; i < 12 && (tab.isLoadingMore() || tab.shownPosts().value(0) != "fresh"); ++i) advance(std::chrono::seconds(1));
    admin.setReadDelay(std::chrono::seconds(0));
    // Exactly one page is expected: a late page added to the refreshed list would make it longer.
    EXPECT_EQ(tab.shownPosts(), (QStringList{"fresh", "ida_39", "ida_38", "ida_37", "ida_36", "ida_35", "ida_34"}));
    runTask(tab.loadJournals(false));
    const QStringList shown = tab.shownPosts();
    EXPECT_EQ(shown.size(), 14);
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), 14) << "no post twice";
    // The refreshed page holds "fresh" and ida_39 to ida_34, so the next seven are ida_33 to
    // ida_27. Paging goes on from the refreshed list and not from the place reached before.
    EXPECT_EQ(shown.last(), "ida_27");
}

// A full page alone does not mean more: only an eighth post does. The music tab differs, as there
// a full page does report more.
TEST_F(ProfileTabsTest, ExactlySevenLeavesNoMore) {
    posts("seven", 7);
    posts("eight", 8);
    ProfilePostsTabState seven, eight;
    seven.setAvatarId("seven");
    eight.setAvatarId("eight");
    start(seven);
    start(eight);
    EXPECT_FALSE(seven.hasMore());
    EXPECT_TRUE(eight.hasMore());
}

TEST_F(ProfileTabsTest, APostsTabSwitchedInPlaceShowsOnlyTheNewAvatar) {
    posts("bobs", 3);
    posts("eves", 2, 100);
    admin.setReadDelay(std::chrono::seconds(1));
    ProfilePostsTabState tab;
    tab.setAvatarId("bobs");
    // start() is not used here because it would wait for the first read, which has to stay open.
    tab.componentComplete();
    // Lets the first read go out while the delay is still set; the delay is then lifted, so that
    // only the second read is quick.
    settle();
    admin.setReadDelay(std::chrono::seconds(0));
    tab.setAvatarId("eves");  // while the first read is still out: the second answers first
    ASSERT_TRUE(waitUntil([&] { return tab.view() == "posts" && tab.shownPosts().size() == 2; }));
    // Four seconds outlast the one-second delay. Without this step the last check could run before
    // the old answer arrived and would not show that it is ignored.
    for (int i = 0; i < 4; ++i) advance(std::chrono::seconds(1));  // the first read answers late
    EXPECT_EQ(tab.shownPosts(), (QStringList{"eves_1", "eves_0"}));
}

TEST_F(ProfileTabsTest, VideosSkipUnplayableAndFallBackUnordered) {
    for (int i = 0; i < 30; ++i)
        admin.set(QString("videos/v%1").arg(i, 2, 10, QChar('0')),
                  {{"avatarId", "bobs"}, {"createdAt", at(i)}, {"viewCount", 1500}, {"likeCount", 2}});
    ProfileVideosTabState tab;
    tab.setAvatarId("bobs");
    tab.componentComplete();
    ASSERT_TRUE(waitUntil([&] { return !tab.loading(); }));
    EXPECT_EQ(tab.view(), "empty") << "thirty documents without a video address show nothing";

    // merge() adds the address and keeps the stored time and counts, which the checks on order and
    // views below depend on.
    for (int i = 0; i < 3; ++i) admin.merge(QString("videos/v%1").arg(i, 2, 10, QChar('0')), {{"videoUrl", "https://x/v.mp4"}});
    // The address is stored here under "video_url", the other field name that makes a video
    // playable, and there is no time.
    admin.set("videos/undated", {{"avatarId", "bobs"}, {"video_url", "u.mp4"}});
    // Makes the next query on the collection fail as one with a missing index does, so the refresh
    // has to take the fallback. It must be set before refresh().
    admin.failNext(CloudOp::Query, "videos", "failed-precondition", "needs an index");
    tab.refresh();
    ASSERT_TRUE(waitUntil([&] { return tab.fallback(); }));
    // The three videos given an address and the undated one; the other 27 are still left out in
    // the fallback.
    ASSERT_EQ(tab.shown().size(), 4);
    EXPECT_EQ(tab.shown().first().id(), "v02");
    EXPECT_EQ(tab.shown().last().id(), "undated") << "no time counts as the year 2000";
    EXPECT_FALSE(tab.hasMore());
    // The tile shows a shortened text, 1500 as "1.5K", while the feed entry below keeps the plain
    // number.
    EXPECT_EQ(tab.tiles().first().toMap().value("views").toString(), "1.5K");

    const Json entry = ProfileVideosTabState::feedEntryOf(tab.shown().first(), "bobs", "Bob", "b.png");
    EXPECT_EQ(entry["video_url"], "https://x/v.mp4");
    EXPECT_EQ(entry["engagement"]["views"], 1500);
    EXPECT_EQ(entry["creator"]["name"], "Bob");
}

TEST_F(ProfileTabsTest, ASongWithoutAnArtworkAddressShowsThePictureInsideItsFile) {
    // An MP3 whose ID3v2.3 tag holds a front cover, as the songs made here carry theirs.
    const QByteArray picture = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(96, 'j');
    // Starting from a QByteArray makes each + append a byte or a text, so the zero bytes are kept
    // as separators. The length is 15 bytes of header and 100 of picture, 115 in all.
    const QByteArray body = QByteArray(1, '\0') + "image/jpeg" + '\0' + '\x03' + "c" + '\0' + picture;
    const auto bytes4 = [](char a, char b, char c, char d) {
        QByteArray out;
        out.append(a).append(b).append(c).append(d);
        return out;
    };
    // Puts the highest byte first, as an ID3v2.3 frame size is written: 115 becomes 0, 0, 0, 115.
    const auto be32 = [&](int v) { return bytes4(char(v >> 24), char(v >> 16), char(v >> 8), char(v)); };
    const QByteArray frames = QByteArray("APIC") + be32(int(body.size())) + QByteArray(2, '\0') + body;
    const int n = int(frames.size());
    // The tag's own size uses only seven bits of each byte, unlike the frame size: here 125 gives
    // 0, 0, 0, 125, but 128 would give 0, 0, 1, 0. The explicit length 6 is needed because the
    // literal contains zero bytes.
    const QByteArray song = QByteArray("ID3\x03\0\0", 6) + bytes4(char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F))
                            + frames + QByteArray(2000, '\x55');
    server.on("GET", "/covered.mp3").reply(test::FakeReply::text(200, song, "audio/mpeg"));
    const QString url = server.baseUrl().toString() + "/covered.mp3";
    admin.set("music/c1", {{"avatarId", "ann"}, {"musicUrl", url}, {"title", "Covered"}, {"createdAt", at(1)}});
    // Points to the same file as the first song, so the stored artwork address alone accounts for
    // the different result.
    admin.set("music/c2", {{"avatarId", "ann"}, {"musicUrl", url}, {"artworkUrl", "https://img.test/c2.jpg"}, {"createdAt", at(2)}});
    ProfileMusicTabState tab;
    tab.setAvatarId("ann");
    tab.componentComplete();
    // Returns an empty text when no card has the id, so the wait below can call it before any
    // cards exist.
    const auto artworkOf = [&](const QString &id) {
        for (const QVariant &card : tab.cards())
            if (card.toMap().value("id") == id) return card.toMap().value("artworkUrl").toString();
        return QString();
    };
    ASSERT_TRUE(waitUntil([&] { return artworkOf("c1").startsWith("data:image/"); })) << artworkOf("c1").toStdString();
    EXPECT_EQ(artworkOf("c2"), "https://img.test/c2.jpg") << "a stored address comes first";
}

TEST_F(ProfileTabsTest, SongsAreCachedByAvatarIdNotName) {
    admin.set("music/a1", {{"avatarId", "ann1"}, {"musicUrl", "a.mp3"}, {"title", "One"}, {"createdAt", at(1)}});
    admin.set("music/a2", {{"avatarId", "ann2"}, {"musicUrl", "b.mp3"}, {"title", "Two"}, {"createdAt", at(2)}});
    admin.set("music/a3", {{"avatarId", "ann2"}, {"musicUrl", " "}, {"createdAt", at(3)}});
    ProfileMusicTabState tab;
    tab.setAvatarId("ann1");
    tab.componentComplete();
    ASSERT_TRUE(waitUntil([&] { return tab.shown().size() == 1; }));
    tab.setAvatarId("ann2");
    ASSERT_TRUE(waitUntil([&] { return tab.view() == "grid" && tab.shown().first().id() == "a2"; }));
    EXPECT_EQ(tab.shown().size(), 1) << "a blank address is not playable";
    // With the document gone from the cloud, the song can reappear only from the list kept for
    // "ann1".
    admin.remove("music/a1");
    tab.setAvatarId("ann1");
    // Checked at once, without waiting: the cached list must be in place when setAvatarId()
    // returns.
    ASSERT_EQ(tab.shown().size(), 1) << "restored from the cache without a read";
    EXPECT_EQ(tab.shown().first().id(), "a1");
}

TEST_F(ProfileTabsTest, AMusicTabOpenedAnewReadsAfreshWhileCardsShowTheSongsOwnCounts) {
    admin.set("music/s1", {{"avatarId", "ann"}, {"musicUrl", "a.mp3"}, {"viewCount", 5}, {"createdAt", at(1)}});
    admin.set("music/o1", {{"avatarId", "other"}, {"musicUrl", "o.mp3"}, {"title", "Other"}, {"createdAt", at(1)}});
    {
        // This state is destroyed at the end of its block, and the next one is opened for the same
        // avatar. A second song is written in between, so an old cached list would show one song
        // instead of two.
        ProfileMusicTabState first;
        first.setAvatarId("ann");
        first.componentComplete();
        ASSERT_TRUE(waitUntil([&] { return first.shown().size() == 1 && first.cards().first().toMap().value("views") == "5"; }));
        EXPECT_EQ(first.cards().first().toMap().value("title"), "Untitled");
    }
    admin.set("music/s2", {{"avatarId", "ann"}, {"musicUrl", "b.mp3"}, {"title", "Two"}, {"createdAt", at(2)}});
    ProfileMusicTabState reopened;
    reopened.setAvatarId("ann");
    reopened.componentComplete();
    ASSERT_TRUE(waitUntil([&] { return !reopened.loading() && reopened.view() == "grid"; }));
    EXPECT_EQ(reopened.shown().size(), 2) << "a profile opened anew does not show the cached list";

    // Switched in place and back, the list comes from the cache, but each card's counts from
    // the song's own document as read once by this tab.
    reopened.setAvatarId("other");
    ASSERT_TRUE(waitUntil([&] { return reopened.view() == "grid" && reopened.shown().first().id() == "o1"; }));
    // Changed after the list was cached with a count of 5, so "1.5K" can only come from a new read
    // of the document.
    admin.merge("music/s1", {{"viewCount", 1500}});
    // A second tab object is needed since a tab reads a song's document only once. That it
    // restores the list read by `reopened` shows that the cache is shared between tab objects.
    ProfileMusicTabState viaSwitch;
    viaSwitch.setAvatarId("other");
    viaSwitch.componentComplete();
    ASSERT_TRUE(waitUntil([&] { return viaSwitch.view() == "grid"; }));
    viaSwitch.setAvatarId("ann");
    ASSERT_EQ(viaSwitch.shown().size(), 2) << "restored from the cache";
    const auto viewsOfS1 = [&] {
        for (const QVariant &card : viaSwitch.cards())
            if (card.toMap().value("id") == "s1") return card.toMap().value("views").toString();
        return QString();
    };
    // The list is there at once, but the count arrives with a later read, so this has to wait.
    ASSERT_TRUE(waitUntil([&] { return viewsOfS1() == "1.5K"; })) << viewsOfS1().toStdString();

    viaSwitch.setAvatarId("");
    EXPECT_EQ(viaSwitch.view(), "noAvatar");
}

// Paging: a page of only unplayable songs goes straight on to the next; a full last page is
// closed by the empty one a later scroll finds.
TEST_F(ProfileTabsTest, SongsComeInPagesOfNineAndUnplayablePagesAreSkipped) {
    // Nine songs without an address, newer than all the playable ones, make up the whole first
    // page.
    for (int i = 0; i < 9; ++i) admin.set(QString("music/n%1").arg(i), {{"avatarId", "ann"}, {"createdAt", at(100 + i)}});
    for (int i = 0; i < 9; ++i)
        admin.set(QString("music/p%1").arg(i), {{"avatarId", "ann"}, {"musicUrl", "p.mp3"}, {"title", 40 + i}, {"createdAt", at(i)}});
    ProfileMusicTabState tab;
    tab.setAvatarId("ann");
    tab.componentComplete();
    ASSERT_TRUE(waitUntil([&] { return !tab.loading() && tab.shown().size() == 9; })) << "the unplayable first page led on by itself";
    EXPECT_EQ(tab.shown().first().id(), "p8");
    EXPECT_EQ(tab.cards().first().toMap().value("title").toString(), "48") << "a title that is a number shows as its text";
    EXPECT_TRUE(tab.hasMore()) << "the second page was full";
    // This scroll asks for a third page, which comes back empty. That is what ends the paging; the
    // nine songs stay shown.
    tab.scrolled(80, 100);
    ASSERT_TRUE(waitUntil([&] { return !tab.loading() && !tab.hasMore(); }));
    EXPECT_EQ(tab.shown().size(), 9);
    EXPECT_EQ(tab.view(), "grid");
}

// A missing index: the songs sorted here by their first usable date, undated ones last; any
// other failure of the first read shows "No music yet", not an endless placeholder.
TEST_F(ProfileTabsTest, SongsFallBackToSortingHereAndAFailedReadShowsNoMusic) {
    admin.set("music/old", {{"avatarId", "ann"}, {"musicUrl", "a.mp3"}, {"publishedAt", at(1)}});
    // A text date is accepted for songs, whereas a text in a post's time fails the posts tab. The
    // year 2030 is later than both at() times, so this song comes first.
    admin.set("music/new", {{"avatarId", "ann"}, {"musicUrl", "b.mp3"}, {"createdAt", "2030-01-01T00:00:00Z"}});
    admin.set("music/none", {{"avatarId", "ann"}, {"musicUrl", "c.mp3"}, {"createdAt", 5}});
    admin.set("music/mid", {{"avatarId", "ann"}, {"musicUrl", "d.mp3"}, {"updatedAt", at(2)}});
    admin.failNext(CloudOp::Query, "music", "failed-precondition", "needs an index");
    ProfileMusicTabState tab;
    tab.setAvatarId("ann");
    tab.componentComplete();
    ASSERT_TRUE(waitUntil([&] { return !tab.loading() && tab.shown().size() == 4; }));
    QStringList order;
    for (const auto &doc : tab.shown()) order << doc.id();
    EXPECT_EQ(order, (QStringList{"new", "mid", "old", "none"}));
    EXPECT_FALSE(tab.hasMore());

    // This code does not stand for a missing index, so no fallback is tried: the tab ends empty
    // although four playable songs are still stored.
    admin.failNext(CloudOp::Query, "music", "unavailable", "offline");
    ProfileMusicTabState failed;
    failed.setAvatarId("ann");
    failed.componentComplete();
    ASSERT_TRUE(waitUntil([&] { return !failed.loading(); }));
    EXPECT_TRUE(failed.shown().isEmpty());
    EXPECT_EQ(failed.view(), "empty");
}

TEST(ProfileMusicDates, IsoTextsSortAndNumbersAreUndated) {
    using platform::cloud::DocumentSnapshot;
    EXPECT_TRUE(ProfileMusicTabState::songDate(CloudMap{{"createdAt", "2024-05-01T10:00:00Z"}}));
    // A number gives no date at all, not an early one, which is why such a song sorts with the
    // undated.
    EXPECT_FALSE(ProfileMusicTabState::songDate(CloudMap{{"createdAt", 12345}}));
    EXPECT_TRUE(ProfileMusicTabState::songDate(CloudMap{{"updatedAt", at(0)}})) << "the third choice";
}

} // namespace

namespace {

// Marks when a task left running has ended.
QCoro::Task<> noteEnd(QCoro::Task<> task, std::shared_ptr<bool> done) {
    // Both parameters are held by the coroutine itself, so the flag stays valid while the task is
    // suspended. It is set only if the awaited task ends without an exception.
    co_await std::move(task);
    *done = true;
}

TEST_F(ProfileTabsTest, DeletingALoopRemovesOnlyItsTileAfterTheConfirmation) {
    admin.set("videos/keep", {{"avatarId", "mine"}, {"videoUrl", "k.mp4"}, {"createdAt", at(1)}});
    admin.set("videos/gone", {{"avatarId", "mine"}, {"videoUrl", "g.mp4"}, {"createdAt", at(2)}});
    server.on("DELETE", "*").reply(200, "{}");
    server.on("POST", "*").reply(200, "{}");
    ProfileVideosTabState tab;
    tab.setAvatarId("mine");
    tab.componentComplete();
    ASSERT_TRUE(waitUntil([&] { return tab.shown().size() == 2; }));
    // Runs the delete while it waits on its confirmation, answering that with `yes`.
    platform::ModalHost &modals = platform::Navigator::instance().modals();
    // Each call runs one whole round of question and answer. The ASSERTs inside leave only this
    // lambda, not the test.
    const auto confirmAndDelete = [&](bool yes) {
        auto done = std::make_shared<bool>(false);
        // The delete cannot be run to its end here, as it waits for an answer that is given only a
        // few lines below. It is kept in `running` while the modal is found and closed.
        auto running = noteEnd(tab.confirmAndDelete("gone"), done);
        ASSERT_TRUE(waitUntil([&] { return modals.topId() != 0; }));
        const platform::Modal *asked = modals.find(modals.topId());
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->properties.value("title").toString(), "Delete Video?");
        EXPECT_EQ(asked->properties.value("confirmText").toString(), "Delete");
        modals.closeTop(yes);
        EXPECT_TRUE(waitUntil([&] { return *done; }));
    };
    QStringList notices;
    // Connected before the cancelled round, so the single notice expected at the end also shows
    // that cancelling sends none.
    QObject::connect(&tab, &ProfileVideosTabState::notice, [&](const QString &title, const QString &message) { notices << title + ": " + message; });
    confirmAndDelete(false);
    EXPECT_EQ(tab.shown().size(), 2) << "cancelled";
    EXPECT_TRUE(admin.read("videos/gone"));
    confirmAndDelete(true);
    ASSERT_EQ(tab.shown().size(), 1);
    EXPECT_EQ(tab.shown().first().id(), "keep");
    EXPECT_FALSE(admin.read("videos/gone")) << "the document goes first";
    EXPECT_EQ(notices, QStringList{"Deleted: Loop deleted successfully"});
    EXPECT_TRUE(tab.shareText("keep").startsWith("Check out this video on Quarnhold: https://"));
    EXPECT_TRUE(tab.shareText("keep").endsWith("/video/keep"));
    tab.menuChosen("keep", "share");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), tab.shareText("keep"));
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->html().startsWith("<p><b>Quarnhold Loop</b></p>"));
}

} // namespace

namespace {

// The avatar's video series sits above the loops; tapping it plays the series' videos as the
// reels feed from its first one.
TEST_F(ProfileTabsTest, AVideoSeriesOnTheVideosTabOpensTheReelsFeedAtItsFirstVideo) {
    // Must come before the QML is loaded, so that the series requests go to the test server.
    EnvConfig::overrideOrigins(server.baseUrl().toString(), server.baseUrl().toString());
    admin.set("videos/l1", {{"avatarId", "bobs"}, {"videoUrl", "https://x/l1.mp4"}, {"createdAt", at(1)}});
    server.on("GET", "/api/series/browse")
        .replyJson(200, {{"series", Json::array({Json{{"id", "s1"}, {"title", "Trip"}, {"avatarId", "bobs"}, {"itemStore", "videos"}}})}});
    server.on("GET", "/api/studio/collections/s1")
        .replyJson(200, {{"items", Json::array({Json{{"id", "e1"}, {"title", "Trailer only"}},
                                                 Json{{"id", "e2"}, {"videoUrl", "https://v/e2.mp4"}},
                                                 Json{{"id", "e3"}, {"videoUrl", "https://v/e3.mp4"}}})}});
    auto &nav = platform::Navigator::instance();
    // The navigator is one shared instance, so a route is added only if it cannot be resolved
    // already.
    for (const char *name : {"/profile", "/reels-feed"})
        if (!nav.resolve(QString::fromLatin1(name))) nav.addRoute(platform::Route{QString::fromLatin1(name)});
    platform::fireAndForget(nav.push("/profile"), "base");
    ASSERT_TRUE(waitUntil([&] { return nav.top() && nav.top()->name == "/profile"; }));

    QmlHarness h;
    ASSERT_TRUE(h.load("features/profile/ProfileVideosTab.qml", {{"avatarId", "bobs"}, {"avatarName", "Bob"}, {"active", true}}))
        << h.errors().join('\n').toStdString();
    qobject_cast<QQuickItem *>(h.root())->setWidth(800);
    h.window()->resize(800, 900);
    // The card comes from the series reply and the tile from the cloud document, so both sources
    // must have arrived before the layout is used.
    ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("seriesCard_s1") && h.find<QQuickItem>("profileVideoTile_l1"); }));
    QQuickItem *series = h.find<QQuickItem>("profileVideosSeries");
    ASSERT_TRUE(series && series->isVisible());
    // The click position is worked out from the card's place in the scene, so the layout has to
    // come to rest first.
    h.waitForFrames(3);
    QQuickItem *card = h.find<QQuickItem>("seriesCard_s1");
    click(h.window(), card->mapToScene(QPointF(card->width() / 2, 40)).toPoint());

    ASSERT_TRUE(waitUntil([&] { return nav.top() && nav.top()->name == "/reels-feed"; }));
    // The index counts in the list after filtering: 0 is e2, because e1 has no video and is left
    // out.
    EXPECT_EQ(nav.top()->arguments.toMap().value("initialIndex"), 0);
    const QList<Json> &feed = ReelsRepository::registered()->videos();
    ASSERT_EQ(feed.size(), 2) << "an item without a video is left out";
    EXPECT_EQ(feed[0]["video_url"], "https://v/e2.mp4");
    EXPECT_EQ(feed[1]["id"], "e3");
    // The first call leaves the reels feed and the second the profile, so the shared navigator
    // does not keep these routes for later tests.
    nav.back();
    nav.back();
}

} // namespace
