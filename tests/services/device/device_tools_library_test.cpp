/*
 * Exercises the library tools of DeviceTools (search, thumbnail, promotion) at three depths, each
 * fixture building on the one before. The first swaps in a library held in memory, so a test sets
 * the data, runs a tool and compares both the query that arrived and the JSON that came back. The
 * second adds a cloud project and a fake reservation server, and a promotion there needs signIn()
 * first. The last imports a picture into the real local service and sends it through all three
 * tools. Files are written under the temporary home, in the fixture's media folder.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <chrono>

#include "base/config/env_config.h"
#include "cloud_auth_admin.h"
#include "fake_server.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/json_fields.h"
#include "run_task.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/device/files/library_access.h"
#include "services/local/local_media_library.h"
#include <QImage>
#include "temp_home.h"

using namespace qh;
using namespace std::chrono_literals;
using test::runTask;

namespace {

// The computer's media library, held in memory.
class MemoryLibrary : public LibraryAccess {
public:
    // Returned whatever the query was, so clamping is checked on `asked` and shaping on the tool's
    // JSON.
    LibrarySearchResult answer;
    // The latest query as the tools passed it on, after trimming and clamping. Empty until the
    // first search, so it may only be dereferenced after one.
    std::optional<LibrarySearchQuery> asked;
    // Keyed by asset id. A missing key means the library does not know the asset, which differs
    // from an entry that merely has no thumbnail.
    QMap<QString, LibraryPreview> previews;

    QCoro::Task<LibrarySearchResult> search(LibrarySearchQuery query) override {
        asked = query;
        co_return answer;
    }
    // The nullopt for an unknown id ends up as a null kind in a thumbnail answer and as "not found
    // in the local library" in a promotion.
    QCoro::Task<std::optional<LibraryPreview>> preview(QString id) override {
        if (!previews.contains(id)) co_return std::nullopt;
        co_return previews.value(id);
    }
};

class DeviceToolsLibraryTest : public ::testing::Test {
protected:
    // Shared with `tools`, so previews and answers set later in a test are seen by the next call.
    std::shared_ptr<MemoryLibrary> library = std::make_shared<MemoryLibrary>();
    DeviceTools tools;
    QString dir = test::TempHome::current()->path() + "/media";

    DeviceToolsLibraryTest() {
        tools.localLibrary = library;
        QDir().mkpath(dir);
    }
    // Writes a file into the media folder and returns its full path. The QFile is destroyed on
    // return, which flushes and closes it, so the bytes are on disk before a tool opens them. A
    // file of the same name is overwritten.
    QString file(const QString &name, const QByteArray &bytes) {
        QFile f(dir + u'/' + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    // Runs the coroutine to its end; an exception thrown inside comes out here, which the last
    // check of the search test relies on.
    Json search(const Json &arguments) { return runTask(tools._librarySearch(arguments)); }
    Json thumb(const QString &id) { return runTask(tools._libraryThumb(Json{{"id", toStd(id)}})); }
};

// One asset with every field and one with almost none show which keys are written and which are
// left out.
TEST_F(DeviceToolsLibraryTest, SearchClampsItsArgumentsAndShapesItems) {
    LibraryAsset full;
    full.id = "a1";
    full.kind = "video";
    full.name = "Beach";
    // Exactly 1 MiB, the lowest value of the "1-50MB" band.
    full.bytes = 1048576;
    // Nine tags go in and the answer keeps the first six.
    full.tags = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    full.durationSec = 12.5;
    full.width = 1920;
    full.height = 1080;
    full.orientation = "landscape";
    full.capturedAt = "2024-05-01";
    full.vectorScore = 0.75;
    // Both scores are set and the answer shows 0.75, so the vector score wins. The bare asset has
    // just a keyword score of 2, which is then used and printed as 2.0.
    full.keywordScore = 3;
    LibraryAsset bare;
    bare.id = "a2";
    bare.kind = "audio";
    bare.name = "a2";
    bare.width = 10;  // no height: no dimensions
    bare.keywordScore = 2;
    // The total of 41 is passed through as the library gave it and is not the number of items
    // returned.
    library->answer = {{full, bare}, 41, true, false, QString("partial index")};

    // Limit 500 comes down to 60 and offset -5 goes up to 0. Tags are trimmed, the empty one is
    // dropped and the number 7 becomes "7". Kind and sort are not given, so their defaults apply.
    const Json answer = search(Json{{"limit", 500}, {"offset", -5}, {"tags", {" beach ", "", 7}}, {"query", " sea "}});
    EXPECT_EQ(library->asked->limit, 60);
    EXPECT_EQ(library->asked->offset, 0);
    EXPECT_EQ(library->asked->kind, "all");
    EXPECT_EQ(library->asked->sort, "relevance");
    EXPECT_EQ(library->asked->query, "sea");
    EXPECT_EQ(library->asked->tags, QStringList({"beach", "7"}));
    // Compared as text, so key order and number format are fixed as well. The bare asset loses
    // tags, duration, dimensions, orientation and capture date, but keeps a size of "unknown".
    EXPECT_EQ(dumpJson(answer),
              R"({"total":41,"vector_active":true,"fused":false,"note":"partial index","items":[)"
              R"({"id":"a1","name":"Beach","kind":"video","tags":["1","2","3","4","5","6"],"duration_sec":12.5,"dimensions":"1920x1080","orientation":"landscape","size":"1-50MB","captured_at":"2024-05-01","score":0.75,"origin":"device"},)"
              R"({"id":"a2","name":"a2","kind":"audio","size":"unknown","score":2.0,"origin":"device"}]})");
    // A fractional limit is cut, not rounded: 2.9 gives 2.
    search(Json{{"kind", " image "}, {"limit", 2.9}});
    EXPECT_EQ(library->asked->limit, 2);
    EXPECT_EQ(library->asked->kind, "image");
    // Zero is raised to 1, the lower end of the range that stops at 60.
    search(Json{{"limit", 0}});
    EXPECT_EQ(library->asked->limit, 1);

    // Drops just the tools' pointer; the fixture still owns the library. Without one the search
    // throws instead of returning an error object.
    tools.localLibrary.reset();
    EXPECT_THROW(search(Json::object()), std::runtime_error);  // the dispatcher reports it
}

TEST(DeviceToolsLibraryTables, SizeBandsAndCloudTypes) {
    // Each band includes its lower bound: 52428800 is 50 × 1048576, 524288000 is 500 × 1048576,
    // and exactly 5 GiB already reads ">5GB". Zero and negative sizes count as unknown.
    const std::pair<qint64, const char *> bands[] = {
        {0, "unknown"}, {-1, "unknown"}, {1048575, "<1MB"}, {1048576, "1-50MB"}, {52428800, "50-500MB"},
        {524287999, "50-500MB"}, {524288000, "0.5-5GB"}, {5368709120LL, ">5GB"}};
    for (const auto &[bytes, band] : bands) EXPECT_EQ(DeviceTools::_sizeBand(bytes), band) << bytes;
    // Case and surrounding blanks do not matter, and the empty kind falls back to image.
    // "Visual-Video" gives video, so the word counts even when it is not at the start.
    const std::pair<const char *, const char *> types[] = {
        {"Video", "video"}, {"vid_clip", "video"}, {"audio", "audio"}, {"sfx", "audio"}, {" music ", "audio"},
        {"img", "image"},   {"render", "image"},   {"", "image"},      {"Document", "document"},
        {"visual-image", "image"}, {"Visual-Video", "video"}};
    for (const auto &[kind, type] : types) EXPECT_EQ(DeviceTools::_cloudType(kind), type) << kind;
}

// The limit is inclusive: 65536 bytes are inlined and 65537 are not. It applies to the raw file,
// not to the longer base64 text.
TEST_F(DeviceToolsLibraryTest, ThumbnailsInlineUpTo64KiB) {
    library->previews["exact"] = {"exact", "image", "n", "", file("exact.jpg", QByteArray(65536, 'x'))};
    library->previews["over"] = {"over", "video", "n", "", "file://" + file("over.jpg", QByteArray(65537, 'x'))};
    library->previews["none"] = {"none", "audio", "n", "", std::nullopt};
    // A thumbnail path with no file behind it gives the same answer as no thumbnail at all,
    // without a note.
    library->previews["gone"] = {"gone", "image", "n", "", dir + "/missing.jpg"};

    const Json exact = thumb("exact");
    EXPECT_EQ(exact["kind"], "image");
    EXPECT_EQ(json::text(exact, "thumb"), "data:image/jpeg;base64," + QByteArray(65536, 'x').toBase64());
    EXPECT_EQ(thumb("over"), (Json{{"id", "over"}, {"thumb", nullptr}, {"kind", "video"}, {"note", "thumbnail too large"}}));
    EXPECT_EQ(thumb("none"), (Json{{"id", "none"}, {"thumb", nullptr}, {"kind", "audio"}}));
    EXPECT_EQ(thumb("gone"), (Json{{"id", "gone"}, {"thumb", nullptr}, {"kind", "image"}}));
    EXPECT_EQ(thumb("unknown"), (Json{{"id", "unknown"}, {"thumb", nullptr}, {"kind", nullptr}}));
    // A blank id counts as missing and gets an error object, unlike an unknown id, which gets a
    // null thumbnail.
    EXPECT_EQ(thumb(" "), (Json{{"error", "id is required"}}));

    // From the local service over loopback, with its token in the address.
    test::FakeServer service;
    service.on("GET", "/thumb/a").reply(test::FakeReply::text(200, "tiny", "image/jpeg"));
    library->previews["served"] = {"served", "image", "n", "", service.url("/thumb/a?token=t").toString()};
    EXPECT_EQ(json::text(thumb("served"), "thumb"), "data:image/jpeg;base64," + QByteArray("tiny").toBase64());
}

// Promotion signs in to the embedded cloud project and reserves through the fake server.
class LibraryPromoteTest : public DeviceToolsLibraryTest {
protected:
    // Declared before `origin`, which reads its address, and so destroyed after it.
    test::FakeServer server;
    // Points both configured addresses at the fake server for as long as the fixture lives. It
    // stands before `project` so that it is in force when the project starts.
    EnvConfig::ScopedOverride origin{server.baseUrl().toString(), server.baseUrl().toString()};
    platform::cloud::CloudProject &project = platform::cloud::CloudProject::initializeApp();
    test::CloudAuthAdmin authAdmin{project};
    // Counts every reservation request, refused ones included.
    int reserves = 0;
    int allowedReserves = 100;

    LibraryPromoteTest() {
        // The counter goes up before the comparison, so with allowedReserves at 1 the first
        // request gets 200 and the second gets 402.
        server.on("POST", "/api/v2/storage/reserve").handle([this](const test::RecordedRequest &) {
            return ++reserves > allowedReserves ? test::FakeReply::json(402, R"({"allowed":false})")
                                                : test::FakeReply::json(200, R"({"allowed":true,"reservation_id":"r"})");
        });
        server.on("POST", "/api/v2/storage/attest").reply(200, "{}");
        server.on("POST", "/api/v2/storage/release").reply(200, "{}");
    }
    ~LibraryPromoteTest() override { platform::cloud::CloudProject::shutdown(); }
    // The user id "ann" reappears in the storage and document paths the tests look up.
    void signIn() {
        authAdmin.createUser("ann");
        runTask(project.auth().signInWithCustomToken(authAdmin.mintCustomToken("ann")));
    }
    Json promote(const Json &ids) { return runTask(tools._libraryPromote(Json{{"ids", ids}})); }
    // Kind and extension are independent: the kind decides the cloud type, the extension stays in
    // the stored object's name. There is no thumbnail.
    void asset(const QString &id, const QString &kind, const QByteArray &bytes, const QString &ext = "mp3") {
        library->previews[id] = {id, kind, "Asset " + id, file(id + "." + ext, bytes), std::nullopt};
    }
};

TEST_F(LibraryPromoteTest, RefusesBeforeTheLoop) {
    // Blank ids are dropped before the list is checked for being empty, and this comes before the
    // sign-in check, since nobody is signed in yet.
    EXPECT_EQ(promote(Json::array({" ", ""})), (Json{{"error", "ids is required"}}));
    EXPECT_EQ(promote(Json::array({"a"})), (Json{{"error", "Not signed in."}}));
    signIn();
    Json eleven = Json::array();
    // Ids "0" to "10", one more than the ten allowed per call.
    for (int i = 0; i < 11; ++i) eleven.push_back(std::to_string(i));
    EXPECT_EQ(promote(eleven), (Json{{"error", "Too many at once (11). Promote up to 10 per call."}}));
    EXPECT_EQ(reserves, 0);
}

TEST_F(LibraryPromoteTest, PromotesOncePerContentAndWritesTheRecord) {
    signIn();
    asset("s1", "sfx", "boom");
    // The SHA-256 of the content names the stored object and the record, so equal bytes meet at
    // the same place whatever the asset id.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash("boom", QCryptographicHash::Sha256).toHex());
    const Json first = promote(Json::array({"s1"}));
    ASSERT_EQ(first["promoted"].size(), 1u) << dumpJson(first).toStdString();
    const Json entry = first["promoted"][0];
    EXPECT_EQ(json::text(entry, "cloud_id"), "gm:" + digest);
    EXPECT_EQ(entry["kind"], "audio");
    EXPECT_EQ(entry["origin"], "cloud");
    EXPECT_EQ(json::text(first, "note"), "1 asset now in the cloud library — searchable and usable in any editor.");
    EXPECT_FALSE(first.contains("failed"));
    const auto meta = runTask(project.storage().metadata(project.storage().bucket(), "users/ann/library/" + digest + ".mp3"));
    EXPECT_EQ(meta.contentType, "audio/mpeg");

    const auto doc = runTask(project.db().doc("users/ann/generated_media/" + digest).get());
    ASSERT_TRUE(doc.exists());
    EXPECT_EQ(doc.get("type")->toString(), "audio");
    EXPECT_EQ(doc.get("workflow_type")->toString(), "library_promote");
    EXPECT_EQ(doc.get("source_device_asset_id")->toString(), "s1");
    EXPECT_EQ(doc.get("title")->toString(), "Asset s1");

    // The same content again: the object is found, nothing is reserved, the record is merged.
    asset("s2", "render", "boom", "png");
    // asset() wrote its own s2.png. Pointing back at s1.mp3 keeps the extension, and with it the
    // object name, the same as in the first promotion.
    library->previews["s2"].path = library->previews["s1"].path;
    const Json again = promote(Json::array({"s2"}));
    // Still the one reservation from the first promotion.
    EXPECT_EQ(reserves, 1);
    // The kind follows the asset promoted now ("render" gives image), not the one stored before.
    EXPECT_EQ(again["promoted"][0]["kind"], "image");
    EXPECT_EQ(runTask(project.db().doc("users/ann/generated_media/" + digest).get()).get("source_device_asset_id")->toString(), "s2");
}

TEST_F(LibraryPromoteTest, FailuresArePerAssetAndAFullStorageStopsTheRest) {
    signIn();
    asset("a", "video", "one", "mp4");
    asset("b", "video", "two", "mp4");
    asset("c", "video", "three", "mp4");
    // This asset has an entry but no file, while "ghost" has no entry at all; the two get
    // different errors.
    library->previews["moved"] = {"moved", "video", "m", dir + "/nowhere.mp4", std::nullopt};
    // "a" uses the single reservation, "b" is refused with 402, and "c" then gets the same message
    // without a request.
    allowedReserves = 1;
    const Json answer = promote(Json::array({"ghost", "moved", "a", "b", "c"}));
    EXPECT_EQ(answer["promoted"].size(), 1u);
    const QString full = "Your storage is full. Upgrade or free some space to keep uploading.";
    // Failures keep the order of the ids in the call, and one failed asset does not hold back
    // those after it unless storage is full.
    EXPECT_EQ(answer["failed"], (Json::array({Json{{"id", "ghost"}, {"error", "not found in the local library"}},
                                               Json{{"id", "moved"}, {"error", "the file has moved or been deleted"}},
                                               Json{{"id", "b"}, {"error", toStd(full)}},
                                               Json{{"id", "c"}, {"error", toStd(full)}}})));
    EXPECT_EQ(reserves, 2);  // "c" is not tried
    EXPECT_EQ(json::text(promote(Json::array({"ghost"})), "note"), "Nothing was promoted.");
}

// The app's own tool set reaches the real local service started from beside this program.
class RealLibraryTest : public LibraryPromoteTest {
protected:
    // The inherited `tools` still holds the memory library, so tests of the real service have to
    // call `app`.
    DeviceTools app;  // as the app builds it: no library given

    // Imports one small picture into this home's library; its id.
    QString importPicture() {
        const QString folder = dir + "/import";
        QDir().mkpath(folder);
        // The size returns as "64x48" in the search answer, and the file name below is what the
        // search looks for.
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        EXPECT_TRUE(picture.save(folder + "/harbour.png"));
        auto &library = LocalMediaLibrary::instance();
        EXPECT_TRUE(runTask(library.isAvailable(), 30s));
        const QString job = runTask(library.startImport(folder, {}, std::nullopt, {}, false, false, false));
        // Reads the job's events until the stream ends and keeps the last one. The id is taken by
        // value, so it lives in the coroutine's own frame across suspensions. With no events the
        // result stays null and the "done" check fails.
        auto follow = [](QString id) -> QCoro::Task<Json> {
            Json last;
            auto events = LocalMediaLibrary::instance().watchIndex(id);
            for (auto it = co_await events.begin(); it != events.end(); co_await ++it) last = *it;
            co_return last;
        };
        // The import has to be finished before the search, or the picture might not be indexed
        // yet.
        EXPECT_EQ(runTask(follow(job), 60s)["state"], "done");
        const LocalSearchResult found = runTask(library.search("harbour", "all", {}, std::nullopt, std::nullopt, "relevance", 5, 0));
        // An empty id tells the caller that nothing was found, and the test stops there.
        return found.items.empty() ? QString() : found.items.front().id;
    }
};

TEST_F(RealLibraryTest, SearchThumbAndPromoteGoThroughTheLocalService) {
    EXPECT_TRUE(runTask(app.services()).contains("library_search"));
    const QString id = importPicture();
    ASSERT_FALSE(id.isEmpty());

    const Json found = runTask(app._librarySearch(Json{{"query", "harbour"}}));
    ASSERT_EQ(found["items"].size(), 1u) << dumpJson(found).toStdString();
    EXPECT_EQ(json::text(found["items"][0], "id"), id);
    EXPECT_EQ(found["items"][0]["dimensions"], "64x48");
    EXPECT_EQ(found["items"][0]["origin"], "device");

    const Json thumbnail = runTask(app._libraryThumb(Json{{"id", toStd(id)}}));
    EXPECT_TRUE(json::text(thumbnail, "thumb").startsWith("data:image/jpeg;base64,")) << dumpJson(thumbnail).toStdString();
    // An id the library does not hold is an answer without a picture, not a failure.
    EXPECT_EQ(runTask(app._libraryThumb(Json{{"id", "no-such-asset"}})),
              (Json{{"id", "no-such-asset"}, {"thumb", nullptr}, {"kind", nullptr}}));

    signIn();
    // A known and an unknown id in one call: the first is promoted, the second is listed as
    // failed.
    const Json promoted = runTask(app._libraryPromote(Json{{"ids", Json::array({toStd(id), "no-such-asset"})}}));
    ASSERT_EQ(promoted["promoted"].size(), 1u) << dumpJson(promoted).toStdString();
    EXPECT_EQ(promoted["promoted"][0]["kind"], "image");
    EXPECT_EQ(promoted["failed"], (Json::array({Json{{"id", "no-such-asset"}, {"error", "not found in the local library"}}})));
}

} // namespace
