/*
 * Checks the media library's formatters, the import dialog's state, the library screen's state and
 * two QML views through the texts and flags they give out. Most state tests build a fake local
 * service whose handler answers by method name, run a task or call an action on a page or dialog,
 * and then read its accessors. Actions that finish later are awaited by turning the event loop, so
 * their results need a wait before they are checked. What a handler shares with its test is
 * captured by reference and must be declared before the fake. The cloud flow tests add a fake
 * server, a signed-in user and real files on disk, and the view tests load QML and measure items.
 */
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <atomic>
#include <mutex>
#include "shell/pages/library/import_media_dialog_state.h"
#include "shell/pages/library/media_formats.h"
#include "shell/pages/library/media_library_screen_state.h"
#include "base/config/env_config.h"
#include "cloud_auth_admin.h"
#include "fake_local_service.h"
#include "fake_server.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/storage/cloud_storage.h"
#include <QCryptographicHash>
#include "platform/net/http.h"
#include <QFile>
#include "pointer_input.h"
#include "qml_harness.h"
#include "run_task.h"
#include "temp_home.h"
#include <QQuickItem>
#include <QQuickWindow>

using namespace qh;
using qh::test::runTask;

namespace {

// Turns the event loop until the condition holds or ten seconds have passed, so queued signals and
// replies can arrive on this thread. The condition is called many times and should only look at
// state. A timeout gives false and fails nothing by itself, so a caller that ignores the result
// relies on its later expectations.
bool waitUntil(const std::function<bool()> &done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more after the loop, so a condition that became true during the last round of
    // events still counts.
    return done();
}

// Wraps a result in the envelope of a successful answer. The failing form, with ok false and an
// error holding a code and a message, is built by hand in MediaLibraryCloudFlow::start.
Json ok(Json result) { return Json{{"ok", true}, {"result", std::move(result)}}; }

// Ids run on from the first number, so ranges that overlap give repeated ids: assets(78, 80) holds
// a78 to a157. A count of 0 gives an empty array and not null, because the value starts out as an
// array.
Json assets(int from, int count) {
    Json items = Json::array();
    for (int i = from; i < from + count; ++i)
        items.push_back(Json{{"id", "a" + std::to_string(i)}, {"kind", "audio"}, {"name", "clip " + std::to_string(i)}, {"bytes", 1536}});
    return items;
}

} // namespace

TEST(MediaFormats, WriteSizesDurationsAndCounts) {
    // The values sit around the changes of format: bytes stay whole up to 1023, 1536 / 1024 gives
    // one decimal, and 10240 / 1024 drops it. TB is the last unit, so 2048 TB does not step up
    // again. The LL is needed because shifting a 32-bit int by 40 is undefined.
    const std::pair<qint64, const char *> bytes[] = {{0, "0 B"}, {1023, "1023 B"}, {1536, "1.5 KB"}, {10240, "10 KB"},
                                                     {5LL << 40, "5.0 TB"}, {2048LL << 40, "2048 TB"}};
    for (const auto &[n, want] : bytes) EXPECT_EQ(MediaFormats::fmtBytes(n), want) << n;
    // Minutes are not split into hours: 3725 s is 62 × 60 + 5, hence 62:05. Rounding has to come
    // before the split into minutes and seconds, or 119.6 would read 1:60 instead of 2:00.
    const std::pair<double, const char *> durations[] = {{0.25, "250 ms"}, {5.5, "5.5s"}, {42, "42s"},
                                                         {65, "1:05"},     {3725, "62:05"}, {119.6, "2:00"}};
    for (const auto &[s, want] : durations) EXPECT_EQ(MediaFormats::fmtDuration(s), want) << s;
    EXPECT_EQ(MediaFormats::fmtCount(999), "999");
    EXPECT_EQ(MediaFormats::fmtCount(1234567), "1,234,567");
    // The dialog has its own fmtCount, and here a negative count comes back without a separator
    // while 1000 gets one.
    EXPECT_EQ(ImportMediaDialogState::fmtCount(-1234), "-1234");
    EXPECT_EQ(ImportMediaDialogState::fmtCount(1000), "1,000");
}

// A missing, zero or negative total all give the plain form. A total that is too small is shown as
// it stands: 7 of 5 is neither clamped nor hidden.
TEST(ImportMediaDialogState, TheImportLineCountsAgainstATotalOnlyWhenThereIsOne) {
    const struct {
        qint64 processed;
        std::optional<qint64> total;
        const char *line;
    } cases[] = {
        {3, std::nullopt, "3 processed"},
        {3, 0, "3 processed"},
        {0, -1, "0 processed"},
        {1200, 5000, "1,200 of 5,000"},
        {7, 5, "7 of 5"},
    };
    // The -99 only marks a missing total in the failure message, since 0 and -1 are cases of their
    // own.
    for (const auto &c : cases)
        EXPECT_EQ(ImportMediaDialogState::importLineFor(c.processed, c.total), c.line)
            << c.processed << " of " << c.total.value_or(-99);
}

