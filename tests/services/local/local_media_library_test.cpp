/*
 * Tests the local media library client at three depths: its JSON readers and URL builders alone,
 * the real service program working on media made with ffmpeg, and a fake service for replies and
 * hangs the real one would not give. In the program tests, isAvailable comes first, a start call
 * gives a job id, and finalState follows that job so its result can be read from the last event.
 * Searches, URLs, tags and removal then work on what the import left. The client and service are
 * shared singletons, and the expected counts hold only if a test begins with an empty library.
 */
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <thread>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSysInfo>
#include <QUrl>
#include <QUrlQuery>
#include "clock_support.h"
#include "core/quarnhold_paths.h"
#include "fake_local_service.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "run_task.h"
#include "services/media_tools/library_location_service.h"
#include "services/local/local_media_library.h"
#include "services/local/local_service.h"
#include "temp_home.h"

using namespace qh;
using qh::test::runTask;

namespace {

// A folder with a real picture, a sound, a clip and a file the library does not take.
QString makeMediaFolder() {
    // The layout feeds the searches later: "trip" is matched through the folder name, and
    // beach.png lies in it beside the clip so that the kind filter has something to leave out.
    const QString root = test::TempHome::current()->path() + QStringLiteral("/import");
    QDir().mkpath(root + QStringLiteral("/trip"));
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    img.save(root + QStringLiteral("/trip/beach.png"));
    // True only if ffmpeg started, ended within 30 seconds and returned 0. With -y it overwrites
    // an old file instead of stopping to ask.
    const auto ffmpeg = [](const QStringList &args) {
        QProcess p;
        p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + args);
        return p.waitForFinished(30000) && p.exitCode() == 0;
    };
    EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", root + "/rain.wav"}));
    // The frame size is checked again after the import, where the clip's width must read 160.
    EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=1:size=160x120:rate=10", root + "/trip/clip.mp4"}));
    // The scan must count this one as unsupported and leave it out of its 3 files.
    QFile notes(root + QStringLiteral("/notes.txt"));
    notes.open(QIODevice::WriteOnly);
    notes.write("not media");
    return root;
}

// Follows a job to its end; the last state.
Json finalState(const QString &jobId) {
    // The id is a parameter, not a capture: a coroutine keeps its own copy of a parameter across
    // suspensions, but not the closure it was called on.
    auto follow = [](QString id) -> QCoro::Task<Json> {
        Json last;
        auto events = LocalMediaLibrary::instance().watchIndex(id);
        // Each event overwrites the one before, so only the closing state is returned. A stream
        // without events gives a default Json.
        for (auto it = co_await events.begin(); it != events.end(); co_await ++it) last = *it;
        co_return last;
    };
    return runTask(follow(jobId), std::chrono::seconds(60));
}

// Gives status and body size as one text, such as "206 100". Callers that match "200 " with its
// space pin the whole status and leave the size open. An empty range sends no range header.
QString fetchStatus(const QString &url, const QByteArray &range = {}) {
    platform::net::Headers headers;
    if (!range.isEmpty()) headers.append({"range", range});
    const auto r = runTask(platform::net::get(QUrl(url), std::chrono::seconds(30), headers));
    return QString::number(r.status) + QLatin1Char(' ') + QString::number(r.body.size());
}

} // namespace

TEST(LocalMediaReaders, ReadsLooseValuesAndFailsOnWrongTypes) {
    // Without a slug the id serves as the name, and a missing dateIsApprox reads as true.
    const LocalAsset byId = LocalAsset::fromJson(parseJson(R"({"id":"a1","bytes":"12"})"));
    EXPECT_EQ(byId.name, "a1");
    EXPECT_EQ(byId.bytes, 0);  // a string is no number: passed over
    EXPECT_TRUE(byId.dateIsApprox);
    // Whole numbers written as 1920.0 are taken for integer fields, and a slug goes before the id
    // as the name.
    const LocalAsset bySlug = LocalAsset::fromJson(
        parseJson(R"({"id":"a2","slug":"rain-loop","dateIsApprox":false,"tech":{"width":1920.0,"height":1080,"durationSec":3}})"));
    EXPECT_EQ(bySlug.name, "rain-loop");
    EXPECT_FALSE(bySlug.dateIsApprox);
    EXPECT_EQ(bySlug.width, 1920);
    EXPECT_EQ(bySlug.height, 1080);
    EXPECT_DOUBLE_EQ(*bySlug.durationSec, 3.0);
    // Unlike an asset's bytes above, a total of the wrong type is not passed over: the reader
    // throws. The same holds for tags that are no list and a relPath that is no string.
    EXPECT_THROW(LocalSearchResult::fromJson(parseJson(R"({"items":[],"total":"12"})")), LocalMediaTypeError);
    EXPECT_THROW(LocalAsset::fromJson(parseJson(R"({"id":"x","tags":"rain"})")), LocalMediaTypeError);
    EXPECT_THROW(LocalAsset::fromJson(parseJson(R"({"id":"x","relPath":5})")), LocalMediaTypeError);
    // A fraction is cut, not rounded: 2.9 files become 2. The two audio entries fold into one.
    const ScanResult scan = ScanResult::fromJson(parseJson(
        R"({"files":2.9,"kinds":[{"kind":"audio","count":1,"bytes":5},{"kind":"audio","count":3,"bytes":9}]})"));
    EXPECT_EQ(scan.files, 2);
    ASSERT_EQ(scan.kinds.size(), 1u);
    EXPECT_EQ(scan.kinds[0].second.count, 3);  // the later entry of a kind wins
}

