/*
 * Runs the render, add and export tools from call to result, with a shell script in place of npx,
 * a local server in place of the cloud and a temporary home for the files. A typical test signs
 * in, writes the script with fakeNpx, runs the tool to its end and then checks the result, the
 * progress events, the recorded command line and the files left behind. Signing in and writing the
 * script come before the call, because the tool refuses without an account and starts whatever npx
 * it finds. The export tests replace the export runner instead of the command line.
 */
#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>
#include <signal.h>
#include "core/quarnhold_paths.h"
#include "local_files_fixture.h"
#include "platform/async/cancellation_token.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/json_fields.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/device/composition/video_export_runner.h"
#include "signed_in_cloud.h"

using namespace qh;

namespace {

// A process that is gone or only waits to be reaped.
bool processEnded(qint64 pid) {
    // Waits for up to about two seconds, 100 rounds of 20 ms, because a killed process takes a
    // moment to disappear.
    for (int i = 0; i < 100; ++i) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // No stat entry means the process has ended and has been reaped.
        if (!stat.open(QIODevice::ReadOnly)) return true;
        const QByteArray line = stat.readAll();
        // The process name stands in parentheses and may itself hold spaces or a closing one, so
        // the search runs from the end. In "123 (sleep) Z 1" the last parenthesis is at 10 and the
        // state letter at 12. Z is a zombie: it has ended, and only its parent has yet to collect
        // it.
        const qsizetype close = line.lastIndexOf(')');
        if (close > 0 && line.mid(close + 2, 1) == "Z") return true;
        QThread::msleep(20);
    }
    return false;
}

// The renderer's command line stood in by a shell script on the tool set's Node runtime: it
// records its arguments and then does what the test wrote.
using RoutedTools = DeviceTools;

class CompositionToolsTest : public test::SignedInCloudTest {
protected:
    RoutedTools tools;
    QList<Json> events;
    const QString home = test::TempHome::current()->path();
    const QString bin = home + "/fake-node";
    // The isAvailable hook below reads this at call time, so a test can take Node away and bring
    // it back without building the tools again.
    bool nodeThere = true;
    // Points both origins at the local server. As a scoped override held by the fixture, it lasts
    // as long as the test does.
    EnvConfig::ScopedOverride origins{server.baseUrl().toString(), server.baseUrl().toString()};

    CompositionToolsTest() {
        QDir().mkpath(bin);
        auto node = std::make_shared<DeviceTools::NodeTools>();
        node->isAvailable = [this]() -> QCoro::Task<bool> { co_return nodeThere; };
        node->npx = [this]() -> QCoro::Task<std::optional<QString>> { co_return QString(bin + "/npx"); };
        // Hands back just the variables the tool asks for, which is how the add test can see them
        // in the environment of its script.
        node->environment = [](QHash<QString, QString> extra) -> QCoro::Task<QHash<QString, QString>> {
            co_return extra;
        };
        tools.nodeTools = node;
        // By default storage has room and each step succeeds. A test that needs a full storage
        // registers its own reply for reserve.
        server.on("POST", "/api/v2/storage/reserve").reply(200, R"({"allowed":true,"reservation_id":"r"})");
        server.on("POST", "/api/v2/storage/attest").reply(200, "{}");
        server.on("POST", "/api/v2/storage/release").reply(200, "{}");
    }

    // Writes the script that will run as npx. It first records its arguments, one to a line, in
    // the file args, then finds the value after -o and keeps it in $out for the body to use. Each
    // call replaces the previous script. An argument with a line break in it would be recorded as
    // several.
    void fakeNpx(const QString &body) {
        const QString script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + bin +
                               "/args'\nout=''; prev=''\nfor a in \"$@\"; do if [ \"$prev\" = -o ]; then out=\"$a\"; fi; "
                               "prev=\"$a\"; done\n" + body + "\n";
        QFile f(bin + "/npx");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(script.toUtf8());
        // The file must be closed before the tool starts it: the text may still be buffered, and
        // Linux will not execute a file that is open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QStringList args() const {
        QFile f(bin + "/args");
        // No file means the script never ran, so an empty list stands for "the renderer did not
        // start". The file stays between runs in one test, so after a second render it shows the
        // later command line.
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        // The last line ends in a newline too, so "-y\nrender\n" splits into three parts and the
        // empty third one has to go.
        lines.removeLast();
        return lines;
    }
    QString argAfter(const QString &flag) const {
        const QStringList a = args();
        const qsizetype at = a.indexOf(flag);
        return at >= 0 ? a.value(at + 1) : QStringLiteral("<none>");
    }
    // Runs the coroutine to its end and collects each progress event in events. Without a stop
    // signal the render cannot be cancelled from the test.
    DeviceToolResult render(Json arguments, std::shared_ptr<platform::CancelSignal> stop = {}) {
        return test::runTask(tools._renderComposition(std::move(arguments), [this](const Json &e) { events << e; }, stop));
    }
    DeviceToolResult add(Json arguments) { return test::runTask(tools._hyperframesAdd(std::move(arguments))); }
    QStringList summaries() const {
        QStringList out;
        for (const Json &e : events) out << json::string(e, "summary");
        return out;
    }
    static QString error(const DeviceToolResult &r) { return r.error; }
    // A failed call gives a null Json, on which contains() is false. A check that a key is absent
    // therefore proves something only after r.ok has been asserted.
    static Json result(const DeviceToolResult &r) { return r.result.value_or(Json()); }
};

