/*
 * Tests how media files declared in an app's result are copied into the signed-in person's
 * library. Most tests write a file under the temporary home, declare its path under
 * _quarnhold_media and read back one entry per file, either filed with its library path or refused
 * with an error. The fixture signs someone in before each test, because without a person nothing
 * is filed. Others check that declarations nested in content text are found and removed from the
 * result.
 */
#include <gtest/gtest.h>
#include "private_temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "core/quarnhold_paths.h"
#include "fake_signed_in_user.h"
#include "platform/json_fields.h"
#include "run_task.h"
#include "services/creative/creative_media_ingest.h"
#include "temp_home.h"

using namespace qh;
using test::runTask;

namespace {

class CreativeMediaIngestTest : public ::testing::Test {
protected:
    test::PrivateTempDir temps;
    test::FakeSignedInUser user;
    void SetUp() override { user.signIn("u1"); }

    // A file the app "produced", outside the product folder.
    static QString produced(const QString &name, const QByteArray &bytes = "media-bytes") {
        // Relies on a current TempHome existing already; the fixture does not create one itself.
        const QString dir = test::TempHome::current()->path() + "/app-out";
        QDir().mkpath(dir);
        QFile f(dir + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    static Json declare(const QString &path, const char *kind = nullptr) {
        Json d{{"path", toStd(path)}};
        // With no kind given the key is left out entirely, so the extension alone decides.
        if (kind) d["kind"] = kind;
        return d;
    }
    static Json ingest(const Json &declarations) {
        const Json result{{"_quarnhold_media", declarations}};
        CreativeMediaIngest::Ingested out = runTask(CreativeMediaIngest::ingestFromResult(result, "imagegen"));
        // A null Json stands for "no entries at all", which callers can tell apart from an empty
        // array.
        return out.entries.value_or(Json());
    }
};

TEST_F(CreativeMediaIngestTest, KindsFollowTheExtensionUnlessACompatibleKindIsDeclared) {
    struct Case { const char *file; const char *declared; const char *kind; };
    // A declared kind counts only if it suits the file type: a .mov may be a recording but not an
    // image, so b.mov falls back to video, and a .flac declared as video becomes music. With
    // nothing declared, .wav gives sfx, and the upper-case .PNG is still recognised as an image.
    const Case cases[] = {
        {"a.mov", "recording", "recording"},
        {"b.mov", "image", "video"},
        {"c.wav", nullptr, "sfx"},
        {"d.wav", "narration", "narration"},
        {"e.PNG", nullptr, "image"},
        {"f.mp3", "sfx", "sfx"},
        {"g.webm", "render", "render"},
        {"h.flac", "video", "music"},
        {"i.jpg", "poster", "image"},  // not a library kind
    };
    for (const Case &c : cases) {
        const QString path = produced(c.file);
        const Json entries = ingest(Json::array({declare(path, c.declared)}));
        ASSERT_EQ(entries.size(), 1u) << c.file;
        EXPECT_EQ(entries[0]["filed"], true) << dumpJson(entries).toStdString();
        EXPECT_EQ(json::text(entries[0], "kind"), c.kind) << c.file;
        EXPECT_EQ(json::text(entries[0], "originalPath"), path);
        // The app's own file is copied, never moved.
        EXPECT_TRUE(QFile::exists(path));
        // The library path in an entry is relative to the product root, so it has to be joined to
        // it before use.
        EXPECT_TRUE(QFile::exists(QuarnholdPaths::root() + "/" + json::text(entries[0], "libraryPath")))
            << json::text(entries[0], "libraryPath").toStdString();
    }
}

TEST_F(CreativeMediaIngestTest, FiledEntryCarriesTitleSizeAndLibraryPath) {
    const QString path = produced("shot.png", QByteArray(1234, 'x'));
    // The width is given as text and the height as a fraction, so loosely typed sizes must not
    // stop a file from being filed.
    const Json entries = ingest(Json::array({Json{{"path", toStd(path)}, {"width", "640"}, {"height", 480.9}}}));
    ASSERT_EQ(entries.size(), 1u);
    // No title was declared, so one is made from the source name "imagegen" that ingest passes in.
    EXPECT_EQ(json::text(entries[0], "title"), "imagegen output");
    EXPECT_EQ(entries[0]["bytes"], 1234);
    EXPECT_TRUE(json::text(entries[0], "libraryPath").startsWith("quarnhold-projects/u1/agent/frames/"));
    // No temporary copy is left behind.
    EXPECT_TRUE(QDir(QDir::tempPath()).entryList({"zq-ingest-*"}).isEmpty());
}

TEST_F(CreativeMediaIngestTest, RefusalsNameTheirReason) {
    const QString empty = produced("empty.mp4", "");
    const QString big = produced("big.mp4");
    // Stretches the file to one byte over the limit, the smallest size that must be refused.
    QFile(big).resize(CreativeMediaIngest::MaxBytes + 1);
    // Six declarations give four entries, in the order declared: each file that cannot be filed
    // gets its reason, while the empty path and the plain string are dropped without an entry.
    const Json entries = ingest(Json::array({declare(produced("anim.gif")), declare(empty), declare(big),
                                             declare(test::TempHome::current()->path() + "/gone.png"), declare(""),
                                             "not a map"}));
    ASSERT_EQ(entries.size(), 4u) << dumpJson(entries).toStdString();
    EXPECT_EQ(json::text(entries[0], "error"), "Quarnhold does not file .gif files into the library");
    EXPECT_EQ(json::text(entries[1], "error"), "the file was empty");
    EXPECT_EQ(json::text(entries[2], "error"), "it is larger than the library accepts");
    EXPECT_EQ(json::text(entries[3], "error"), "the file was not there when I went to file it");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(entries[i]["filed"], false);
}

TEST_F(CreativeMediaIngestTest, TakesAtMostTwentyDeclarations) {
    Json declarations = Json::array();
    for (int i = 0; i < 25; ++i) declarations.push_back(declare(produced(QString("f%1.png").arg(i))));
    // All 25 files exist and could be filed, so the 20 comes from the limit alone; the other five
    // get no entry, not even a refusal.
    EXPECT_EQ(ingest(declarations).size(), 20u);
}

TEST_F(CreativeMediaIngestTest, DeclarationsInsideContentTextAreTakenOut) {
    const QString path = produced("song.mp3");
    const Json inner{{"ok", true}, {"_quarnhold_media", Json::array({declare(path)})}, {"note", "done"}};
    // The declaration sits in JSON that is itself a string inside a content item, two levels down
    // in the result. The second item mentions the key but does not parse, and must come through
    // unchanged.
    const Json result{{"ok", true},
                      {"result",
                       {{"content", Json::array({Json{{"type", "text"}, {"text", dumpJson(inner).toStdString()}},
                                                 Json{{"type", "text"}, {"text", "_quarnhold_media but not JSON"}}})}}}};
    CreativeMediaIngest::Ingested out = runTask(CreativeMediaIngest::ingestFromResult(result, "music-app"));
    ASSERT_TRUE(out.entries);
    EXPECT_EQ(out.entries->size(), 1u);
    // Just the declaration is removed; the other fields keep their order and the text is written
    // back as compact JSON.
    EXPECT_EQ(out.result["result"]["content"][0]["text"], R"({"ok":true,"note":"done"})");
    EXPECT_EQ(out.result["result"]["content"][1]["text"], "_quarnhold_media but not JSON");
}

TEST_F(CreativeMediaIngestTest, NothingWithoutDeclarationsOrSomeoneSignedIn) {
    EXPECT_FALSE(runTask(CreativeMediaIngest::ingestFromResult(Json{{"ok", true}}, "x")).entries);
    user.signOut();
    // The file exists and is properly declared, so the missing person is the only reason for the
    // null result.
    EXPECT_FALSE(ingest(Json::array({declare(produced("a.png"))})).is_array());
}

// A real picture and sound made by ffmpeg file like any other bytes.
TEST_F(CreativeMediaIngestTest, RealMediaFromFfmpeg) {
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (ffmpeg.isEmpty()) GTEST_SKIP() << "ffmpeg is not installed";
    const QString dir = test::TempHome::current()->path();
    const QString png = dir + "/frame.png", wav = dir + "/beep.wav";
    // Makes one 16x16 red frame, then a tenth of a second of sine tone. An exit code of 0 is
    // required, so a failed ffmpeg run is not mistaken for an ingest failure.
    ASSERT_EQ(QProcess::execute(ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "color=c=red:s=16x16", "-frames:v", "1", png}), 0);
    ASSERT_EQ(QProcess::execute(ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "sine=d=0.1", wav}), 0);
    const Json entries = ingest(Json::array({declare(png), declare(wav, "narration")}));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(json::text(entries[0], "kind"), "image");
    EXPECT_EQ(json::text(entries[1], "kind"), "narration");
    // The encoded size is not known in advance, so it is compared with the source file.
    EXPECT_EQ(entries[1]["bytes"], QFileInfo(wav).size());
}

} // namespace