TEST(LocalMediaParams, KeepTheirOrderAndLeaveOutWhatIsNotGiven) {
    // Comparing the dumped text checks the order of the keys as well as their values. An empty
    // query is still sent, while empty tags and unset filters are left out.
    EXPECT_EQ(dumpJson(LocalMediaLibrary::searchParams("", "all", {}, std::nullopt, std::nullopt, "relevance", 80, 0)),
              R"({"q":"","kind":"all","sort":"relevance","limit":80,"offset":0})");
    EXPECT_EQ(dumpJson(LocalMediaLibrary::searchParams("rain", "audio", {"loop"}, QString("landscape"), QString("short"), "name", 80, 160)),
              R"({"q":"rain","kind":"audio","tags":["loop"],"orientation":"landscape","durationBand":"short","sort":"name","limit":80,"offset":160})");
    // An empty name counts as not given and is dropped, but flags that are false are written out.
    EXPECT_EQ(dumpJson(LocalMediaLibrary::importParams("/m", {}, QString(""), {}, false, false, true)),
              R"({"path":"/m","move":false,"includeSequences":false,"include3d":true,"dryRun":false})");
}

TEST(LocalMediaUrls, BuildThumbnailAndRelativeUrls) {
    struct Case {
        std::optional<QString> prefix;
        std::optional<QString> want;
    };
    // A prefix is an address and a token joined by one '|'. None at all, no '|' or two of them
    // give no URL. The token in it is already percent-encoded and goes in as it stands, while the
    // id "a b" is encoded to a%20b.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QString("http://127.0.0.1:9"), std::nullopt},
        {QString("a|b|c"), std::nullopt},
        {QString("http://127.0.0.1:9|t%2B1"), QString("http://127.0.0.1:9/media/thumb?id=a%20b&w=360&t=t%2B1")},
    };
    for (const Case &c : cases) EXPECT_EQ(LocalMediaLibrary::mediaUrl(c.prefix, "a b"), c.want);
    // Here the token comes raw, so "t+" is encoded to t%2B. It is joined with '&' when the path
    // already has a query and with '?' when it has none.
    EXPECT_EQ(LocalMediaLibrary::absolute("http://h", QString("/media/file?id=1"), "t+"), "http://h/media/file?id=1&t=t%2B");
    EXPECT_EQ(LocalMediaLibrary::absolute("http://h", QString("/media/x"), "t"), "http://h/media/x?t=t");
    EXPECT_EQ(LocalMediaLibrary::absolute("http://h", std::nullopt, "t"), std::nullopt);
}