TEST(MediaLibraryScreenState, PagesOfEightyWithoutRepeatsUntilTheTotal) {
    // Counts the searches that reach the service, so the end of the test can tell a call that
    // asked nothing from one that asked and got nothing. It is atomic because the handler may run
    // on another thread than the test.
    std::atomic<int> searches{0};
    test::FakeLocalService fake([&](const QString &method, const Json &params) -> Json {
        if (method == "library.stats") return ok(Json{{"total", 170}, {"bytes", 1}});
        if (method != "media.search") return ok(Json::object());
        ++searches;
        // The first request may leave the offset out, which reads as 0.
        const int offset = params.value("offset", 0);
        // The second page repeats two assets of the first.
        const int from = offset == 0 ? 0 : offset - 2;
        // Offset 0 gives a0 to a79 and offset 80 gives a78 to a157. The empty page needs an offset
        // of at least 160, so paging has to advance by the 80 rows answered each time. Advancing
        // by the 158 rows kept would fetch a full page again.
        return ok(Json{{"items", assets(from, offset >= 160 ? 0 : 80)}, {"total", 170}});
    });
    MediaLibraryScreenState page;
    runTask(page.runSearch());
    EXPECT_EQ(page.items().size(), 80u);
    EXPECT_FALSE(page.exhausted());
    EXPECT_EQ(page.footerText(), "Showing 80 of 170");
    runTask(page.loadMoreTask());
    // 80 + 80 - 2 = 158. The repeats are a78 and a79, which the first page already held.
    EXPECT_EQ(page.items().size(), 158u);  // the repeats are left out
    runTask(page.loadMoreTask());
    EXPECT_TRUE(page.exhausted());  // an empty page ends paging
    // The number is the service's total and not the length of the list, which still holds 158
    // items.
    EXPECT_EQ(page.footerText(), "All 170 shown");
    // Once the list is exhausted, another call must send nothing: the count stays at 3, one first
    // search and two further pages.
    runTask(page.loadMoreTask());
    EXPECT_EQ(searches.load(), 3);
    EXPECT_EQ(page.metaLine(page.items()[0]), "audio · 1.5 KB");
}

// The total is a string where a number belongs, while the items are well formed, so one wrong type
// is enough to reject the answer. The person sees a fixed sentence and no parser message, and
// loading has to end on this path too or the page would seem busy for good.
TEST(MediaLibraryScreenState, AnUnreadableAnswerShowsAFixedTextAndEndsLoading) {
    test::FakeLocalService fake([](const QString &method, const Json &) -> Json {
        return ok(Json{{"items", Json::array()}, {"total", "12"}});
    });
    MediaLibraryScreenState page;
    runTask(page.runSearch());
    EXPECT_FALSE(page.loading());
    EXPECT_EQ(page.error(), "The local service sent an answer this app could not read.");
}

TEST(MediaLibraryScreenState, ATagIsSentTrimmedAndLowerCasedAndTheServiceListIsKept) {
    // Guards the captured parameters, which the handler writes on the service's side while the
    // test reads them at the end.
    std::mutex m;
    Json sent;
    test::FakeLocalService fake([&](const QString &method, const Json &params) -> Json {
        if (method == "media.search") return ok(Json{{"items", assets(0, 1)}, {"total", 1}});
        if (method == "library.updateAsset") {
            std::lock_guard lock(m);
            sent = params;
            // The answer holds a tag that was never sent, so the test can tell a list taken from
            // the service from one put together on the page.
            return ok(Json{{"tags", Json::array({"golden hour", "from-service"})}});
        }
        return ok(Json::object());
    });
    MediaLibraryScreenState page;
    runTask(page.runSearch());
    page.select("a0");
    page.addTag("  Golden Hour ");
    // Waiting for savingTags to clear is not enough, as it is also false before a save begins. The
    // second tag can only come from the answer, so a size of 2 shows that the answer was taken in.
    ASSERT_TRUE(waitUntil([&] { return !page.savingTags() && page.selected() && page.selected()->tags.size() == 2; }));
    std::lock_guard lock(m);
    // Comparing the whole text also shows that nothing but the id and the new tag is sent, and
    // that the full tag list is left out.
    EXPECT_EQ(dumpJson(sent), R"({"id":"a0","addTags":["golden hour"]})");
    // The row in the list has to change along with the selected asset, or the two would show
    // different tags.
    EXPECT_EQ(page.items()[0].tags, QStringList({"golden hour", "from-service"}));
}

TEST(MediaLibraryScreenState, EmptyStatesSayWhatWasSearched) {
    test::FakeLocalService fake([](const QString &, const Json &) { return ok(Json{{"items", Json::array()}, {"total", 0}}); });
    MediaLibraryScreenState page;
    runTask(page.runSearch());
    EXPECT_EQ(page.emptyTitle(), "Nothing here yet");
    // No search is awaited after this, so the texts below follow the query as soon as it is set.
    // The quoted word has lost its outer spaces.
    page.setQuery(" rain ");
    EXPECT_EQ(page.emptyTitle(), "Nothing matched \"rain\"");
    EXPECT_EQ(page.emptyMessage(),
              "Only names and tags were searched for this. Indexing your media lets you search by describing it.");
    EXPECT_EQ(page.pillText(), "by name only");
}

// One file is one file, in the scan's summary, the footer and the reason nothing was found.
TEST(ImportMediaDialogState, OneFileIsCountedInTheSingular) {
    // Captured by reference, so changing it between the two scans changes what the same job
    // reports. With 1 the result has a row of 1024 bytes; with 0 the kinds are empty and only the
    // one unsupported file is left to explain the outcome.
    int usable = 1;
    test::FakeLocalService fake([&](const QString &method, const Json &) -> Json {
        if (method == "library.types")
            return ok(Json{{"types", Json::array({Json{{"group", "images"}, {"label", "Images"}, {"kinds", {"visual-image"}}}})}});
        if (method == "library.scan") return ok(Json{{"id", "s1"}});
        // The job is done the first time it is asked about, so no running state is covered here.
        // The scan's result sits inside progress and not at the top of the answer.
        if (method == "jobs.get") {
            Json kinds = Json::array();
            if (usable) kinds.push_back(Json{{"kind", "visual-image"}, {"count", 1}, {"bytes", 1024}});
            return ok(Json{{"state", "done"},
                           {"progress", {{"done", 1}, {"result", {{"source", "/p"}, {"files", usable}, {"bytes", usable * 1024},
                                                                  {"kinds", kinds}, {"skipped", {{"unsupported", 1}}}}}}}});
        }
        return ok(Json::object());
    });
    ImportMediaDialogState dialog;
    runTask(dialog.loadTask());
    runTask(dialog.scanTask("/p"));
    EXPECT_TRUE(dialog.choose().value("summary").toString().startsWith("1 usable file · ")) << dialog.choose().value("summary").toString().toStdString();
    EXPECT_EQ(dialog.footerCaption(), "1 file · 1.0 KB");

    usable = 0;
    // The same dialog scans again, so this also shows that a new result replaces the earlier one.
    runTask(dialog.scanTask("/p"));
    EXPECT_EQ(dialog.choose().value("emptyReason").toString(), "1 file was of a type we do not import.");
}

