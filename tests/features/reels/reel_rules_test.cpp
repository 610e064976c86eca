/*
 * Checks the rules that turn reel, series and comment data into what the screens show, feeding
 * small JSON items or structs straight into the functions, with no window or network. Text
 * decoding, counts and ages come first, then the videos home page and series rows, then comment
 * threads and their rows, and last the reel page's creator link and soundtrack. Where age matters
 * the current time is passed in, so results do not hang on the clock. Row values are read by role
 * number, which ties these tests to the order of the roles.
 */
#include <gtest/gtest.h>

#include "features/reels/reel_comments_controller.h"
#include "features/reels/reel_row.h"
#include "features/reels/reel_text.h"
#include "features/reels/reels_feed_controller.h"
#include "features/reels/videos_home_controller.h"
#include "features/series/series_row_controller.h"
#include "platform/json_fields.h"

namespace qh {
namespace {

// The order of decoding shows in two cases. A doubly escaped &amp;lt; ends as a bare <, so named
// entities are still resolved after &amp; has been. &amp;#8211; stops at &#8211;, because numeric
// references are not looked at again once &amp; is resolved.
TEST(ReelText, DecodesWhatProducersSend) {
    struct Case {
        QString in, out;
    };
    // 1114112 is 0x110000, one past the last Unicode code point, so the reference stays as
    // written. The characters C3 A2 are the UTF-8 bytes of U+00E2 read one by one and are joined
    // again, but not next to U+2013, which does not fit in a byte. An unknown entity is kept as it
    // is.
    const Case cases[] = {
        {QStringLiteral("Tom &amp; Jerry &#8211; &quot;live&quot;"), QStringLiteral("Tom & Jerry \u2013 \"live\"")},
        {QStringLiteral("smile &#x1F600;"), QStringLiteral("smile ") + QString::fromUcs4(U"\U0001F600", 1)},
        {QStringLiteral("big &#1114112;"), QStringLiteral("big &#1114112;")},
        {QStringLiteral("\\u00e9t\\u00e9"), QStringLiteral("\u00e9t\u00e9")},
        {QStringLiteral("\\u1F600"), QString::fromUcs4(U"\U0001F600", 1)},
        {QStringLiteral("&amp;lt;b&amp;gt;"), QStringLiteral("<b>")},
        {QStringLiteral("&amp;#8211;"), QStringLiteral("&#8211;")},
        {QStringLiteral("&nbsp;&lsquo;x&rsquo;&hellip;&unknown;"), QStringLiteral(" 'x'\u2026&unknown;")},
        {QStringLiteral("caf\u00c3\u00a2"), QStringLiteral("caf\u00e2")},
        {QStringLiteral("\u00c3\u00a2 \u2013"), QStringLiteral("\u00c3\u00a2 \u2013")},
        {QStringLiteral("line\\nnext\\tcol"), QStringLiteral("line\nnext\tcol")},
        {QString(), QString()},
    };
    for (const Case &c : cases) EXPECT_EQ(ReelText::decodeText(c.in), c.out) << c.in.toStdString();
}

TEST(ReelText, CountsAndCommentTimes) {
    EXPECT_EQ(ReelText::formatCount(999), "999");
    EXPECT_EQ(ReelText::formatCount(-1), "-1");
    EXPECT_EQ(ReelText::formatCount(1000), "1.0K");
    EXPECT_EQ(ReelText::countOf(1, "view", "views"), "1 view");
    EXPECT_EQ(ReelText::countOf(2, "view", "views"), "2 views");
    EXPECT_EQ(ReelText::countOf(1500, "like", "likes"), "1.5K likes");
    EXPECT_EQ(ReelText::formatCount(12345), "12.3K");
    // The unit is chosen before rounding: 999999 is below a million, and 999.999 thousand rounds
    // to 1000.0K. Only 1000000 itself moves on to M.
    EXPECT_EQ(ReelText::formatCount(999999), "1000.0K");
    EXPECT_EQ(ReelText::formatCount(1000000), "1.0M");

    const platform::Timestamp now = platform::Timestamp::fromMillis(1'780'000'000'000);
    // Age in seconds before the fixed moment. A negative age lies in the future, as when two
    // clocks disagree, and still reads as just now.
    auto ago = [&](qint64 s) { return ReelText::formatCommentTimestamp(platform::Timestamp::fromMillis(now.millis() - s * 1000), now); };
    EXPECT_EQ(ago(59), "Just now");
    EXPECT_EQ(ago(-30), "Just now");
    EXPECT_EQ(ago(60), "1m");
    EXPECT_EQ(ago(3599), "59m");
    // Ages are cut, not rounded: 23 hours 59 minutes stay 23h, just as 3599 seconds stay 59m
    // above.
    EXPECT_EQ(ago(23 * 3600 + 59 * 60), "23h");
    EXPECT_EQ(ago(6 * 86400 + 23 * 3600), "6d");
    // Only the shape of the date is checked: a slash and no day suffix.
    EXPECT_FALSE(ago(7 * 86400).endsWith(u'd')) << "a date from seven days on";
    EXPECT_TRUE(ago(7 * 86400).contains(u'/'));

    // What counts is whether the title key is there, not whether it has text: an empty title stops
    // the fall back to scene_text, a missing one lets it through.
    EXPECT_TRUE(ReelText::descriptionOf(Json{{"title", ""}, {"scene_text", "Scene"}}).isEmpty()) << "an empty title hides the text";
    EXPECT_EQ(ReelText::descriptionOf(Json{{"scene_text", "Scene"}}), "Scene");
    EXPECT_FALSE(ReelText::isLongDescription(QString(80, u'a')));
    EXPECT_TRUE(ReelText::isLongDescription(QString(81, u'a')));
}

QList<Json> items(std::initializer_list<const char *> ids) {
    QList<Json> out;
    for (const char *id : ids) out << Json{{"id", id}, {"thumbnail_url", "https://t/x.jpg"}};
    return out;
}

QStringList idsOf(const QList<Json> &list) {
    QStringList out;
    for (const Json &j : list) out << json::string(j, "id");
    return out;
}

TEST(VideosHome, TheGridSplitsIntoHeroAndTwoRowsAndPlaylistsStartAtTheTappedTile) {
    struct Case {
        int count, recommended, trending;
    };
    // The first item is the hero and the rest is halved, with the odd one going to recommended: 30
    // items leave 29, split 15 and 14; 2 items leave 1, split 1 and 0.
    for (const Case c : {Case{30, 15, 14}, Case{4, 2, 1}, Case{2, 1, 0}, Case{1, 0, 0}}) {
        QList<Json> grid;
        for (int i = 0; i < c.count; ++i) grid << Json{{"id", std::to_string(i)}};
        const auto s = VideosHomeController::split(grid);
        // Fatal, because the hero is dereferenced on the next line.
        ASSERT_TRUE(s.hero);
        EXPECT_EQ(json::string(*s.hero, "id"), "0");
        EXPECT_EQ(s.recommended.size(), c.recommended) << c.count;
        EXPECT_EQ(s.trending.size(), c.trending) << c.count;
    }
    const QList<Json> row = items({"1", "2", "3", "4", "5", "6", "7", "8"});
    // The row is rotated, not cut: what stood before the tapped tile follows after the last one,
    // so no item is lost.
    EXPECT_EQ(idsOf(VideosHomeController::playlistFrom(row, QStringLiteral("5"))),
              (QStringList{"5", "6", "7", "8", "1", "2", "3", "4"}));
    EXPECT_FALSE(VideosHomeController::hasDisplayableThumbnail(Json{{"id", "x"}}));
}

TEST(SeriesRow, AVideoSeriesBecomesFeedItemsUnderItsCreatorAvatar) {
    SeriesCard series;
    series.id = QStringLiteral("s1");
    series.avatarId = QStringLiteral("avatar-7");
    series.coverUrl = QStringLiteral("https://c/series.jpg");
    QList<SeriesEpisode> episodes;
    for (int i = 0; i < 5; ++i) {
        SeriesEpisode e;
        e.id = QStringLiteral("e%1").arg(i);
        e.title = QStringLiteral("Part %1").arg(i);
        // Only episodes 1 and 3 have a video, so the other three drop out and feed[0] is e1,
        // feed[1] is e3. Of the two only e3 has a cover of its own; e1 borrows the series cover.
        if (i == 1 || i == 3) e.videoUrl = QStringLiteral("https://v/%1.mp4").arg(i);
        if (i == 3) e.coverUrl = QStringLiteral("https://c/3.jpg");
        episodes << e;
    }
    const QList<Json> feed = SeriesRowController::feedItemsOf(series, episodes);
    ASSERT_EQ(feed.size(), 2);
    EXPECT_EQ(feed[0]["creator"]["avatarId"], "avatar-7");
    EXPECT_EQ(feed[0]["creator"]["id"], "") << "an avatar id is not an account id";
    EXPECT_EQ(feed[0]["creator"]["name"], "avatar-7") << "no name: the avatar id stands in";
    EXPECT_EQ(feed[0]["thumbnail_url"], "https://c/series.jpg");
    EXPECT_EQ(feed[1]["thumbnail_url"], "https://c/3.jpg");

    // The same episodes read as songs: now only episode 0 has audio, and the two with just a video
    // drop out.
    series.itemStore = QStringLiteral("music");
    episodes[0].audioUrl = QStringLiteral("https://a/0.mp3");
    const QList<MusicTrack> songs = SeriesRowController::songsOf(series, episodes);
    ASSERT_EQ(songs.size(), 1);
    EXPECT_FALSE(songs[0].durationMs.has_value()) << "a duration of 0 is no duration";
    EXPECT_EQ(songs[0].artworkUrl, "https://c/series.jpg");
    // An empty avatar id becomes a star, which keeps the list of all creators apart from the list
    // of one.
    EXPECT_EQ(SeriesRowController::cacheKey(QStringLiteral("videos"), QString()), "series:browse:videos:*");
    EXPECT_EQ(SeriesRowController::cacheKey(QStringLiteral("videos"), QStringLiteral("a1")), "series:browse:videos:a1");
}

TEST(ReelComments, OnlyAnAvatarIdOpensTheAuthorsProfile) {
    LoopComment named;
    named.creatorAvatarName = QStringLiteral("Ann");
    // An empty result means there is no profile to open.
    EXPECT_FALSE(ReelCommentsController::profileTargetOf(named)) << "a display name is never taken for an id";
    LoopComment withId = named;
    withId.creatorAvatarId = QStringLiteral("a1");
    EXPECT_EQ(ReelCommentsController::profileTargetOf(withId), "a1");
}

TEST(ReelComments, TheThreadIsTheLinkedPostsOnlyWhenBothKeysAreThere) {
    using T = ReelCommentsController::Thread;
    const Json both{{"id", "r1"}, {"feed_post_id", "p1"}, {"comment_collection", "quarn_feed_posts"}, {"comment_parent_id", "p1"}};
    EXPECT_EQ(ReelCommentsController::commentThreadOf(&both, "r1"), (T{"quarn_feed_posts", "p1"}));
    // The item's own pair of keys wins over the reel id passed beside it: v9 is the parent, not
    // r1.
    const Json video{{"id", "r1"}, {"comment_collection", "videos"}, {"comment_parent_id", "v9"}};
    EXPECT_EQ(ReelCommentsController::commentThreadOf(&video, "r1"), (T{"videos", "v9"}));
    // Each of these lacks one half of the pair or has it empty. Half a pair would mix one thread's
    // collection with another's parent, so both fall back together to videos and the reel's id.
    for (const Json &item : {Json{{"id", "r1"}}, Json{{"comment_collection", "quarn_feed_posts"}},
                             Json{{"comment_collection", "quarn_feed_posts"}, {"comment_parent_id", ""}},
                             Json{{"comment_parent_id", "p1"}}})
        EXPECT_EQ(ReelCommentsController::commentThreadOf(&item, "r1"), (T{"videos", "r1"})) << item.dump();
    EXPECT_EQ(ReelCommentsController::commentThreadOf(nullptr, "r1"), (T{"videos", "r1"})) << "an index outside the feed";
}

TEST(ReelComments, RepliesFoldUnderTheirCommentAndRepliesOfRepliesNeverShow) {
    // All authors share one display name, so only the account id can tell whose comment it is.
    const auto comment = [](const char *id, const char *parent = nullptr, const char *author = "u2") {
        LoopComment c;
        c.id = QString::fromLatin1(id);
        c.creatorId = QString::fromLatin1(author);
        c.creatorName = QStringLiteral("Ann");
        if (parent) c.parentCommentId = QString::fromLatin1(parent);
        return c;
    };
    // r2 stands after b to show that replies are gathered by parent and not by neighbourhood. rr
    // answers a reply and the orphan's parent is not in the list, so neither gets a row nor
    // counts: comment a has 2 replies, not 3.
    const QList<LoopComment> thread{comment("a"), comment("r1", "a"), comment("b", nullptr, "u1"), comment("r2", "a"),
                                    comment("rr", "r1"), comment("orphan", "gone")};
    // Reduces rows to readable strings: role 9 is the kind of row and role 11 the text of a
    // toggle. Other rows are named by kind and comment id.
    const auto shape = [](const std::vector<ReelCommentRow> &rows) {
        QStringList out;
        for (const ReelCommentRow &r : rows) {
            const QString kind = r.value(9).toString();
            out << (kind == "toggle" ? r.value(11).toString() : kind + u' ' + r.comment.id);
        }
        return out;
    };
    const platform::Timestamp now = platform::Timestamp::fromMillis(1'700'000'000'000);
    EXPECT_EQ(shape(ReelCommentsController::rowsOf(thread, {}, "u1", now)),
              (QStringList{"comment a", "View 2 replies", "comment b"}));
    // The second argument holds the ids of the unfolded comments. Unfolded, the replies come first
    // and the toggle moves below them.
    EXPECT_EQ(shape(ReelCommentsController::rowsOf(thread, {"a"}, "u1", now)),
              (QStringList{"comment a", "reply r1", "reply r2", "Hide replies", "comment b"}));
    EXPECT_EQ(shape(ReelCommentsController::rowsOf({comment("a"), comment("r1", "a")}, {}, "u1", now)),
              (QStringList{"comment a", "View 1 reply"}));
    EXPECT_TRUE(ReelCommentsController::rowsOf({comment("r1", "gone")}, {}, "u1", now).empty()) << "only replies: the empty state";

    // Folded, the rows are comment a, its toggle, comment b, so index 2 is the comment written by
    // u1. Role 7 says whether delete is offered.
    const std::vector<ReelCommentRow> rows = ReelCommentsController::rowsOf(thread, {}, "u1", now);
    EXPECT_FALSE(rows[0].value(7).toBool()) << "another person's comment offers no delete";
    EXPECT_TRUE(rows[2].value(7).toBool()) << "ownership is by account";
    EXPECT_FALSE(ReelCommentsController::rowsOf(thread, {}, "", now)[2].value(7).toBool()) << "signed out: nothing is one's own";
}

TEST(VideosHome, TheHeroHeadlineAndSynopsisFollowTheItemsTexts) {
    // A single line of `length` characters whose first blank is at `blank` (none when negative).
    const auto line = [](int length, int blank) {
        QString text(length, u'x');
        if (blank >= 0) text[blank] = u' ';
        return text.toStdString();
    };
    struct Case {
        const char *what;
        Json item;
        QString headline;
        QString synopsis;
    };
    // Both lines are 120 characters long. With the blank at 80 the synopsis starts at 81 and has
    // 39 characters; without one it starts at 100 and has 20. The headline keeps the full line
    // either way.
    const std::string blankAt80 = line(120, 80);
    const std::string noBlank = line(120, -1);
    // When the scene text only repeats the title, a synopsis needs a line of at least 96
    // characters: 95 give none, blank at 80 or not. Empty lines between the paragraphs vanish,
    // Windows line ends included, and the later lines are joined by single blanks.
    const std::vector<Case> cases = {
        {"the description wins the synopsis", Json{{"description", "Line one"}, {"scene_text", "A\nB"}}, "A", "Line one"},
        {"later lines join", Json{{"scene_text", "First line\r\n\r\nSecond\nThird"}}, "First line", "Second Third"},
        {"a long line goes on after a blank", Json{{"title", blankAt80}, {"scene_text", blankAt80}},
         QString::fromStdString(blankAt80), QString::fromStdString(blankAt80).mid(81)},
        {"without a blank it goes on at 100", Json{{"title", noBlank}, {"scene_text", noBlank}},
         QString::fromStdString(noBlank), QString::fromStdString(noBlank).mid(100)},
        {"under 96 characters: none", Json{{"title", line(95, 80)}, {"scene_text", line(95, 80)}}, QString::fromStdString(line(95, 80)), ""},
        {"a different scene text", Json{{"title", "Night run"}, {"scene_text", "City lights"}}, "Night run", "City lights"},
        {"the old key when scene_text is absent", Json{{"title", "Night run"}, {"sceneText", " City lights "}}, "Night run", "City lights"},
        {"nothing", Json{{"caption", "   "}}, "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ReelText::heroHeadline(c.item), c.headline) << c.what;
        EXPECT_EQ(ReelText::heroSynopsisPreview(c.item), c.synopsis) << c.what;
    }
    // The value 3 is there to show that a number in a text field is skipped, not printed; the text
    // that is found comes back trimmed.
    EXPECT_EQ(ReelText::videoDescriptionText(Json{{"scene_text", " "}, {"title", 3}, {"description", " d "}}), "d")
        << "blank and non-text fields are passed over";
}

TEST(ReelPage, TheCreatorNameFallsBackToTheIdThenAnonymousAndSharesAreCounted) {
    const auto role = [](const Json &item, const char *name) {
        // The position of a name in roleNames() is used as the role number itself, so names and
        // the values behind them have to stay in the same order.
        return ReelRow{item}.value(int(ReelRow::roleNames().indexOf(QByteArray(name)))).toString();
    };
    const struct {
        Json item;
        // An empty name counts like a missing one, so the id stands in; Anonymous appears only
        // when there is no creator at all.
        const char *name;
    } cases[] = {{Json{{"id", "r"}, {"creator", {{"name", "Nova"}, {"id", "u1"}}}}, "Nova"},
                 {Json{{"id", "r"}, {"creator", {{"name", ""}, {"id", "u1"}}}}, "u1"},
                 {Json{{"id", "r"}}, "Anonymous"}};
    for (const auto &c : cases) EXPECT_EQ(role(c.item, "creatorName"), c.name) << c.item.dump();
    EXPECT_EQ(role(Json{{"id", "r"}, {"engagement", {{"shares", 1500}}}}, "sharesText"), "1.5K");
    EXPECT_EQ(role(Json{{"id", "r"}}, "sharesText"), "0");
}

TEST(ReelPage, TheCreatorRowOpensAProfileOnlyByAnAvatarId) {
    const auto args = [](Json creator) { return ReelsFeedController::creatorProfileArguments(Json{{"creator", creator}}); };
    // The blanks around the avatar id have to be gone from the arguments, or the profile would be
    // looked up under another id.
    const auto both = args(Json{{"id", "u1"}, {"avatarId", " a1 "}, {"name", "Ann"}});
    ASSERT_TRUE(both);
    EXPECT_EQ(both->value("avatarId").toString(), "a1");
    EXPECT_EQ(both->value("userId").toString(), "u1");
    EXPECT_FALSE(args(Json{{"id", "u1"}, {"name", "Ann"}})) << "a name never stands in for the avatar";
    EXPECT_FALSE(args(Json{{"avatarId", "a1"}})) << "no creator id: the row does nothing";
    EXPECT_FALSE(ReelsFeedController::creatorProfileArguments(Json{{"id", "r1"}})) << "no creator";
}

TEST(ReelSound, TheSoundtrackBecomesASong) {
    // With only an audio address the song borrows the reel's id and default texts. It counts as
    // published only when the item names a global music id, as the second reel does.
    const MusicTrack plain = ReelsFeedController::soundTrackOf(Json{{"id", "r1"}, {"audioUrl", "https://a/s.mp3"}});
    EXPECT_EQ(plain.title, "Video Audio");
    EXPECT_EQ(plain.rawArtist, "Unknown Artist");
    EXPECT_FALSE(plain.isPublished);
    EXPECT_EQ(plain.musicId, "r1");
    // Entities in the audio title are decoded like other reel text, and the creator's name becomes
    // the artist.
    const MusicTrack full = ReelsFeedController::soundTrackOf(
        Json{{"id", "r2"}, {"audioUrl", "https://a/s.mp3"}, {"audioTitle", "Rock &amp; Roll"}, {"audioGlobalMusicId", "g1"},
             {"creator", Json{{"name", "Ann"}}}});
    EXPECT_EQ(full.title, "Rock & Roll");
    EXPECT_EQ(full.rawArtist, "Ann");
    EXPECT_TRUE(full.isPublished);
    EXPECT_EQ(full.globalMusicId, "g1");
}

} // namespace
} // namespace qh

// Two commenters of one name are told apart by their handles; a name nobody else carries is
// shown as it is.
TEST(ReelComments, CommentersOfOneNameShowTheirHandles) {
    const auto comment = [](const char *id, const char *uid, const char *name) {
        LoopComment c;
        c.id = id;
        c.creatorId = uid;
        c.creatorName = name;
        return c;
    };
    // The first two names differ only in case and still count as one name, each shown in its own
    // spelling. The handle is the creator's id, and the signed-in user's own comment, ana here,
    // gets one too.
    const auto rows = ReelCommentsController::rowsOf({comment("a", "ana", "Vera"), comment("b", "ben", "vera"), comment("c", "carl", "Carl")}, {},
                                                      "ana", platform::Timestamp::fromMillis(0));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].value(1).toString(), "Vera · @ana");
    EXPECT_EQ(rows[1].value(1).toString(), "vera · @ben");
    EXPECT_EQ(rows[2].value(1).toString(), "Carl");
}
