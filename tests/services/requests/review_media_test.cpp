/*
 * Checks which links count as our own storage and which media entries may be shown. The fixture
 * opens a cloud project in the temporary home, and most tests build their links from that
 * project's storage. The test of deployed forms passes base, host and bucket by hand instead, so
 * it needs no such deployment. The rest feed mixed JSON in and look at what is kept, tidied or
 * dropped.
 */
#include <gtest/gtest.h>

#include "services/requests/review_media.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "temp_home.h"

using namespace qh;
using platform::cloud::CloudProject;

namespace {

// The cloud project as the app opens it: no storage settings, so its own loopback server
// hands out the download links.
class ReviewMediaTest : public ::testing::Test {
protected:
    // initializeApp gives a reference, so the fixture holds a pointer it doesn't own, good only
    // until shutdown.
    ReviewMediaTest() {
        CloudProject::Options o;
        o.dataDirectory = test::TempHome::current()->path() + QStringLiteral("/cloud");
        project = &CloudProject::initializeApp(o);
    }
    ~ReviewMediaTest() override { CloudProject::shutdown(); }

    QString ours(const QString &object) const { return project->storage().publicUrlFor(object); }

    CloudProject *project = nullptr;
};

TEST_F(ReviewMediaTest, TheAppsOwnLoopbackLinksAreOurStorage) {
    // The space makes this a real round trip: the path read back must be the exact object name,
    // however the link writes the space.
    const QString url = ours(QStringLiteral("users/u1/review/a b.png"));
    ASSERT_TRUE(url.startsWith(QLatin1String("http://"))) << url.toStdString();
    EXPECT_EQ(ReviewMedia::ourStoragePath(url), "users/u1/review/a b.png");
    EXPECT_TRUE(ReviewMedia::isOurStorageUrl(url));
}

TEST_F(ReviewMediaTest, StorageFormsOfADeployment) {
    const QUrl base(QStringLiteral("https://firebasestorage.googleapis.com"));
    const QString host = QStringLiteral("storage.googleapis.com");
    const QString bucket = QStringLiteral("qh-app.appspot.com");
    // An empty second value means the link is refused. Encoded paths are judged after decoding:
    // users%2Fu1%2Fa.png gives users/u1/a.png, while a%2F%2E%2E%2Fb.png becomes a/../b.png and is
    // refused like the plain form.
    const std::pair<const char *, const char *> cases[] = {
        {"https://storage.googleapis.com/qh-app.appspot.com/users/u1/a.png", "users/u1/a.png"},
        {"https://qh-app.appspot.com.storage.googleapis.com/users/u1/a.png", "users/u1/a.png"},
        {"https://firebasestorage.googleapis.com/v0/b/qh-app.appspot.com/o/users%2Fu1%2Fa.png?alt=media&token=t",
         "users/u1/a.png"},
        {"https://storage.googleapis.com//qh-app.appspot.com/a.png", ""},
        {"https://storage.googleapis.com/other-bucket/a.png", ""},
        {"http://storage.googleapis.com/qh-app.appspot.com/a.png", ""},  // not https
        {"https://me:pw@storage.googleapis.com/qh-app.appspot.com/a.png", ""},
        {"https://storage.googleapis.com/qh-app.appspot.com/a/../b.png", ""},
        {"https://firebasestorage.googleapis.com/v0/b/qh-app.appspot.com/o/a%2F%2E%2E%2Fb.png", ""},
        {"https://firebasestorage.googleapis.com/v0/b/qh-app.appspot.com/o/.%2Fb.png", ""},
        {"https://firebasestorage.googleapis.com/v0/b/qh-app.appspot.com/o/a%5Cb.png", ""},
        {"https://firebasestorage.googleapis.com/v0/b/qh-app.appspot.com/o/%2F%2F", ""},
        {"https://evil.example/qh-app.appspot.com/a.png", ""},
        {"not a url", ""},
    };
    for (const auto &[url, object] : cases)
        EXPECT_EQ(ReviewMedia::storagePathIn(QString::fromLatin1(url), base, host, bucket), object) << url;
}

TEST_F(ReviewMediaTest, ReadsUpToEightOfOurPicturesAndClips) {
    Json list = Json::array();
    list.push_back("not a map");
    // Tidied on the way in: the type loses its capital, the link its outer spaces, and the label
    // its control characters and extra whitespace.
    list.push_back({{"type", "Image"}, {"url", " " + ours("a.png").toStdString() + " "}, {"label", "  Cover\x01\x02 shot \n two "}});
    list.push_back({{"type", "image"}, {"url", ours("a.png").toStdString()}});                          // seen
    list.push_back({{"type", "image"}, {"url", "https://elsewhere.example/a.png"}});                  // not ours
    list.push_back({{"type", "audio"}, {"url", ours("s.mp3").toStdString()}});                          // not shown
    // The type may also come under kind, here in capitals.
    list.push_back({{"kind", "VIDEO"}, {"url", ours("v.mp4").toStdString()}, {"poster", "https://x.example/p.png"}});
    list.push_back({{"type", "video"}, {"url", ours("w.mp4").toStdString()}, {"poster", ours("p.png").toStdString()},
                    {"label", std::string(45, 'L')}});
    for (int i = 0; i < 10; ++i) list.push_back({{"type", "image"}, {"url", ours(QStringLiteral("m%1.png").arg(i)).toStdString()}});

    // The mixed entries leave a.png, v.mp4 and w.mp4, so the limit of eight has room for m0 to m4
    // and cuts m5 to m9.
    const QList<ReviewMediaItem> items = ReviewMedia::reviewMedia(list);
    ASSERT_EQ(items.size(), 8);
    EXPECT_EQ(items[0], (ReviewMediaItem{"image", ours("a.png"), "Cover shot two", ""}));
    EXPECT_EQ(items[0].toString(), "ReviewMediaItem(image, Cover shot two)");
    EXPECT_EQ(items[1].type, "video");
    EXPECT_EQ(items[1].poster, "");  // a poster from elsewhere is dropped, the clip stays
    EXPECT_EQ(items[2].poster, ours("p.png"));
    // The 45 characters are cut to 39 plus an ellipsis, 40 in all.
    EXPECT_EQ(items[2].label, QString(39, QLatin1Char('L')) + QChar(0x2026));
    EXPECT_TRUE(ReviewMedia::reviewMedia(Json::object()).isEmpty());
}

TEST_F(ReviewMediaTest, MediaOfTheQuestionARunAsks) {
    const std::string a = ours("a.png").toStdString(), b = ours("b.png").toStdString();
    // The run's own needs_media holds a.png and question q2 holds b.png, so the returned link
    // tells which one was read.
    Json run = {{"status", "needs_input"},
                {"question_id", "q2"},
                {"needs_media", {{{"type", "image"}, {"url", a}}}},
                {"pending_questions",
                 {{{"question_id", "q1"}, {"needs_media", {{{"type", "image"}, {"url", a}}}}},
                  {{"question_id", "q2"}, {"needs_media", {{{"type", "image"}, {"url", b}}}}}}}};
    auto media = ReviewMedia::runQuestionMedia(&run);
    ASSERT_EQ(media.size(), 1);
    EXPECT_EQ(media[0].url, ours("b.png"));
    // Questions are pending but none is q9, so the result is empty; the run's own media does not
    // stand in.
    run["question_id"] = "q9";
    EXPECT_TRUE(ReviewMedia::runQuestionMedia(&run).isEmpty());
    // With no pending questions at all, the run's own needs_media is used.
    run["pending_questions"] = Json::array();
    EXPECT_EQ(ReviewMedia::runQuestionMedia(&run).size(), 1);
    run["status"] = "running";
    EXPECT_TRUE(ReviewMedia::runQuestionMedia(&run).isEmpty());
    EXPECT_TRUE(ReviewMedia::runQuestionMedia(nullptr).isEmpty());
}

} // namespace