TEST(ImportMediaDialogState, FollowsAScanAndPrunesGroupsItDidNotFind) {
    test::FakeLocalService fake([](const QString &method, const Json &params) -> Json {
        // Two sources of different kinds are offered, and only the one of kind "home" may be
        // listed.
        if (method == "library.sources") return ok(Json{{"sources", Json::array({Json{{"path", "/p"}, {"label", "Pictures"}, {"kind", "home"}},
                                                                                  Json{{"path", "/x"}, {"label", "X"}, {"kind", "cloud"}}})}});
        if (method == "library.types")
            return ok(Json{{"types", Json::array({Json{{"group", "audio"}, {"label", "Sound"}, {"kinds", {"audio"}}},
                                                  Json{{"group", "images"}, {"label", "Images"}, {"kinds", {"visual-image"}}},
                                                  Json{{"group", "3d"}, {"label", "3D"}, {"status", "soon"}, {"kinds", {"3d"}}}})}});
        if (method == "library.scan") return ok(Json{{"id", "s1"}});
        if (method == "jobs.get")
            return ok(Json{{"state", "done"},
                           {"progress", {{"done", 4}, {"result", {{"source", "/p"}, {"files", 4}, {"bytes", 2048},
                                                                  {"kinds", Json::array({Json{{"kind", "visual-image"}, {"count", 4}, {"bytes", 2048}}})},
                                                                  {"skipped", {{"unsupported", 8}}}}}}}});
        return ok(Json::object());
    });
    ImportMediaDialogState dialog;
    // Loading preselects the groups that can be imported. The 3d group has the status "soon" and
    // so is not among them.
    runTask(dialog.loadTask());
    EXPECT_EQ(dialog.homeSources().size(), 1);  // other kinds never appear
    EXPECT_EQ(dialog.selectedGroups(), QStringList({"audio", "images"}));
    runTask(dialog.scanTask("/p"));
    EXPECT_EQ(dialog.step(), "choose");
    // The scan counted only visual-image, a kind of the images group. Audio had no files, so it
    // leaves the selection and is named under notFound by its label, Sound.
    EXPECT_EQ(dialog.selectedGroups(), QStringList({"images"}));
    EXPECT_EQ(dialog.footerCaption(), "4 files · 2.0 KB");
    EXPECT_EQ(dialog.choose().value("notFound").toString(), "Not found in this folder: Sound");
    EXPECT_TRUE(dialog.choose().value("offer3d").toBool());
    // With images switched off no group is left, so there is nothing to import. Including 3D is
    // enough by itself to allow it again, though no group is selected.
    dialog.toggleGroup("images");
    EXPECT_FALSE(dialog.canImport());
    dialog.setInclude3d(true);
    EXPECT_TRUE(dialog.canImport());
}

// The labels depend on three values together: "sharing" reads "Sharing..." while the asset is not
// yet shared and "Removing..." while it is. The first button can be pressed only when nothing is
// running and no copy is in the cloud.
TEST(MediaLibraryCloud, ButtonsFollowBusyInCloudAndShared) {
    struct Case {
        const char *busy;
        bool inCloud, shared;
        const char *first;
        bool firstEnabled;
        const char *second;  // "" when there is none
    };
    const Case cases[] = {
        {"", false, false, "Add to cloud", true, ""},
        {"uploading", false, false, "Uploading...", false, ""},
        {"", true, false, "In your cloud", false, "Share with creators"},
        {"sharing", true, false, "In your cloud", false, "Sharing..."},
        {"sharing", true, true, "In your cloud", false, "Removing..."},
        {"", true, true, "In your cloud", false, "Stop sharing"},
    };
    for (const Case &c : cases) {
        const QVariantMap m = MediaLibraryScreenState::cloudButtons(c.busy, c.inCloud, c.shared);
        EXPECT_EQ(m.value("firstLabel").toString(), c.first);
        EXPECT_EQ(m.value("firstEnabled").toBool(), c.firstEnabled) << c.first;
        // A key missing from the map reads as an empty string, so this accepts both a missing
        // second label and an empty one.
        EXPECT_EQ(m.value("secondLabel").toString(), c.second);
    }
}

TEST(MediaLibraryPreview, TheFactsLineNamesWhatIsKnown) {
    LocalAsset clip;
    clip.kind = "video";
    clip.width = 1920;
    clip.height = 1080;
    clip.durationSec = 75;
    clip.bytes = 5 * 1024 * 1024;
    // The expected text uses the formatters themselves, so this test fixes only the order of the
    // parts and what joins them. How sizes and durations look is settled by the MediaFormats test.
    EXPECT_EQ(MediaLibraryScreenState::previewFacts(clip),
              "video  ·  1920×1080  ·  " + MediaFormats::fmtDuration(75) + "  ·  " + MediaFormats::fmtBytes(5 * 1024 * 1024));
    LocalAsset sound;
    sound.kind = "audio";
    sound.width = 640;  // a width without a height says nothing
    sound.bytes = 2048;
    EXPECT_EQ(MediaLibraryScreenState::previewFacts(sound), "audio  ·  " + MediaFormats::fmtBytes(2048));
}