// Prints a line for each phase and writes the five bytes "video", which the byte counts and the
// digest in the tests rely on.
const char *const kWritesVideo = "echo 'Capturing frame 1/30'; echo Encoding; printf video > \"$out\"; echo 'Render complete'";
// Declares 2.5 seconds and a CSS size of 1280 by 720, and loads GSAP from a CDN. It has exactly
// one closing div, which the tests use as the place to insert more tags.
const QString kClip = QStringLiteral(
    "<html><body><div data-composition-id=\"launch-teaser\" data-duration=\"2.5\" style=\"width: 1280px; height:720px\">"
    "<script src=\"https://cdn.jsdelivr.net/npm/gsap@3.14.2/dist/gsap.min.js\"></script></div></body></html>");

TEST_F(CompositionToolsTest, RendersFilesAndReportsEachPhaseOnce) {
    signIn("ann");
    // The second capture line comes after the render is complete and must not bring its phase back
    // into the events.
    fakeNpx(QString::fromLatin1(kWritesVideo) + "; echo 'Capturing frame 2/30'");
    // Given both html and block, the html is used. The format is trimmed and lowercased, and the
    // list among the variables is there to be dropped.
    const DeviceToolResult r = render(Json{{"html", toStd(kClip)}, {"block", "ignored"}, {"format", "WebM "},
                                           {"variables", {{"n", 2}, {"l", {1}}, {"b", true}}}, {"prompt", "p"}});
    ASSERT_TRUE(r.ok) << error(r).toStdString();
    const Json res = result(r);
    std::vector<std::string> keys;
    for (auto it = res.begin(); it != res.end(); ++it) keys.push_back(it.key());
    // The order of the keys is checked too, not only their presence.
    EXPECT_EQ(keys, (std::vector<std::string>{"tool", "kind", "title", "path", "file", "bytes", "width", "height", "durationMs"}));
    EXPECT_EQ(res["title"], "launch teaser");
    EXPECT_EQ(res["kind"], "video");
    EXPECT_EQ(res["bytes"], 5);
    // The size reported is that of the composition's CSS. The frame written for the renderer
    // further down is 1920 by 1080, since the call had no width, height or aspect.
    EXPECT_EQ(res["width"], 1280);
    EXPECT_EQ(res["height"], 720);
    EXPECT_EQ(res["durationMs"], 2500);
    const QString file = QString::fromStdString(res["file"]);
    EXPECT_TRUE(file.endsWith(".webm")) << file.toStdString();
    EXPECT_EQ(file, QuarnholdPaths::resolve(QString::fromStdString(res["path"])));
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_EQ(summaries(), (QStringList{"Preparing the composition", "Capturing frames", "Encoding video", "Render complete"}));

    const QStringList a = args();
    const QString project = QuarnholdPaths::hyperframesProject();
    ASSERT_GE(a.size(), 6);
    EXPECT_EQ(a.mid(0, 4), (QStringList{"-y", "hyperframes@0.8.136", "render", project}));
    EXPECT_EQ(argAfter("--format"), "webm");
    // Plain values go through as compact JSON; the list "l" is left out.
    EXPECT_EQ(argAfter("--variables"), R"({"n":2,"b":true})");
    EXPECT_FALSE(a.contains("--player-ready-timeout"));
    const QString runFile = argAfter("-c");
    EXPECT_TRUE(runFile.startsWith(".runs/") && runFile.endsWith(".html")) << runFile.toStdString();
    // Dropping the five characters of ".html" gives the output the same base name as the
    // composition, so .runs/x.html renders to .runs/x.webm.
    EXPECT_EQ(argAfter("-o"), project + "/" + runFile.chopped(5) + ".webm");
    // The composition as the renderer got it: framed, with the project's own GSAP.
    QFile written(project + "/" + runFile);
    // The composition file outlives a successful render, which is what lets the test read it.
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    EXPECT_TRUE(text.contains("src=\"assets/gsap-3.14.2.min.js\"")) << text.toStdString();
    EXPECT_TRUE(text.contains("data-width=\"1920\" data-height=\"1080\" data-start=\"0\""));
    EXPECT_GT(QFileInfo(project + "/assets/gsap-3.14.2.min.js").size(), 0);
    for (const char *name : {"hyperframes.json", "package.json", "meta.json"})
        EXPECT_TRUE(QFileInfo::exists(project + "/" + name)) << name;
    // The starter blocks are set up even though this render used none of them.
    EXPECT_TRUE(QFileInfo::exists(QuarnholdPaths::blocksDir("starter") + "/.starter-installed.json"));
}

