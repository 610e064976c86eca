/*
 * Runs the story service's requests against a fake server and checks both the JSON it sends and
 * how it reads the answers. Visibility changes report refusals in a result value, while edits,
 * uploads and redraws throw StoryEditError, which the fixture's editError turns into an optional.
 * Uploads are wrapped in a storage reservation that has to be released again. The later tests go
 * through UserCreationsService, which filters fields before it calls the story service, and read
 * pages of messages from the cloud store.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include "features/characters/store/user_creations_service.h"
#include "server/multipart_form.h"
#include "services/story/story_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace std::chrono_literals;
using qh::test::runTask;
using qh::test::waitUntil;

namespace {

// Signs in as ada and gives every test a working storage reservation. A test that needs quota to
// be refused registers its own answer for the reserve route.
class StoryServiceTest : public test::SignedInCloudTest {
protected:
    // The member initialiser runs before the constructor body, so the path is ready when mkpath
    // creates the folder.
    QString dir = test::TempHome::current()->path() + "/pictures";
    StoryServiceTest() {
        QDir().mkpath(dir);
        server.on("POST", "/api/v2/storage/reserve").reply(200, R"({"allowed":true,"reservation_id":"r1"})");
        server.on("POST", "/api/v2/storage/release").reply(200, "{}");
        signIn("ada");
    }
    int releases() const { return server.requestsTo("POST", "/api/v2/storage/release").size(); }
    // Each call writes the same 8 by 8 red image to the same path. A test can therefore call it
    // again and compare the file on disk with bytes sent earlier.
    QString picture() {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = dir + "/face.png";
        image.save(path);
        return path;
    }
    // The error a failing task throws, or none.
    template <typename Task>
    std::optional<StoryEditError> editError(Task task) {
        // Only StoryEditError is caught. Another exception leaves the helper and fails the test,
        // so an empty result means that the task finished normally.
        try {
            runTask(std::move(task));
        } catch (const StoryEditError &e) {
            return e;
        }
        return std::nullopt;
    }
};

} // namespace

TEST_F(StoryServiceTest, VisibilityAnswersReadAsAcceptedHeldForPeopleOrRefused) {
    struct Case {
        int status;
        QByteArray body;
        bool ok;
        std::optional<QString> error;
        QStringList people;
    };
    // A hold for real people has no error text, even when the list of names is missing; the caller
    // must look at ok and people as well. The number 7 in the list is read as the text "7". Other
    // refusals show the detail if it is text, and a body without a usable detail, or one that is
    // not JSON, gives the fixed failure text.
    const Case cases[] = {
        {200, "{}", true, std::nullopt, {}},
        {409, R"({"detail":{"reason":"names_real_people","people":["Mia",7]}})", false, std::nullopt, {"Mia", "7"}},
        {409, R"({"detail":{"reason":"names_real_people"}})", false, std::nullopt, {}},
        {409, R"({"detail":"Held."})", false, QString("Held."), {}},
        {403, R"({"detail":"Not yours."})", false, QString("Not yours."), {}},
        {500, R"({"other":1})", false, StoryService::VisibilityFailed, {}},
        {502, "<html>", false, StoryService::VisibilityFailed, {}},
    };
    for (const Case &c : cases) {
        // The route gets a new answer on each pass, and the expectations rely on the newest one
        // being used.
        server.on("PUT", "/character/{id}/visibility").reply(c.status, c.body);
        const StoryVisibilityResult r = runTask(StoryService::setVisibility(StoryKind::Character, "c 1", true));
        EXPECT_EQ(r.ok, c.ok) << c.body.toStdString();
        EXPECT_EQ(r.error, c.error) << c.body.toStdString();
        EXPECT_EQ(r.people, c.people) << c.body.toStdString();
    }
    const auto sent = server.requestsTo("PUT", "/character/{id}/visibility");
    // The id holds a space, and the server still matches it as a single path segment. All seven
    // requests had the same arguments, so looking at the first is enough.
    EXPECT_EQ(sent.first().path, "/character/c 1/visibility");
    EXPECT_EQ(sent.first().json(), (Json{{"is_public", true}, {"confirm_people", false}}));

    server.on("PUT", "/scenario/{id}/visibility").reply(200, "{}");
    // The last argument is the player's confirmation about named people; the calls above leave it
    // out and send false.
    EXPECT_TRUE(runTask(StoryService::setVisibility(StoryKind::Scenario, "s", false, true)).ok);
    EXPECT_EQ(server.requestsTo("PUT", "/scenario/{id}/visibility").first().json(),
              (Json{{"is_public", false}, {"confirm_people", true}}));

    // This has to stay the last step, because the server answers nothing afterwards.
    server.shutdown();
    const StoryVisibilityResult unreachable = runTask(StoryService::setVisibility(StoryKind::Scenario, "s", true));
    EXPECT_FALSE(unreachable.ok);
    EXPECT_EQ(unreachable.error, StoryService::VisibilityFailed) << "a transport failure never throws";
}

TEST_F(StoryServiceTest, AnEditNamesThePeopleItWasHeldForAndOtherwiseTheServersReason) {
    struct Case {
        int status;
        QByteArray body;
        QString message;
        QStringList people;
    };
    // Edits look for the hold under "error", not under "reason" as visibility does, so the third
    // case is an ordinary failure without names. A hold without a message gets a fixed text but
    // keeps its people. An empty detail counts as no reason.
    const Case cases[] = {
        {409, R"({"detail":{"error":"names_real_people","message":"Names Mia.","people":["Mia","Tom"]}})", "Names Mia.", {"Mia", "Tom"}},
        {409, R"({"detail":{"error":"names_real_people","people":["Mia"]}})", StoryService::NamesRealPeople, {"Mia"}},
        {409, R"({"detail":{"reason":"names_real_people","people":["Mia"]}})", StoryService::EditFailed, {}},
        {400, R"({"detail":{"message":"Too long."}})", "Too long.", {}},
        {500, R"({"detail":""})", StoryService::EditFailed, {}},
    };
    for (const Case &c : cases) {
        server.on("PATCH", "/story/character/{id}").reply(c.status, c.body);
        const auto error = editError(StoryService::updateEntity(StoryKind::Character, "c1", false, Json{{"name", "N"}}));
        ASSERT_TRUE(error) << c.body.toStdString();
        EXPECT_EQ(error->message(), c.message) << c.body.toStdString();
        EXPECT_EQ(error->people(), c.people) << c.body.toStdString();
    }
    server.on("PATCH", "/story/scenario/{id}").reply(200, "{}");
    // The picture address is the optional last argument and travels beside "fields", not inside
    // it. The true before the fields becomes confirm_people.
    EXPECT_FALSE(editError(StoryService::updateEntity(StoryKind::Scenario, "s1", true, Json{{"title", "T"}}, QString("http://p"))));
    EXPECT_EQ(server.requestsTo("PATCH", "/story/scenario/{id}").first().json(),
              (Json{{"fields", {{"title", "T"}}}, {"picture_url", "http://p"}, {"confirm_people", true}}));
}

TEST_F(StoryServiceTest, AnUploadSendsOneFilePartAndReleasesItsReservationOnEveryRoad) {
    server.on("POST", "/story/upload-image").reply(200, R"({"url":"http://stored/face.png"})");
    EXPECT_EQ(runTask(StoryService::uploadPicture(picture())), "http://stored/face.png");
    const auto sent = server.requestsTo("POST", "/story/upload-image").first();
    // The boundary between the parts is stated in the Content-Type header, so the body can only be
    // parsed together with that header.
    const auto form = server::MultipartForm::parse(sent.header("Content-Type"), sent.body);
    ASSERT_TRUE(form) << sent.header("Content-Type").toStdString() << " " << sent.body.left(200).toStdString() << " size " << sent.body.size();
    ASSERT_EQ(form->parts.size(), 1);
    EXPECT_EQ(form->parts[0].name, "file");
    EXPECT_EQ(form->parts[0].fileName, "face.png");
    EXPECT_EQ(form->parts[0].contentType, "application/octet-stream");
    // Calling picture() again rewrites the identical image, so the file can stand for the bytes
    // that were uploaded.
    QFile original(picture());
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(form->parts[0].body, original.readAll());
    EXPECT_TRUE(sent.header("Authorization").startsWith("Bearer "));
    // The release may reach the server after the upload task has finished, so the count is waited
    // for instead of read once.
    ASSERT_TRUE(waitUntil([&] { return releases() == 1; }));

    // The first case is a success by status but has an empty address. It must fail too, since
    // there would be no picture to point to.
    const struct {
        int status;
        QByteArray body;
        QString message;
    } refusals[] = {
        {200, R"({"url":""})", StoryService::UploadFailed},
        {413, R"({"detail":"Too big."})", "Too big."},
        {500, "oops", StoryService::UploadFailed},
    };
    for (const auto &r : refusals) {
        server.on("POST", "/story/upload-image").reply(r.status, r.body);
        const auto error = editError(StoryService::uploadPicture(picture()));
        ASSERT_TRUE(error) << r.body.toStdString();
        EXPECT_EQ(error->message(), r.message);
    }
    // One successful upload and three refused ones make four releases; a failure path that skipped
    // its release would leave the count at three or less.
    ASSERT_TRUE(waitUntil([&] { return releases() == 4; }));

    // The count is taken before the quota refusal so that the last check can show that it did not
    // grow.
    const int uploads = server.requestsTo("POST", "/story/upload-image").size();
    server.on("POST", "/api/v2/storage/reserve").reply(402, R"({"detail":"full"})");
    const auto full = editError(StoryService::uploadPicture(picture()));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->message(), StoryService::StorageFull);
    EXPECT_EQ(server.requestsTo("POST", "/story/upload-image").size(), uploads) << "nothing is sent without quota";
}

TEST_F(StoryServiceTest, ARedrawReportsTheServersReason) {
    server.on("POST", "/story/character/{id}/picture/redraw").reply(200, "{}");
    // A redraw returns nothing on success, so the absence of an error is all there is to check.
    EXPECT_FALSE(editError(StoryService::redrawPicture(StoryKind::Character, "c1")));
    server.on("POST", "/story/character/{id}/picture/redraw").reply(501, R"({"detail":"Set an image model."})");
    EXPECT_EQ(editError(StoryService::redrawPicture(StoryKind::Character, "c1"))->message(), "Set an image model.");
    server.on("POST", "/story/character/{id}/picture/redraw").reply(500, "{}");
    // An answer without a detail falls back to the fixed text, as with edits and uploads.
    EXPECT_EQ(editError(StoryService::redrawPicture(StoryKind::Character, "c1"))->message(), StoryService::RedrawFailed);
}

TEST_F(StoryServiceTest, UserCreationsSendOnlyWhatTheStoryServiceMayChange) {
    UserCreationsService creations(&db);
    server.on("PATCH", "/story/character/{id}").reply(200, "{}");
    server.on("PATCH", "/story/scenario/{id}").reply(200, "{}");
    server.on("POST", "/story/upload-image").reply(200, R"({"url":"http://stored/p.png"})");

    // An empty id is refused with false, not with an exception.
    EXPECT_FALSE(runTask(creations.updateCharacter("", Json{{"name", "N"}})));
    // Neither "greeting" nor "picture" may be changed this way, so both are dropped. With no
    // fields left the update counts as done, and no request is made.
    EXPECT_TRUE(runTask(creations.updateCharacter("c1", Json{{"greeting", "hi"}, {"picture", "x"}})));
    EXPECT_TRUE(server.requestsTo("PATCH", "/story/character/{id}").isEmpty()) << "nothing left to send";

    // Of the two fields only the name survives the filter. The check above found no earlier
    // request, so first() is this one.
    EXPECT_TRUE(runTask(creations.updateCharacter("c1", Json{{"greeting", "hi"}, {"name", "Nell"}}, true)));
    EXPECT_EQ(server.requestsTo("PATCH", "/story/character/{id}").first().json(),
              (Json{{"fields", {{"name", "Nell"}}}, {"confirm_people", true}}));

    // Here the fields are empty as well, but the new picture makes a request necessary. It is
    // uploaded first, and the address the server returns is sent as picture_url.
    EXPECT_TRUE(runTask(creations.updateScenario("s1", Json::object(), false, picture())));
    EXPECT_EQ(server.requestsTo("PATCH", "/story/scenario/{id}").first().json(),
              (Json{{"fields", Json::object()}, {"picture_url", "http://stored/p.png"}, {"confirm_people", false}}));

    server.on("PATCH", "/story/scenario/{id}").reply(409, R"({"detail":{"error":"names_real_people","people":["Mia"]}})");
    // The refusal must come through as the exception and not be reduced to false, because the list
    // of people would be lost.
    const auto held = editError(creations.updateScenario("s1", Json{{"title", "Mia's day"}}));
    ASSERT_TRUE(held) << "a refusal reaches the edit dialog";
    EXPECT_EQ(held->people(), QStringList{"Mia"});
}

TEST_F(StoryServiceTest, PagesOfAThreadComeOldestFirstOnEitherSideOfATime) {
    const platform::Timestamp start = platform::now();
    QList<platform::Timestamp> at;
    for (int i = 0; i < 4; ++i) {
        // The beats lie one second apart, so beat 2 is at start plus 2,000,000 microseconds.
        // Distinct times make the order of the pages definite.
        at << platform::Timestamp::fromMicros(start.micros() + i * 1'000'000);
        admin.set(QStringLiteral("users/ada/Conversations/t1/Messages/m%1").arg(i),
                  platform::cloud::CloudMap{{"role", "assistant"}, {"content", QStringLiteral("beat %1").arg(i)}, {"timestamp", at[i]}});
    }
    const auto contents = [](const QList<StoryMessage> &page) {
        QStringList out;
        for (const StoryMessage &m : page) out << m.content;
        return out;
    };
    struct Case {
        const char *what;
        QList<StoryMessage> page;
        QStringList expected;
    };
    // Both bounds are exclusive: the page after at[1] begins with beat 2, and the page before
    // at[2] ends with beat 1. The newest page is picked from the end of the thread but still
    // returned oldest first.
    const Case cases[] = {
        {"the newest two", runTask(StoryService::newest("t1", 2)), {"beat 2", "beat 3"}},
        {"after the second", runTask(StoryService::newerThan("t1", at[1])), {"beat 2", "beat 3"}},
        {"before the third", runTask(StoryService::olderThan("t1", at[2])), {"beat 0", "beat 1"}},
    };
    for (const Case &c : cases) EXPECT_EQ(contents(c.page), c.expected) << c.what;
}