TEST(MediaLibraryDetail, AnAudioFilesOwnTagsLeadItsFacts) {
    // Flattens each row to label=value, so that order and content can be compared in one go.
    const auto labels = [](const LocalAsset &a) {
        QStringList out;
        for (const QVariant &row : MediaLibraryScreenState::facts(a)) out << row.toMap().value("label").toString() + "=" + row.toMap().value("value").toString();
        return out;
    };
    LocalAsset song = LocalAsset::fromJson(Json::parse(R"({"id":"a","kind":"audio","bytes":2048,
        "audio":{"title":"Blue Harbour","artist":"Mira Okafor","album":"Night Ferries"}})"));
    // Only the first four rows are compared, so further facts may follow the size without breaking
    // this test.
    EXPECT_EQ(labels(song).mid(0, 4), (QStringList{"Title=Blue Harbour", "Artist=Mira Okafor", "Album=Night Ferries",
                                                   "Size=" + MediaFormats::fmtBytes(2048)}));
    // Only what the tags name: an artist alone, or nothing at all.
    song = LocalAsset::fromJson(Json::parse(R"({"id":"b","kind":"audio","bytes":2048,"audio":{"artist":"Mira"}})"));
    EXPECT_EQ(labels(song).first(), "Artist=Mira");
    EXPECT_EQ(labels(song).at(1), "Size=" + MediaFormats::fmtBytes(2048));
    // Without an audio object no empty title, artist or album row may appear, and the size moves
    // up to the first place.
    song = LocalAsset::fromJson(Json::parse(R"({"id":"c","kind":"audio","bytes":2048})"));
    EXPECT_EQ(labels(song).first(), "Size=" + MediaFormats::fmtBytes(2048));
}

// The cases cover a leading exception name with or without a code in brackets, a statusMessage
// picked out of JSON, a stray "message::" with its closing brace, and spaces at the ends. Text
// that matches none of these comes back unchanged.
TEST(MediaLibraryCloud, HumanErrorKeepsTheMessageAndDropsTheExceptionPrefix) {
    const std::pair<const char *, const char *> cases[] = {
        {"Exception: quota exceeded ", "quota exceeded"},
        {R"(LocalServiceException(internal): {"statusMessage": "This looks personal"})", "This looks personal"},
        {"message:: plain words}", "plain words"},
        {"nothing to pick", "nothing to pick"},
        {"LocalServiceException(internal): The local service did not respond in time.", "The local service did not respond in time."},
        {"LocalServiceException(unavailable):  Not running", "Not running"},
        // Only a leading exception name goes: one inside the sentence is the person's to read.
        {"Upload failed: SocketException: refused", "Upload failed: SocketException: refused"},
    };
    for (const auto &[in, want] : cases) EXPECT_EQ(MediaLibraryScreenState::humanError(in), want) << in;
}

TEST(MediaLibraryCloud, NothingIsAskedOfTheServiceWithoutASignedInPerson) {
    std::atomic<int> calls{0};
    test::FakeLocalService fake([&](const QString &method, const Json &) -> Json {
        // Everything but the search is counted, so a lookup made by selecting the asset would show
        // up here as well as one made by the button.
        if (method != "media.search") ++calls;
        return ok(Json{{"items", assets(0, 1)}, {"total", 1}});
    });
    MediaLibraryScreenState page;
    runTask(page.runSearch());
    page.select("a0");
    QString said;
    QObject::connect(&page, &MediaLibraryScreenState::say, [&](const QString &t, int, bool) { said = t; });
    page.addToCloud();
    // The refusal arrives as a signal, so the count is read only once the text has been said. Read
    // earlier, it could be 0 merely because nothing had happened yet.
    ASSERT_TRUE(waitUntil([&] { return !said.isEmpty(); }));
    EXPECT_EQ(said, "Sign in to use your cloud library.");
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(page.cloud().value("firstLabel").toString(), "Add to cloud");
}

// The pane's cloud steps against the embedded cloud project: the service only says where each
// asset's file is, the ledger is the fake server.
class MediaLibraryCloudFlow : public ::testing::Test {
protected:
    // Members are built in the order they are declared, and the next three lines need it: the
    // override takes the server's address, the project is initialised while the override is in
    // force, and the admin needs the project. Moving one of them changes what the project connects
    // to.
    test::FakeServer server;
    EnvConfig::ScopedOverride origin{server.baseUrl().toString(), server.baseUrl().toString()};
    platform::cloud::CloudProject &project = platform::cloud::CloudProject::initializeApp();
    test::CloudAuthAdmin authAdmin{project};
    // Every reservation asked for is counted, refused ones included. The handler adds one first
    // and then compares with the limit: at 100 the first request is 1 and passes, at 0 it is 1 > 0
    // and gets a 402.
    std::atomic<int> reserves{0};
    std::atomic<int> allowedReserves{100};
    QString dir = test::TempHome::current()->path() + "/cloud-flow";
    // Asset id to file path; filled before the fake service starts, read on its thread.
    std::map<std::string, std::string> files;
    // Declared last and so destroyed first, which matters because its handler reads the files map
    // through the captured this.
    std::unique_ptr<test::FakeLocalService> service;