TEST_F(CompositionToolsTest, ABlockFilledWithValues) {
    signIn("ann");
    fakeNpx(kWritesVideo);
    test::putFile(QuarnholdPaths::blocksDir("user") + "/promo/block.html",
                  "<html><body><h1 class=\"t\">old</h1><div data-composition-id=\"promo\"></div></body></html>");
    // Ties the slot name title to the element with class t, so the value New has a place to go.
    test::putFile(QuarnholdPaths::blocksDir("user") + "/promo/block.json", R"({"slots":{"title":{"sel":".t"}}})");
    // The name is trimmed before the lookup and appears trimmed in the message.
    EXPECT_EQ(error(render(Json{{"block", " nope "}})), "no block named \"nope\" — call list_blocks to see what exists");
    // The duration comes as a string and is still taken: 7 seconds turn into the zqhold7000 looked
    // for below.
    const DeviceToolResult r = render(Json{{"block", "promo"}, {"slots", {{"title", "New"}}}, {"durationSec", "7"}});
    ASSERT_TRUE(r.ok) << error(r).toStdString();
    EXPECT_EQ(result(r)["title"], "promo");
    // The hold sets the length; only a declared data-duration gives the result one.
    EXPECT_FALSE(result(r).contains("durationMs"));
    QFile written(QuarnholdPaths::hyperframesProject() + "/" + argAfter("-c"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    EXPECT_TRUE(text.contains("zqhold7000"));
    EXPECT_TRUE(text.contains("<script data-zq-slots>"));
}

// The checks run in a fixed order: something to render, an account, Node, and then the media. Each
// step below satisfies one more of them to reach the next refusal, so reordering the checks in the
// tool would change these messages.
TEST_F(CompositionToolsTest, RefusalsBeforeAnythingRuns) {
    fakeNpx(kWritesVideo);
    // An empty html counts as none at all.
    EXPECT_EQ(error(render(Json{{"html", ""}})), "render_composition needs { html } or { block }");
    EXPECT_EQ(error(render(Json{{"html", toStd(kClip)}})), "not signed in — cannot file the render into your Quarnhold folder");
    signIn("ann");
    nodeThere = false;
    EXPECT_TRUE(error(render(Json{{"html", toStd(kClip)}}))
                    .startsWith("Rendering needs the Node.js that comes with Quarnhold, and it is missing from this install. "
                                "Reinstall Quarnhold from "));
    nodeThere = true;

    QString many = kClip;
    // Each round inserts its image right before the closing div, so the five stand in the order 1
    // to 5. The message names the first three and counts the rest, 5 - 3 = 2.
    for (int i = 1; i <= 5; ++i) many.replace("</div>", "<img src=\"/gone/" + QString::number(i) + ".png\"></div>");
    EXPECT_EQ(error(render(Json{{"html", toStd(many)}})),
              "the composition references media that is not on this computer: /gone/1.png, /gone/2.png, /gone/3.png (+2 more)");
    // Exactly three is the edge case: all are named and no "more" is added.
    QString three = kClip;
    for (int i = 1; i <= 3; ++i) three.replace("</div>", "<img src=\"/gone/" + QString::number(i) + ".png\"></div>");
    EXPECT_EQ(error(render(Json{{"html", toStd(three)}})),
              "the composition references media that is not on this computer: /gone/1.png, /gone/2.png, /gone/3.png");
    EXPECT_TRUE(args().isEmpty()) << "the renderer never started";
    // A refused render must not leave a composition behind in the runs folder.
    EXPECT_TRUE(QDir(QuarnholdPaths::hyperframesRuns()).entryList(QDir::Files).isEmpty());

    // Cancelled before the call, the token must keep the renderer from starting at all, yet the
    // message is the same as for a stop half way.
    auto stopped = platform::CancellationToken::create();
    stopped->cancel();
    EXPECT_EQ(error(render(Json{{"html", toStd(kClip)}}, stopped)),
              "render stopped: you stopped the turn, so the renderer was ended");
    EXPECT_TRUE(args().isEmpty());
}

TEST_F(CompositionToolsTest, OutcomesOfTheRenderer) {
    signIn("ann");
    // A failing exit code is reported with its number and the error output. An exit code of 0 is
    // not enough either: a video needs its file and a still needs at least one frame, whether the
    // output folder is empty or was never made.
    struct Case {
        const char *script;
        Json extra;
        const char *error;
    } cases[] = {
        {"echo 'bad input' >&2; exit 3", Json::object(), "render exited 3: bad input\n"},
        {"exit 0", Json{{"format", "webm"}}, "render produced no webm file"},
        {"mkdir -p \"$out\"", Json{{"format", "png"}}, "render produced no frames"},
        {"exit 0", Json{{"format", "png"}}, "render produced no frames"},
    };
    for (const Case &c : cases) {
        fakeNpx(c.script);
        // Copies the extra arguments, so the table stays unchanged while html is added.
        Json arguments = c.extra;
        arguments["html"] = toStd(kClip);
        EXPECT_EQ(error(render(arguments)), c.error) << c.script;
    }
    // A long error output is cut to its last 300 characters.
    fakeNpx("i=0; while [ $i -lt 40 ]; do printf '0123456789' >&2; i=$((i+1)); done; printf END >&2; exit 1");
    EXPECT_EQ(error(render(Json{{"html", toStd(kClip)}})), "render exited 1: " + QString("0123456789").repeated(30).mid(3) + "END");
}

TEST_F(CompositionToolsTest, AStillFilesTheLastFrameWithoutADuration) {
    signIn("ann");
    // The later frame is two bytes long and the earlier one a single byte, so the size in the
    // result tells which was filed. The uppercase extension must count as PNG, and the text file
    // must not be picked.
    fakeNpx("mkdir -p \"$out\"; printf aa > \"$out/frame_0002.PNG\"; printf b > \"$out/frame_0001.png\"; "
            "printf c > \"$out/notes.txt\"");
    // Adds a script that sets window.__timelines, unlike the plain clip used for the other
    // renders.
    const QString timed = kClip + "<script>window.__timelines={}</script>";
    // The upload value is the string "true" and not the boolean, so nothing may be sent and no
    // upload error reported.
    const DeviceToolResult r = render(Json{{"html", toStd(timed)}, {"format", "png"}, {"upload", "true"}});
    ASSERT_TRUE(r.ok) << error(r).toStdString();
    EXPECT_EQ(result(r)["bytes"], 2);
    EXPECT_FALSE(result(r).contains("durationMs"));
    EXPECT_FALSE(result(r).contains("url")) << "only the value true uploads";
    EXPECT_FALSE(result(r).contains("uploadError"));
    EXPECT_TRUE(QString::fromStdString(result(r)["file"]).endsWith(".png"));
    EXPECT_EQ(argAfter("--format"), "png-sequence");
    EXPECT_EQ(argAfter("--player-ready-timeout"), "8000");
    EXPECT_EQ(argAfter("-f"), "1");
    // For a still the output is a folder, so the name is the composition's without .html and with
    // no extension in its place.
    EXPECT_EQ(argAfter("-o"), QuarnholdPaths::hyperframesProject() + "/" + argAfter("-c").chopped(5));
    // Frame 9 in folder a loses to frame 2 in folder b, so the number alone does not decide. Other
    // file types are passed over, and without any PNG there is no frame.
    EXPECT_EQ(DeviceTools::settledFrame({"b/2.png", "a/9.PNG", "c/1.txt"}), "b/2.png");
    EXPECT_EQ(DeviceTools::settledFrame({"x.jpg"}), std::nullopt);
}

TEST_F(CompositionToolsTest, UploadsWhenAsked) {
    signIn("ann");
    fakeNpx(kWritesVideo);
    const DeviceToolResult r = render(Json{{"html", toStd(kClip)}, {"upload", true}, {"name", " Teaser "}});
    ASSERT_TRUE(r.ok) << error(r).toStdString();
    EXPECT_TRUE(QString::fromStdString(result(r)["url"]).startsWith("http")) << dumpJson(result(r)).toStdString();
    // The address is put in front of the other keys, not after them.
    EXPECT_EQ(result(r).begin().key(), "url");
    EXPECT_EQ(result(r)["title"], "Teaser");
    // The library names an object by the SHA-256 of its content, here the five bytes the script
    // writes.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash("video", QCryptographicHash::Sha256).toHex());
    // Asking for the metadata of an object that was not stored throws, so this checks that the
    // upload arrived under the account's library.
    EXPECT_NO_THROW(test::runTask(project.storage().metadata(project.storage().bucket(), "users/ann/library/" + digest + ".mp4")));
}

TEST_F(CompositionToolsTest, APermanentFailureEndsTheRenderAtOnce) {
    signIn("ann");
    // The short sleep gives the error output time to arrive first, since stdout and stderr are
    // separate pipes without a common order. The long sleep keeps the script alive, so the test
    // ends soon only if the tool acts on the permanent line and does not wait for the exit.
    fakeNpx("echo 'frame 3 failed' >&2; sleep 0.2; echo 'Error: this is permanent'; sleep 300");
    const DeviceToolResult r = render(Json{{"html", toStd(kClip)}});
    // The message carries the error output collected so far, not the line that marked the failure
    // as permanent.
    EXPECT_EQ(error(r), "render failed: frame 3 failed\n");
    EXPECT_TRUE(DeviceTools::isPermanentRenderFailure("the page reported zero duration"));
    // The match is case-sensitive: the capital T is enough to make this an ordinary line.
    EXPECT_FALSE(DeviceTools::isPermanentRenderFailure("This is permanent"));
}

TEST_F(CompositionToolsTest, AStopOrTheTimeOutKillsTheWholeTree) {
    signIn("ann");
    // The background sleep is a grandchild of the test, and killing only the shell would leave it
    // running. Its id is written before the capture line, so it can be read by the time that event
    // arrives.
    fakeNpx("sleep 300 & echo $! > '" + bin + "/child'; echo 'Capturing frame 1'; wait");
    const auto childPid = [this] {
        QFile f(bin + "/child");
        // Gives 0 while there is no file. The checks for an id above 1 matter because /proc/0 does
        // not exist, so processEnded would take 0 for a process that has ended.
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
    };

    auto stop = platform::CancellationToken::create();
    // The stop is queued on the event loop, so it arrives while the render is waiting and not from
    // inside its own progress callback.
    const auto stopOnCapture = [&](const Json &e) {
        if (json::string(e, "summary") == "Capturing frames")
            QMetaObject::invokeMethod(QCoreApplication::instance(), [stop] { stop->cancel(); }, Qt::QueuedConnection);
    };
    const DeviceToolResult stopped = test::runTask(tools._renderComposition(Json{{"html", toStd(kClip)}}, stopOnCapture, stop));
    EXPECT_EQ(stopped.error, "render stopped: you stopped the turn, so the renderer was ended");
    ASSERT_GT(childPid(), 1);
    EXPECT_TRUE(processEnded(childPid())) << "the renderer's own children end with it";

    // Removes the first run's id, so the second half cannot pass by finding a process that ended
    // earlier.
    QFile::remove(bin + "/child");
    // Moves the test's clock on by 900 seconds, the 15 minutes of the limit, so the time-out comes
    // without a real wait.
    const auto advanceOnCapture = [&](const Json &e) {
        if (json::string(e, "summary") == "Capturing frames")
            QMetaObject::invokeMethod(QCoreApplication::instance(), [this] { clock->advance(std::chrono::seconds(900)); },
                                      Qt::QueuedConnection);
    };
    const DeviceToolResult late = test::runTask(tools._renderComposition(Json{{"html", toStd(kClip)}}, advanceOnCapture));
    // The script wrote nothing to its error output, so nothing follows the colon.
    EXPECT_EQ(late.error, "render timed out after 15 min: ");
    ASSERT_GT(childPid(), 1);
    EXPECT_TRUE(processEnded(childPid()));
}

TEST(CompositionArgs, FormatsVariablesTitlesAndSizes) {
    // The two arrays are paired by index. An unknown format, null, a number or no value at all
    // falls back to mp4.
    const Json format[] = {Json("PNG "), Json("gif"), Json(), Json(4), Json("mov")};
    const char *formats[] = {"png", "mp4", "mp4", "mp4", "mov"};
    for (size_t i = 0; i < std::size(format); ++i) EXPECT_EQ(DeviceTools::_renderFormat(&format[i]), formats[i]);
    EXPECT_EQ(DeviceTools::_renderFormat(nullptr), "mp4");

    // Lists, objects and null are left out. When nothing remains the answer is nullopt and not
    // "{}", and a value that is not an object gives the same.
    const Json onlyLists = Json{{"l", {1}}, {"o", Json::object()}, {"z", nullptr}};
    EXPECT_EQ(DeviceTools::variablesArg(&onlyLists), std::nullopt);
    const Json empty = Json::object();
    EXPECT_EQ(DeviceTools::variablesArg(&empty), std::nullopt);
    const Json list = Json::array({1});
    EXPECT_EQ(DeviceTools::variablesArg(&list), std::nullopt);

    // A blank name is passed over in favour of the composition id, with its hyphens turned into
    // spaces.
    EXPECT_EQ(DeviceTools::_titleFrom(Json{{"name", "  "}}, "<div data-composition-id='my-intro-card'>"), "my intro card");
    // A name that is not a string does not count, and without an id the fixed title is used.
    EXPECT_EQ(DeviceTools::_titleFrom(Json{{"name", 5}}, "<div>"), "Rendered clip");
    EXPECT_EQ(DeviceTools::_dimsFrom("a{max-width: 300px} b{line-height:2px}"), (std::pair(300, 2)));
    // A size needs both parts; a width alone gives none.
    EXPECT_EQ(DeviceTools::_dimsFrom("a{width: 300px}"), std::nullopt);
    // Seconds become milliseconds by rounding, not cutting: 1.2345 s is 1234.5 ms and gives 1235.
    EXPECT_EQ(DeviceTools::_durationMsFrom("data-duration=1.2345"), 1235);
    // A value that is not a number as a whole is dropped; the leading 1.2 is not used.
    EXPECT_EQ(DeviceTools::_durationMsFrom("data-duration='1.2.3'"), std::nullopt);
    EXPECT_EQ(DeviceTools::_durationMsFrom("no"), std::nullopt);
}

// ---- hyperframes_add -------------------------------------------------------------------

TEST_F(CompositionToolsTest, AddInstallsARegistryItemAndReadsWhatItDeclares) {
    // Each of these is refused before npx starts. The add tests never sign in, since installing an
    // item needs no account.
    for (const char *bad : {"orbit card", "", "-x", "a/b"})
        EXPECT_EQ(error(add(Json{{"name", bad}})), "give a registry item name, e.g. \"orbit-card\"") << bad;
    EXPECT_TRUE(args().isEmpty());

    const QString project = QuarnholdPaths::hyperframesProject();
    test::putFile(project + "/package.json", "{\"mine\":true}");
    // The script finds the folder after --dir and writes the item there, so the tool has to read
    // the length and variables from the installed HTML. The variables are entity-escaped JSON with
    // a null label and a stray number in the list. An npm notice comes before the JSON answer to
    // show that other output is skipped.
    fakeNpx("dir=''; prev=''; for a in \"$@\"; do if [ \"$prev\" = --dir ]; then dir=\"$a\"; fi; prev=\"$a\"; done\n"
            "mkdir -p \"$dir/compositions/orbit-card\"\n"
            "cat > \"$dir/compositions/orbit-card/orbit-card.html\" <<'EOF'\n"
            "<div data-composition-id=\"orbit\" data-duration=\"4.5\" "
            "data-composition-variables='[{&quot;id&quot;:&quot;title&quot;,&quot;type&quot;:&quot;string&quot;,"
            "&quot;default&quot;:&quot;Hi&quot;,&quot;label&quot;:null},3]'></div>\n"
            "EOF\n"
            "echo 'npm notice'; echo '{\"files\":[\"compositions/orbit-card/orbit-card.html\"],\"snippet\":\"<div/>\"}'\n"
            "env | grep -E '^(HYPERFRAMES_NO_TELEMETRY|DO_NOT_TRACK|NO_COLOR)=' | sort > \"$dir/env.txt\"");
    // The name is trimmed and lowercased before it reaches the command line and the result.
    const DeviceToolResult r = add(Json{{"name", " Orbit-Card "}});
    ASSERT_TRUE(r.ok) << error(r).toStdString();
    // The null label and the entry 3 are gone from the variables, and src is the HTML file out of
    // the answer's list.
    EXPECT_EQ(result(r), Json::parse(R"({"ok":true,"name":"orbit-card","src":"compositions/orbit-card/orbit-card.html",
        "durationSec":4.5,"variables":[{"id":"title","type":"string","default":"Hi"}],"snippet":"<div/>",
        "files":["compositions/orbit-card/orbit-card.html"]})"));
    EXPECT_EQ(args(), (QStringList{"-y", "hyperframes@0.8.136", "add", "orbit-card", "--dir", project, "--no-clipboard", "--json"}));
    QFile env(project + "/env.txt");
    ASSERT_TRUE(env.open(QIODevice::ReadOnly));
    EXPECT_EQ(env.readAll(), "DO_NOT_TRACK=1\nHYPERFRAMES_NO_TELEMETRY=1\nNO_COLOR=1\n");
    QFile kept(project + "/package.json");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "{\"mine\":true}") << "a project's own scaffold files are left alone";
    // Only scaffold files that are absent get written: package.json kept its own content and
    // meta.json was added.
    EXPECT_TRUE(QFileInfo::exists(project + "/meta.json"));
}

TEST_F(CompositionToolsTest, AddFailures) {
    fakeNpx("echo 'npm ERR! 404 Not Found' >&2; exit 1");
    // The error output is trimmed here, unlike in a failed render, which keeps its final newline.
    EXPECT_EQ(error(add(Json{{"name", "nope"}})), "hyperframes add nope failed: npm ERR! 404 Not Found");
    // Output that answers counts, whatever the exit code; nothing found gives the bare answer.
    fakeNpx("echo '{\"written\":[\"a\"]}'; exit 2");
    // The answer lists its files under written and not files, and the result accepts that. Without
    // a readable item there is no src, duration or snippet.
    EXPECT_EQ(result(add(Json{{"name", "x1"}})), Json::parse(R"({"ok":true,"name":"x1","variables":[],"files":["a"]})"));
    nodeThere = false;
    EXPECT_TRUE(error(add(Json{{"name", "x1"}})).startsWith("Installing blocks needs the Node.js that comes with Quarnhold"));
}

// ---- export_project --------------------------------------------------------------------

class FakeExportRunner : public VideoExportRunner {
public:
    // The run folder, which the tool is expected to delete after filing; the test sets it before
    // the export.
    QString folder;
    QByteArray content = "mp4data";
    // Unset means success. A set value means failure even when it is empty, which the last test
    // uses.
    std::optional<QString> error;
    QList<Request> requests;
    QCoro::Task<VideoExportOutcome> exportProject(Request request) override {
        // The callback may be empty, and calling an empty std::function would throw.
        if (request.onProgress) request.onProgress(Json{{"summary", "Starting the export"}, {"detail", ""}, {"status", "running"}});
        requests << request;
        VideoExportOutcome outcome;
        if (error) {
            outcome.error = error;
            co_return outcome;
        }
        // The export takes its title from this file name when the caller gives none.
        const QString file = folder + "/Summer cut.mp4";
        test::putFile(file, content);
        outcome.file = file;
        // The length of the default content "mp4data"; it does not follow when a test changes
        // content.
        outcome.bytes = 7;
        outcome.seconds = 12.5;
        co_return outcome;
    }
};

// Adds the fake runner to the render fixture. The tools already exist when it is registered, so
// the runner has to be looked up when the export is called.
class ExportTest : public CompositionToolsTest {
protected:
    std::shared_ptr<FakeExportRunner> runner = std::make_shared<FakeExportRunner>();
    ExportTest() {
        runner->folder = home + "/.export/runs/1-abc";
        platform::Registry::instance().put<VideoExportRunner>(runner);
    }
    DeviceToolResult exportIt(Json arguments) {
        return test::runTask(tools._exportProject(std::move(arguments), [this](const Json &e) { events << e; }));
    }
};

TEST_F(ExportTest, ChecksTheIdAndFilesTheExport) {
    // The id abc has only allowed characters and is refused for its length, while the slash and
    // the dot are refused as characters. Such an id never reaches the runner.
    for (const Json &bad : {Json{{"projectId", "abc"}}, Json{{"projectId", "ab/cd"}}, Json{{"projectId", "ab.cd"}}, Json::object()})
        EXPECT_EQ(error(exportIt(bad)), "export_project needs { projectId }") << bad.dump();
    EXPECT_EQ(error(exportIt(Json{{"project_id", "proj_1"}})), "not signed in — cannot file the export into your Quarnhold folder");
    EXPECT_TRUE(runner->requests.isEmpty());

    signIn("ann");
    // Takes the snake_case spelling of the id, trims the texts and turns upload off, as an export
    // uploads unless told not to.
    const DeviceToolResult r = exportIt(Json{{"project_id", " proj_1 "}, {"resolution", " 1280x720 "}, {"maxDownloadMbps", 8},
                                             {"job_id", "export_0123abcd"}, {"upload", false}});
    ASSERT_TRUE(r.ok) << error(r).toStdString();
    ASSERT_EQ(runner->requests.size(), 1);
    const VideoExportRunner::Request &req = runner->requests[0];
    EXPECT_EQ(req.projectId, "proj_1");
    EXPECT_EQ(req.resolution, "1280x720");
    EXPECT_EQ(req.maxDownloadMbps, 8.0);
    EXPECT_EQ(req.jobId, "export_0123abcd");
    EXPECT_EQ(req.name, std::nullopt);
    const Json res = result(r);
    std::vector<std::string> keys;
    for (auto it = res.begin(); it != res.end(); ++it) keys.push_back(it.key());
    // With upload off there is neither url nor uploadError among the keys.
    EXPECT_EQ(keys, (std::vector<std::string>{"tool", "kind", "title", "path", "file", "bytes", "seconds", "projectId"}));
    EXPECT_EQ(res["title"], "Summer cut");
    EXPECT_EQ(res["seconds"], 12.5);
    EXPECT_EQ(res["projectId"], "proj_1");
    EXPECT_TRUE(QFileInfo(QString::fromStdString(res["file"])).isFile());
    EXPECT_FALSE(QFileInfo::exists(runner->folder)) << "the run folder goes once the file is filed";
    // The first event comes from the runner and is passed on; the second is the tool's own.
    EXPECT_EQ(summaries(), (QStringList{"Starting the export", "Filing the video"}));
}

TEST_F(ExportTest, UploadsAndRecordsUnlessTheStorageIsFull) {
    signIn("ann");
    // No upload argument is given and the video is uploaded all the same; a render needs upload
    // set to true for that.
    const DeviceToolResult r = exportIt(Json{{"projectId", "proj_1"}, {"name", "Final.mov"}});
    ASSERT_TRUE(r.ok) << error(r).toStdString();
    const Json res = result(r);
    EXPECT_EQ(res.begin().key(), "url");
    EXPECT_EQ(res["title"], "Final.mov");
    const QString digest = QString::fromLatin1(QCryptographicHash::hash("mp4data", QCryptographicHash::Sha256).toHex());
    // The record's id is the digest of the content, the same value kept in its sha256 field.
    const auto doc = test::runTask(project.db().doc("users/ann/generated_media/" + digest).get());
    ASSERT_TRUE(doc.exists());
    EXPECT_EQ(doc.get("workflow_type")->toString(), "export");
    EXPECT_EQ(doc.get("source_project_id")->toString(), "proj_1");
    EXPECT_EQ(doc.get("title")->toString(), "Final.mov");
    EXPECT_EQ(doc.get("url")->toString(), QString::fromStdString(res["url"]));
    EXPECT_EQ(doc.get("sha256")->toString(), digest);
    EXPECT_EQ(summaries().last(), "Uploading to your Library");

    // New content with the storage full: the export stands, without an address or a record.
    server.on("POST", "/api/v2/storage/reserve").reply(402, R"({"allowed":false})");
    // Different content means a different digest, so the record of the first export cannot be
    // mistaken for one made here.
    runner->content = "other bytes";
    const DeviceToolResult full = exportIt(Json{{"projectId", "proj_2"}});
    ASSERT_TRUE(full.ok) << error(full).toStdString();
    EXPECT_EQ(result(full)["uploadError"], "Your storage is full. Upgrade or free some space to keep uploading.");
    EXPECT_FALSE(result(full).contains("url"));
    const QString otherDigest = QString::fromLatin1(QCryptographicHash::hash("other bytes", QCryptographicHash::Sha256).toHex());
    EXPECT_FALSE(test::runTask(project.db().doc("users/ann/generated_media/" + otherDigest).get()).exists());

    // The runner's own text is passed on unchanged; an empty one is replaced by a general message,
    // so a failure never comes without words.
    runner->error = "Stopped. The export was cancelled and its partial file deleted.";
    EXPECT_EQ(error(exportIt(Json{{"projectId", "proj_3"}})), "Stopped. The export was cancelled and its partial file deleted.");
    runner->error = "";
    EXPECT_EQ(error(exportIt(Json{{"projectId", "proj_3"}})), "the export failed");
}

} // namespace