// The real program, started by the client from beside the test executable.
TEST(LocalServiceProgram, ImportsSearchesServesAndRemovesRealMedia) {
    const QString source = makeMediaFolder();
    auto &lib = LocalMediaLibrary::instance();
    ASSERT_TRUE(runTask(lib.isAvailable(), std::chrono::seconds(30)));
    // The token file is looked for only after isAvailable has succeeded, since the running service
    // is what needs it.
    QFile token(QuarnholdPaths::localServicePrivateDir() + QStringLiteral("/token"));
    ASSERT_TRUE(token.exists());
    EXPECT_EQ(token.permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    // A scan only counts. The import after it still reports 3 new files, so the scan must have
    // added nothing.
    const Json scan = finalState(runTask(lib.startScan(source, false)));
    const ScanResult found = ScanResult::fromJson(scan["progress"]["result"]);
    EXPECT_EQ(found.files, 3);
    EXPECT_EQ(found.unsupported, 1);

    // "Holiday" and "summer" come back below: the first is searched for and expected among the
    // clip's tags, the second is taken off the clip again.
    const Json done = finalState(runTask(lib.startImport(source, {}, QString("Holiday"), {"summer"}, false, false, false)));
    EXPECT_EQ(done["state"], "done");
    EXPECT_EQ(done["progress"]["result"]["imported"], 3);
    // Imported again: the same files are known by their content.
    const Json again = finalState(runTask(lib.startImport(source, {}, std::nullopt, {}, false, false, false)));
    EXPECT_EQ(again["progress"]["result"]["skipped"], 3);

    const LibraryStats stats = runTask(lib.stats());
    EXPECT_EQ(stats.total, 3);
    // The location service must agree with the library's own stats on count and bytes.
    const LibraryLocation where = runTask(LibraryLocationService::resolve());
    EXPECT_EQ(where.source, LibrarySource::defaultPath);
    EXPECT_EQ(where.count, 3);
    EXPECT_EQ(where.bytes, stats.bytes);

    struct Search {
        const char *q;
        const char *kind;
        int total;
    };
    // "holiday" in lower case must find what was imported as "Holiday". "trip" fits the picture
    // too, but the video kind leaves only the clip. An empty query with a kind lists that kind.
    for (const Search &s : {Search{"beach", "all", 1}, Search{"holiday", "all", 3}, Search{"trip", "visual-video", 1},
                            Search{"", "audio", 1}, Search{"nothing-like-this", "all", 0}}) {
        const LocalSearchResult r = runTask(lib.search(s.q, s.kind, {}, std::nullopt, std::nullopt, "relevance", 80, 0));
        EXPECT_EQ(r.total, s.total) << s.q << " " << s.kind;
        EXPECT_FALSE(r.vectorActive);
    }
    const LocalSearchResult clips = runTask(lib.search("clip", "all", {}, std::nullopt, std::nullopt, "relevance", 80, 0));
    // Stops the test here if the clip is not found, as items[0] is read next.
    ASSERT_EQ(clips.items.size(), 1u);
    const LocalAsset clip = clips.items[0];
    EXPECT_EQ(clip.width, 160);
    EXPECT_TRUE(clip.tags.contains("holiday") || clip.tags.contains("Holiday"));

    const auto prefix = runTask(lib.mediaUrlPrefix());
    EXPECT_TRUE(fetchStatus(*LocalMediaLibrary::mediaUrl(prefix, clip.id)).startsWith("200 "));
    const auto file = runTask(lib.fileUrl(clip.id));
    // Both ends of a byte range are included, so 0-99 is 100 bytes, answered as partial content.
    EXPECT_EQ(fetchStatus(*file, "bytes=0-99"), "206 100");
    // The pattern replaces everything from the first "t=" to the end, which works as long as the
    // token is the last parameter.
    EXPECT_TRUE(fetchStatus(QString(*file).replace(QRegularExpression("t=.*$"), "t=wrong")).startsWith("401"));
    // The thumbnail, file and preview routes open the asset they name alike: a wrong token, an
    // unknown asset or a kind the route does not make is refused; a clip's preview is made.
    const QString thumb = *LocalMediaLibrary::mediaUrl(prefix, clip.id);
    const QString picture = runTask(lib.search("beach", "all", {}, std::nullopt, std::nullopt, "relevance", 80, 0)).items.at(0).id;
    const QString sound = runTask(lib.search("", "audio", {}, std::nullopt, std::nullopt, "relevance", 80, 0)).items.at(0).id;
    // Turns the good thumbnail URL into one for another route and asset, keeping its valid token,
    // so that a refusal must come from the asset or its kind. The id ends up after the token, so
    // cutting from "t=" here would take the id away too.
    const auto route = [&](const char *path, const QString &id) {
        QUrl u(thumb);
        QUrlQuery q(u);
        q.removeAllQueryItems(QStringLiteral("id"));
        q.addQueryItem(QStringLiteral("id"), id);
        u.setQuery(q);
        u.setPath(QString::fromLatin1(path));
        return u.toString();
    };
    struct Refused {
        const char *path;
        QString id;
        const char *status;
    };
    // An unknown id is tried on all three routes. Then come known assets on the wrong route: a
    // sound has no thumbnail, and a still picture has no proxy.
    for (const Refused &r : {Refused{"/media/thumb", QStringLiteral("no-such-asset"), "404 "}, Refused{"/media/file", QStringLiteral("no-such-asset"), "404 "},
                             Refused{"/media/proxy", QStringLiteral("no-such-asset"), "404 "}, Refused{"/media/thumb", sound, "404 "},
                             Refused{"/media/proxy", picture, "404 "}})
        EXPECT_TRUE(fetchStatus(route(r.path, r.id)).startsWith(QString::fromLatin1(r.status))) << r.path << " " << r.id.toStdString();
    EXPECT_TRUE(fetchStatus(QString(thumb).replace(QRegularExpression("t=.*$"), "t=wrong")).startsWith("401"));
    // The counterpart to the refusals: a URL built by the same helper is served when asset and
    // route fit.
    EXPECT_TRUE(fetchStatus(route("/media/thumb", picture)).startsWith("200 "));
    // Making the clip's preview takes real encoding time, hence the longer limit. The preview is
    // asked for only once this is true.
    EXPECT_TRUE(runTask(lib.waitForProxy(clip.id), std::chrono::seconds(120)));
    const auto preview = runTask(lib.preview(clip.id));
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isVideo());
    EXPECT_TRUE(preview->fileUrl->contains("&t="));

    // The first list is added and the second taken away; the clip had "summer" from the import.
    const Json tagged = runTask(lib.updateAsset(clip.id, {"sea"}, {"summer"}));
    EXPECT_TRUE(tagged["tags"].dump().find("sea") != std::string::npos);
    EXPECT_TRUE(tagged["tags"].dump().find("summer") == std::string::npos);

    // The path is kept and the file shown to exist before the removal, or its absence afterwards
    // would prove nothing.
    const QString path = preview->path;
    ASSERT_TRUE(QFile::exists(path));
    const Json removed = runTask(lib.remove({clip.id}, true));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(removed["note"], "Removed 1 asset from the library and deleted its file from this computer.");
    // Resolved afresh: 3 assets less the removed clip.
    EXPECT_EQ(runTask(LibraryLocationService::resolve()).count, 2);
}