    MediaLibraryCloudFlow() {
        // The path is the same for each test of this fixture, so files left by an earlier one in
        // the same home are removed first.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        server.on("POST", "/api/v2/storage/reserve").handle([this](const test::RecordedRequest &) {
            return ++reserves > allowedReserves ? test::FakeReply::json(402, R"({"allowed":false})")
                                                : test::FakeReply::json(200, R"({"allowed":true,"reservation_id":"r"})");
        });
        server.on("POST", "/api/v2/storage/attest").reply(200, "{}");
        server.on("POST", "/api/v2/storage/release").reply(200, "{}");
        // The user has to exist before the sign-in. Its id is the "ann" in the record and storage
        // paths used below.
        authAdmin.createUser("ann");
        runTask(project.auth().signInWithCustomToken(authAdmin.mintCustomToken("ann")));
    }
    // The body of a destructor runs before the members are destroyed, so the fake server and the
    // address override are still there while the project shuts down.
    ~MediaLibraryCloudFlow() override { platform::cloud::CloudProject::shutdown(); }

    // Call this before start(), since the handler reads the map without a lock. A failed
    // ASSERT_TRUE returns from this helper only and the test goes on. The bytes are on disk once f
    // is destroyed at the end of the call.
    void file(const std::string &id, const QByteArray &bytes) {
        const QString path = dir + "/" + QString::fromStdString(id) + ".mp3";
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        files[id] = path.toStdString();
    }
    // Only media.resolve gets an answer of its own; every other method receives the list of files.
    void start() {
        service = std::make_unique<test::FakeLocalService>([this](const QString &method, const Json &params) -> Json {
            if (method == "media.resolve") {
                const auto found = files.find(params.value("id", std::string()));
                // An id that was never registered gets a failed envelope. This differs from a
                // registered file that has been deleted, which still resolves to its path.
                if (found == files.end()) return Json{{"ok", false}, {"error", {{"code", "NOT_FOUND"}, {"message", "no such asset"}}}};
                return ok(Json{{"kind", "audio"}, {"name", found->first + " song"}, {"path", found->second}});
            }
            Json items = Json::array();
            // The size is a fixed 4 for each asset. It matches "boom" and "tune" but not the other
            // contents, so expect a real size here only for those two.
            for (const auto &[id, path] : files) items.push_back(Json{{"id", id}, {"kind", "audio"}, {"name", id}, {"bytes", 4}});
            return ok(Json{{"items", items}, {"total", items.size()}});
        });
    }
    // Records and stored objects are named after the SHA-256 of the content and not after the
    // asset id. That is why two assets with the same bytes share one record.
    static QString digest(const QByteArray &bytes) {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }
    // Reads the record straight from the database, past any state a page holds. It may not exist,
    // so check exists() before taking fields from it.
    platform::cloud::DocumentSnapshot record(const QByteArray &bytes) {
        return runTask(project.db().doc("users/ann/generated_media/" + digest(bytes)).get());
    }

    // Runs one cloud action on the asset of a page and gives what it said (error-marked with "!").
    static QString act(MediaLibraryScreenState &page, const std::function<void()> &action, std::optional<bool> confirm = {}) {
        QString said;
        const auto c = QObject::connect(&page, &MediaLibraryScreenState::say,
                                        [&](const QString &t, int, bool error) { said = (error ? "!" : "") + t; });
        action();
        // An action ends either with a message or with a question, and this stops at the first of
        // them. One that does neither costs the full ten seconds.
        waitUntil([&] { return !said.isEmpty() || !page.confirmation().isEmpty(); });
        // With no answer given, an open question is left alone and the text returned may be empty.
        if (!page.confirmation().isEmpty() && confirm) {
            page.answerConfirmation(*confirm);
            // Declining says nothing, so waiting for a message alone would run into the timeout.
            // The label leaving "Uploading..." ends the wait in that case.
            waitUntil([&] { return !said.isEmpty() || page.cloud().value("firstLabel") != "Uploading..."; });
        }
        // The message can come before the buttons settle. Waiting for both to be idle lets the
        // caller check the labels right away.
        waitUntil([&] { return !page.cloud().value("firstBusy").toBool() && !page.cloud().value("secondBusy").toBool(); });
        // The lambda holds a reference to the local text, so it must be cut off before this
        // returns; the page lives on and can speak again.
        QObject::disconnect(c);
        return said;
    }
    QString first(MediaLibraryScreenState &page) { return page.cloud().value("firstLabel").toString(); }
    QString second(MediaLibraryScreenState &page) { return page.cloud().value("secondLabel").toString(); }
};

TEST_F(MediaLibraryCloudFlow, AddsACopyOnceAndTheSameContentIsAlreadyThere) {
    file("a0", "boom");
    file("a1", "boom");  // the same content under another asset
    start();
    MediaLibraryScreenState page;
    runTask(page.runSearch());
    page.select("a0");
    EXPECT_EQ(first(page), "Add to cloud");
    QString asked;
    // The question is answered inside the action, because its wording and the label during the
    // upload can only be read while it is open. The helper gets no answer of its own and just
    // waits for the final message.
    EXPECT_EQ(act(page, [&] {
        page.addToCloud();
        waitUntil([&] { return !page.confirmation().isEmpty(); });
        asked = page.confirmation().value("message").toString();
        EXPECT_EQ(first(page), "Uploading...");
        page.answerConfirmation(true);
    }), "Added to your cloud library.");
    EXPECT_EQ(asked, "This uploads 4 B and counts towards your storage. Your local file is not changed.");
    EXPECT_EQ(first(page), "In your cloud");
    EXPECT_EQ(second(page), "Share with creators");
    // One upload makes one reservation. This is the figure the second page is measured against at
    // the end.
    EXPECT_EQ(reserves.load(), 1);

    const auto doc = record("boom");
    ASSERT_TRUE(doc.exists());
    EXPECT_EQ(doc.get("source_device_asset_id")->toString(), "a0");
    EXPECT_EQ(doc.get("workflow_type")->toString(), "library_promote");
    EXPECT_EQ(doc.get("type")->toString(), "audio");
    // The object is named by the content hash plus the extension of the local file.
    const QString object = "users/ann/library/" + digest("boom") + ".mp3";
    // The address in the record has to be the one the storage gives out, and fetching it must
    // return the uploaded bytes, so the whole path is checked and not only the record.
    const QString url = runTask(project.storage().ref(object).getDownloadURL());
    EXPECT_EQ(doc.get("url")->toString(), url);
    EXPECT_EQ(runTask(platform::net::get(QUrl(url), std::chrono::seconds(10))).body, QByteArray("boom"));

    // A new page knows nothing until its plan step reads the record: nothing is asked or uploaded.
    MediaLibraryScreenState later;
    runTask(later.runSearch());
    later.select("a1");
    EXPECT_EQ(first(later), "Add to cloud");
    // The asset a1 holds the same bytes as a0, so its hash leads to the record that a0 created,
    // even though that record names a0 as its source.
    EXPECT_EQ(act(later, [&] { later.addToCloud(); }), "Already in your cloud library.");
    EXPECT_TRUE(later.confirmation().isEmpty());
    EXPECT_EQ(first(later), "In your cloud");
    EXPECT_EQ(reserves.load(), 1);
}

TEST_F(MediaLibraryCloudFlow, SharingSetsTheRecordAndStoppingUndoesIt) {
    file("a0", "tune");
    start();
    MediaLibraryScreenState page;
    runTask(page.runSearch());
    page.select("a0");
    // The returned text is not needed here, as the label checked next shows whether the copy was
    // made.
    act(page, [&] { page.addToCloud(); }, true);
    ASSERT_EQ(first(page), "In your cloud");

    EXPECT_EQ(act(page, [&] { page.shareOrUnshare(); }), "Shared. Findable by name and tags, but not by description yet.");
    EXPECT_TRUE(record("tune").get("shared")->toBool());
    EXPECT_EQ(second(page), "Stop sharing");
    EXPECT_EQ(page.cloud().value("caption").toString(), "Other creators can find and use this. Credited to you.");

    // Another page reads the share back from the record with the plan.
    MediaLibraryScreenState later;
    runTask(later.runSearch());
    later.select("a0");
    // Used only for its plan step: the copy is already there, so nothing is uploaded, but reading
    // the record tells this page that the asset is shared.
    act(later, [&] { later.addToCloud(); });
    EXPECT_EQ(second(later), "Stop sharing");

    EXPECT_EQ(act(later, [&] { later.shareOrUnshare(); }), "No longer shared. Your file and its history are untouched.");
    EXPECT_FALSE(record("tune").get("shared")->toBool());
    // Stopping keeps the shared field with the value false, but removes shared_at altogether.
    EXPECT_FALSE(record("tune").get("shared_at").has_value());
    EXPECT_EQ(second(later), "Share with creators");
}

TEST_F(MediaLibraryCloudFlow, FailuresAreShownAndLeaveAddToCloud) {
    file("a0", "one");
    file("a1", "two");
    file("gone", "three");
    start();
    // The file goes while its map entry stays, so the service still resolves the path and the
    // failure comes from the missing file itself.
    QFile::remove(QString::fromStdString(files["gone"]));
    MediaLibraryScreenState page;
    runTask(page.runSearch());

    page.select("a0");
    // Declining is not an error, so no message is expected. The reservation count of 0 shows that
    // storage is reserved only after the person agrees.
    EXPECT_EQ(act(page, [&] { page.addToCloud(); }, false), "");  // declined: nothing uploaded
    EXPECT_EQ(first(page), "Add to cloud");
    EXPECT_EQ(reserves.load(), 0);
    EXPECT_FALSE(record("one").exists());

    // No reservation has been made yet, so the next one is number 1, above the limit of 0, and is
    // refused.
    allowedReserves = 0;
    EXPECT_EQ(act(page, [&] { page.addToCloud(); }, true),
              "!Upload failed: Your storage is full. Upgrade or free some space to keep uploading.");
    EXPECT_EQ(first(page), "Add to cloud");
    // A refused upload must leave no record, or the same content would later count as already in
    // the cloud.
    EXPECT_FALSE(record("one").exists());

    page.select("gone");
    EXPECT_EQ(act(page, [&] { page.addToCloud(); }), "!the file has moved or been deleted");
    EXPECT_EQ(first(page), "Add to cloud");

    // Only a copy in the cloud library can be shared.
    page.select("a1");
    EXPECT_EQ(act(page, [&] { page.shareOrUnshare(); }), "!Add it to your cloud library first.");
    EXPECT_FALSE(record("two").exists());
}