// An audio file's own title, artist and album are shown and searched; a file without tags is
// known by its name alone.
TEST(LocalServiceProgram, AudioTagsAreShownAndFound) {
    const QString root = test::TempHome::current()->path() + QStringLiteral("/songs");
    QDir().mkpath(root);
    // Options for ffmpeg apply to the next file named, so the tags and the codec stand after the
    // input and before the output. The ffmpeg in use must have libmp3lame.
    const auto mp3 = [&](const QString &file, const QStringList &meta) {
        QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:duration=1"};
        for (const QString &m : meta) args << "-metadata" << m;
        QProcess p;
        p.start(QStringLiteral("ffmpeg"), args << "-c:a" << "libmp3lame" << root + "/" + file);
        return p.waitForFinished(30000) && p.exitCode() == 0;
    };
    // No word of the title, artist or album is in the file name, so a hit on one of them can only
    // come from the tags.
    ASSERT_TRUE(mp3("track01.mp3", {"title=Blue Harbour", "artist=Mira Okafor", "album=Night Ferries"}));
    ASSERT_TRUE(mp3("untagged.mp3", {}));
    auto &lib = LocalMediaLibrary::instance();
    ASSERT_TRUE(runTask(lib.isAvailable(), std::chrono::seconds(30)));
    const Json done = finalState(runTask(lib.startImport(root, {}, std::nullopt, {}, false, false, false)));
    ASSERT_EQ(done["progress"]["result"]["imported"], 2);

    const auto search = [&](const char *q) { return runTask(lib.search(q, "all", {}, std::nullopt, std::nullopt, "relevance", 80, 0)); };
    // One query each for artist, title and album, the last of two words. The shown name stays the
    // file's, not the title.
    for (const char *q : {"okafor", "harbour", "night ferries"}) {
        const LocalSearchResult r = search(q);
        ASSERT_EQ(r.items.size(), 1u) << q;
        EXPECT_EQ(r.items[0].name, "track01") << q;
    }
    const LocalAsset song = search("mira").items.at(0);
    EXPECT_EQ(song.audioTitle, "Blue Harbour");
    EXPECT_EQ(song.audioArtist, "Mira Okafor");
    EXPECT_EQ(song.audioAlbum, "Night Ferries");
    const LocalSearchResult bare = search("untagged");
    ASSERT_EQ(bare.items.size(), 1u);
    EXPECT_TRUE(bare.items[0].audioTitle.isEmpty());
    EXPECT_TRUE(bare.items[0].audioArtist.isEmpty());
}