namespace {

TEST(MediaLibraryPreview, ClockSliderAndZoomLimits) {
    struct C {
        qint64 pos, dur;
        const char *clock;
        qint64 max, value;
    };
    // Times are in milliseconds. With a duration of 0 or less the position is ignored, and the
    // slider gets a maximum of 1 so that its range is not empty. A position past the end is held
    // there: 9000 of 5000 reads 0:05 / 0:05.
    for (const C &c : std::vector<C>{{7000, 205000, "0:07 / 3:25", 205000, 7000},
                                     {0, 0, "0:00 / 0:00", 1, 0},
                                     {3000, -1, "0:00 / 0:00", 1, 0},
                                     {4500000, 4500000, "75:00 / 75:00", 4500000, 4500000},
                                     {9000, 5000, "0:05 / 0:05", 5000, 5000}}) {
        EXPECT_EQ(qh::MediaLibraryScreenState::previewClock(c.pos, c.dur), c.clock);
        EXPECT_EQ(qh::MediaLibraryScreenState::previewSliderMax(c.dur), c.max);
        EXPECT_EQ(qh::MediaLibraryScreenState::previewSliderValue(c.pos, c.dur), c.value);
    }
    EXPECT_DOUBLE_EQ(qh::MediaLibraryScreenState::previewZoomAfter(1.0, -120), 1.0) << "never below 1×";
    EXPECT_DOUBLE_EQ(qh::MediaLibraryScreenState::previewZoomAfter(1.0, 120), 1.25);
    // Three times the step that takes 1.0 to 1.25 would carry 7.5 past the limit, so it stops at
    // 8.
    EXPECT_DOUBLE_EQ(qh::MediaLibraryScreenState::previewZoomAfter(7.5, 360), 8.0) << "never above 8×";
}

} // namespace

TEST(MediaLibraryPreview, AClipThatDoesNotStartFallsBackToItsProxyThenSaysSo) {
    struct Case {
        Json resolved;
        const char *stage;    // after opening
        const char *urlEnd;   // the address given to the player
        const char *message;  // after the player fails (twice when the first try was the file)
    };
    // The first case can play the file itself and has a proxy in reserve, so it takes two failures
    // to reach the error. The second starts on the proxy and ends after one. The third has a file
    // address but may not play it directly and has no proxy, so it fails on opening.
    const Case cases[] = {
        {{{"preview", "video"}, {"directPlayable", true}, {"fileUrl", "/media/file?id=v"}, {"proxyUrl", "/media/proxy?id=v"},
          {"proxyReady", true}},
         "video", "/media/file?id=v", "This video could not be played."},
        {{{"preview", "video"}, {"directPlayable", false}, {"proxyUrl", "/media/proxy?id=v"}, {"proxyReady", true}},
         "video", "/media/proxy?id=v", "This video could not be played."},
        {{{"preview", "video"}, {"directPlayable", false}, {"fileUrl", "/media/file?id=v"}}, "error", "", "This file has no playable form."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.resolved.dump());
        // The cases are constant, so the fields they share are added to a copy. The handler refers
        // to that copy, which is why it is declared before the fake.
        Json resolved = c.resolved;
        resolved["kind"] = "video";
        resolved["name"] = "clip.mov";
        test::FakeLocalService fake([&](const QString &method, const Json &) -> Json {
            if (method == "media.resolve") return ok(resolved);
            return ok(Json{{"items", Json::array()}, {"total", 0}});
        });
        MediaLibraryScreenState page;
        page.openPreview("v");
        ASSERT_TRUE(waitUntil([&] { return page.previewState().value("stage") != "loading"; }));
        EXPECT_EQ(page.previewState().value("stage").toString(), c.stage);
        EXPECT_TRUE(page.previewState().value("url").toString().contains(c.urlEnd));
        if (page.previewState().value("stage") == "video") {
            // Read before the failure is reported, since reporting it changes the state this comes
            // from.
            const bool direct = page.previewState().value("direct").toBool();
            page.previewVideoFailed();
            if (direct) {
                ASSERT_TRUE(waitUntil([&] { return page.previewState().value("url").toString().contains("/media/proxy"); }));
                EXPECT_EQ(page.previewState().value("stage"), "video") << "the file did not start: the ready proxy plays";
                page.previewVideoFailed();
            }
        }
        // Not waited for: once no other source is left, the failure shows at once.
        EXPECT_EQ(page.previewState().value("stage"), "error");
        EXPECT_EQ(page.previewState().value("message").toString(), c.message);
    }
}

TEST(MediaLibraryScreenState, TheHeaderCountsOneAssetInTheSingular) {
    for (const auto &[total, text] : {std::pair{1, "1 asset"}, std::pair{2, "2 assets"}}) {
        // The capture gives the lambda a variable of its own, because C++17 does not let a
        // structured binding be captured by name.
        test::FakeLocalService fake([total = total](const QString &method, const Json &) -> Json {
            if (method == "library.stats") return ok(Json{{"total", total}, {"bytes", 1}});
            return ok(Json::object());
        });
        MediaLibraryScreenState page;
        runTask(page.refreshStats());
        const QVariantList parts = page.statsParts();
        ASSERT_FALSE(parts.isEmpty());
        // Only the first part is checked, as it holds the asset count; other parts may follow it.
        EXPECT_EQ(parts.front().toMap().value("text").toString(), QString::fromUtf8(text));
    }
}

// A tile found by its description marks it, and the mark says why when pointed at.
TEST(LibraryTileView, ADescriptionMatchIsMarkedAndExplained) {
    for (const bool matched : {true, false}) {
        test::QmlHarness h;
        const QVariantMap tile{{"assetId", "a1"}, {"name", "beach.jpg"}, {"meta", "image · 1.2 MB"}, {"thumbUrl", ""},
                               {"icon", "image"}, {"isAudio", false}, {"matched", matched}, {"chosen", false}, {"playing", false}};
        QObject *root = h.load("shell/pages/library/LibraryTile.qml", tile);
        ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
        auto *mark = h.find<QQuickItem>("libraryTileMatched");
        // The mark is expected in both passes: without a match it is hidden, not left out, and its
        // tooltip keeps the same text.
        ASSERT_TRUE(mark);
        EXPECT_EQ(mark->isVisible(), matched);
        EXPECT_EQ(mark->property("tooltip").toString(), "Matched by what it looks or sounds like");
        // QML problems that do not stop the file from loading are gathered by the harness, so they
        // have to be checked separately.
        EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
    }
}

namespace {

// The first Text under `root` that reads `text`.
QQuickItem *textItem(QQuickItem *root, const QString &text) {
    // The type check passes over items that merely have a text property, such as a button, and
    // goes on to the Text drawn inside them. The search goes depth first and also finds hidden
    // items, so visibility needs its own check. Nothing found gives null.
    if (root->property("text").toString() == text && root->inherits("QQuickText")) return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = textItem(child, text)) return found;
    return nullptr;
}

// Scene coordinates let items with different parents be compared with each other.
QRectF sceneRect(const QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// Whether the whole of `item` shows: inside the window and inside every clipping item above it
// (the pane's scrolling body), so nothing is cut.
bool wholeInView(const QQuickItem *item) {
    const QRectF box = sceneRect(item);
    // An item without width or height counts as not shown, even if it is marked visible.
    if (!item->isVisible() || box.isEmpty()) return false;
    // The topmost item has no parent and is checked even when it does not clip, because it stands
    // for the edge of the window.
    for (const QQuickItem *up = item->parentItem(); up; up = up->parentItem())
        if ((up->clip() || !up->parentItem()) && !sceneRect(up).contains(box)) return false;
    return true;
}

} // namespace

// A 1000 × 750 window leaves the page 768 × 706 beside the expanded rail and under the title
// bar. The grid gives way to the details there, and the pane has the height for its facts.
TEST(MediaLibraryScreenView, InAShortWindowTheDetailsKeepTheirRoomAndTheGridGivesWay) {
    QDir().mkpath(test::TempHome::current()->path() + "/Quarnhold/library/_index");
    test::FakeLocalService fake([](const QString &method, const Json &) -> Json {
        if (method == "library.stats") return ok(Json{{"total", 3}, {"bytes", 3 * 4096}});
        if (method != "media.search") return ok(Json::object());
        Json items = assets(1, 2);
        // The song goes in front of a1 and a2, which makes three items and agrees with the total.
        items.insert(items.begin(), Json::parse(R"({"id":"song","kind":"audio","name":"harbour.mp3","bytes":4096,
            "audio":{"title":"Blue Harbour","artist":"Mira Okafor","album":"Night Ferries"}})"));
        return ok(Json{{"items", items}, {"total", 3}});
    });
    test::QmlHarness h;
    auto *screen = qobject_cast<QQuickItem *>(h.load("shell/pages/library/MediaLibraryScreen.qml"));
    ASSERT_TRUE(screen) << h.errors().join('\n').toStdString();
    // The window and the loaded item are sized together, as the test does not rely on one
    // following the other. The two frames let the layout settle before positions are read.
    const auto sizeTo = [&](int width, int height) {
        h.window()->resize(width, height);
        screen->setSize(QSizeF(width, height));
        h.waitForFrames(2);
    };
    sizeTo(768, 706);
    ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("libraryTile_song") != nullptr; })) << h.errors().join('\n').toStdString();
    // On its name: the middle of a sound's tile plays it.
    auto *tile = h.find<QQuickItem>("libraryTile_song");
    test::click(h.window(), tile->mapToScene(QPointF(tile->width() / 2, tile->height() - 16)).toPoint());
    // The title is in the audio tags, while the file is called harbour.mp3, so its appearance
    // shows that the details have opened.
    ASSERT_TRUE(waitUntil([&] { return textItem(screen, "Blue Harbour") != nullptr; }));
    h.waitForFrames(2);
    // Pictures are saved only when the variable names a folder; the result of the test does not
    // depend on it.
    if (const QString dir = qEnvironmentVariable("QH_WALK_SHOTS"); !dir.isEmpty()) h.savePng(dir + "/library-details-768x706.png");

    auto *pane = h.find<QQuickItem>("libraryDetail");
    auto *grid = h.find<QQuickItem>("libraryGrid");
    ASSERT_TRUE(pane && grid);
    EXPECT_GE(pane->width(), 300);
    // Compares the grid's right edge with the pane's left edge, so the two have to stand side by
    // side without overlapping.
    EXPECT_LE(sceneRect(grid).right(), sceneRect(pane).left()) << "the pane lies over the tiles";
    for (const char *shown : {"Add to cloud", "harbour.mp3", "Blue Harbour", "Mira Okafor", "Night Ferries", "Remove…"}) {
        QQuickItem *item = textItem(pane, QString::fromUtf8(shown));
        ASSERT_TRUE(item) << shown;
        EXPECT_TRUE(wholeInView(item)) << shown << " is cut or hidden: " << sceneRect(item).top() << "–" << sceneRect(item).bottom();
    }

    // Shorter still, the facts scroll and the file's own actions stay in view.
    sizeTo(768, 480);
    if (const QString dir = qEnvironmentVariable("QH_WALK_SHOTS"); !dir.isEmpty()) h.savePng(dir + "/library-details-768x480.png");
    EXPECT_TRUE(wholeInView(textItem(pane, "Remove…")));
    // Climbs from one of the facts to the nearest flickable item above it, which is the scrolling
    // body that holds the facts.
    QQuickItem *body = textItem(pane, "Blue Harbour")->parentItem();
    while (body && !body->inherits("QQuickFlickable")) body = body->parentItem();
    ASSERT_TRUE(body);
    // Content taller than its view is what makes it scroll. At 706 high the title, artist and
    // album were all in full view.
    EXPECT_GT(body->property("contentHeight").toReal(), body->height()) << "the facts scroll";
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}