TEST(LocalServiceProgram, RefusesWhatItCannotDoWithItsOwnKinds) {
    auto &lib = LocalMediaLibrary::instance();
    ASSERT_TRUE(runTask(lib.isAvailable(), std::chrono::seconds(30)));
    // Each call is held back in a function so that it starts inside the try block below, where its
    // exception is caught.
    struct Case {
        std::function<QCoro::Task<Json>()> call;
        LocalServiceError kind;
    };
    // The library.stats case relies on nothing having been imported in this test: with a library
    // present it would answer instead of failing.
    const Case cases[] = {
        {[] { return LocalService::instance().invoke("media.index", Json{{"modality", "audio"}}); }, LocalServiceError::modelMissing},
        {[] { return LocalService::instance().invoke("library.stats"); }, LocalServiceError::noLibrary},
        {[] { return LocalService::instance().invoke("cloud.plan", Json{{"assetIds", Json::array()}, {"token", "t"}}); },
         LocalServiceError::internal},
        {[] { return LocalService::instance().invoke("library.scan", Json{{"path", "/no/such/folder"}}); },
         LocalServiceError::badRequest},
    };
    for (const Case &c : cases) {
        try {
            runTask(c.call());
            // Reached only when the call answered, which is itself the failure.
            ADD_FAILURE() << "no failure for " << localServiceErrorName(c.kind).toStdString();
        } catch (const LocalServiceException &e) {
            EXPECT_EQ(e.error, c.kind) << e.toString().toStdString();
            EXPECT_FALSE(e.message.isEmpty());
        }
    }
}

TEST(LocalServiceProgram, ReportsThisComputerAndRefusesTheComputeRole) {
    ASSERT_TRUE(runTask(LocalMediaLibrary::instance().isAvailable(), std::chrono::seconds(30)));
    auto &service = LocalService::instance();
    const Json status = runTask(service.invoke("node.status"));
    EXPECT_EQ(status["roles"]["compute"], false);
    EXPECT_EQ(status["managed"], false);
    EXPECT_EQ(json::string(status["device"], "name"), QSysInfo::machineHostName());
    // Setting compute to false is accepted, as it asks for nothing this computer lacks. Setting it
    // to true is refused below.
    EXPECT_EQ(runTask(service.invoke("node.setRoles", Json{{"compute", false}}))["roles"]["compute"], false);
    // What cannot run here fails with a sentence for the person, never as an unknown method.
    for (const char *method : {"gen.catalog", "node.setRoles"}) {
        try {
            runTask(service.invoke(method, Json{{"compute", true}}));
            ADD_FAILURE() << method << " answered";
        } catch (const LocalServiceException &e) {
            // The kind alone would not tell this refusal from other internal errors, so the
            // message is checked as well.
            EXPECT_EQ(e.error, LocalServiceError::internal) << method;
            EXPECT_TRUE(e.message.contains("ComfyUI")) << e.message.toStdString();
        }
    }
}

TEST(LocalServiceClient, AMalformedReplyAndAMissingServiceAreTheirOwnFailures) {
    // An array is valid JSON and arrives with HTTP 200, so the failure comes from the shape of the
    // reply alone.
    test::FakeLocalService fake([](const QString &, const Json &) { return Json::array(); });
    try {
        runTask(LocalService::instance().invoke("library.stats"));
        ADD_FAILURE();
    } catch (const LocalServiceException &e) {
        EXPECT_EQ(e.toString(), "LocalServiceException(internal): The local service returned a malformed response (HTTP 200).");
    }
}

// A proxy probe that never answers is cut off at the wait's end instead of holding it open.
TEST(LocalMediaLibraryProxy, AHangingProbeDoesNotOutlastTheWait) {
    test::FakeLocalService fake([](const QString &, const Json &) { return Json{{"ok", true}, {"result", Json::object()}}; });
    fake.hangProxy = true;
    platform::ManualClock clock;
    // From here the client's waits run on time that moves only when the loop below advances it.
    platform::Clock::setCurrent(&clock);
    std::optional<bool> ready;
    auto wait = [](std::optional<bool> *out) -> QCoro::Task<> { *out = co_await LocalMediaLibrary::instance().waitForProxy("a1"); };
    // A QCoro task starts at once and runs to its first suspension; the event loop turns below
    // carry it on.
    auto running = wait(&ready);
    // Time moves only once the probe hangs: the health check before it runs on real replies.
    for (int i = 0; i < 4000 && !ready; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (fake.proxyRequests.load() > 0) clock.advance(std::chrono::seconds(10));
        else std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The manual clock is a local, so it is taken out before the ASSERT, which may leave the
    // function early with the clock still set.
    platform::Clock::setCurrent(nullptr);
    ASSERT_TRUE(ready.has_value());
    fake.hangProxy = false;
    // Running out of time is an answer of false, not an exception, and the one probe was not sent
    // again.
    EXPECT_FALSE(*ready);
    EXPECT_EQ(fake.proxyRequests.load(), 1);
}
