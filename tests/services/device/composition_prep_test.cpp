/*
 * Checks the text passes that ready a composition's HTML for rendering, and the staging that links
 * its local media into the project's assets folder. The text passes are static DeviceTools calls,
 * compared with exact expected strings, so attribute order and spacing are part of what is pinned.
 * The staging tests put real files under a temporary home, run the coroutine to its end and then
 * look at both the rewritten HTML and the folder. A reference that cannot be staged has to come
 * back in the missing list.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "core/quarnhold_paths.h"
#include "local_files_fixture.h"
#include "run_task.h"
#include "services/device/dispatcher/device_tools.h"
#include "temp_home.h"

using namespace qh;

namespace {

// Both texts are UTF-8 literals: in becomes a QString on its way into the call, and out is
// converted for the comparison.
struct TextCase {
    const char *in;
    const char *out;
};

// A composition without a length gets data-duration="1" just before the closing > of its tag,
// which in a self-closing tag puts it after the slash. A declared length stays. HTML without a
// composition gets a wrapper named page, placed inside the body when there is one, whatever the
// case of the tag, and around the whole text otherwise.
TEST(CompositionPrep, StillsGetADurationAndAFrame) {
    const TextCase cases[] = {
        {R"(<div data-composition-id="a">x</div>)", R"(<div data-composition-id="a" data-duration="1">x</div>)"},
        {R"(<div data-composition-id="a" data-duration="4">x</div>)", R"(<div data-composition-id="a" data-duration="4">x</div>)"},
        {R"(<img data-composition-id="a"/>)", R"(<img data-composition-id="a"/ data-duration="1">)"},
        {"<p>hi</p>",
         R"(<div data-composition-id="page" data-duration="1" style="position:relative;width:100%;height:100%"><p>hi</p></div>)"},
        {R"(<html><BODY class="k"><p>hi</p></body></html>)",
         R"(<html><BODY class="k"><div data-composition-id="page" data-duration="1" style="position:relative;width:100%;height:100%"><p>hi</p></div></body></html>)"},
        // No closing body: the wrapper runs to the end.
        {"<body><p>hi</p>",
         R"(<body><div data-composition-id="page" data-duration="1" style="position:relative;width:100%;height:100%"><p>hi</p></div>)"},
    };
    for (const TextCase &c : cases) EXPECT_EQ(DeviceTools::ensureStillDuration(c.in), QString::fromUtf8(c.out)) << c.in;
}

// A known aspect beats width and height: 9:16 with width 720 still gives 1080 by 1920. Without an
// aspect, numeric sizes are cut to whole pixels, so 720.9 becomes 720. An unknown aspect such as
// 4:3, or no arguments, gives 1920 by 1080.
TEST(CompositionPrep, FrameSizeFromTheArgumentsOrTheAspect) {
    const QString tag = R"(<div data-composition-id="a">)";
    struct Case {
        Json args;
        const char *size;
    } cases[] = {
        {Json{{"width", 720.9}, {"height", 1280}}, R"(data-width="720" data-height="1280")"},
        {Json{{"aspect", " 9:16 "}, {"width", 720}}, R"(data-width="1080" data-height="1920")"},
        {Json{{"aspect", "1:1"}, {"width", "800"}, {"height", "800"}}, R"(data-width="1080" data-height="1080")"},
        {Json{{"aspect", "4:3"}}, R"(data-width="1920" data-height="1080")"},
        {Json::object(), R"(data-width="1920" data-height="1080")"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DeviceTools::_ensureCompositionFrame(tag, c.args),
                  R"(<div data-composition-id="a" )" + QString::fromUtf8(c.size) + ">")
            << c.args.dump();
    // A tag that already has data-width is left as it is, even with no data-height beside it and
    // other sizes in the arguments.
    const QString framed = R"(<div data-composition-id="a" data-width="5">)";
    EXPECT_EQ(DeviceTools::_ensureCompositionFrame(framed, Json{{"width", 9}, {"height", 9}}), framed);
    EXPECT_EQ(DeviceTools::_ensureCompositionFrame("<div>", Json::object()), "<div>");
}

// The mark goes on the first composition tag. The data-zq-slots script does not count as a script
// here, and a data-no-timeline further on neither counts as a timeline nor stops the mark. Another
// script tag, or the words gsap or timeline even inside an attribute, leaves the text unchanged;
// case does not matter.
TEST(CompositionPrep, NoTimelineMarkOnlyWithoutScriptsOrTimelines) {
    const TextCase cases[] = {
        {R"(<div data-composition-id="a"></div><script data-zq-slots>x()</script><i data-composition-id="b" data-no-timeline>)",
         R"(<div data-composition-id="a" data-no-timeline></div><script data-zq-slots>x()</script><i data-composition-id="b" data-no-timeline>)"},
        {R"(<div data-composition-id="a"></div><script data-zq-slots></script><SCRIPT src="x.js"></SCRIPT>)",
         R"(<div data-composition-id="a"></div><script data-zq-slots></script><SCRIPT src="x.js"></SCRIPT>)"},
        {R"(<div data-composition-id="a" class="GSAP"></div>)", R"(<div data-composition-id="a" class="GSAP"></div>)"},
        {R"(<div data-composition-id="a" data-timeline="t"></div>)", R"(<div data-composition-id="a" data-timeline="t"></div>)"},
    };
    for (const TextCase &c : cases) EXPECT_EQ(DeviceTools::_ensureNoTimeline(c.in), QString::fromUtf8(c.out)) << c.in;
}

// The composition gets a start time as well as the media. The muted video has no source and is
// skipped, the audio tag with data-src and data-id gets a start but no new id, and the video with
// its own id and start stays as it is. The number in zqmedia rises only when an id is handed out,
// so the last video is zqmedia2 although it is the fourth video tag.
TEST(CompositionPrep, MediaGetIdsAndStartTimes) {
    const QString in = R"(<div data-composition-id="a"><video src="1.mp4"><VIDEO muted><audio data-src="x" data-id="k">)"
                       R"(<video id="mine" src="2.mp4" data-start="3"><video src="3.mp4">)";
    EXPECT_EQ(DeviceTools::ensureMediaTiming(in),
              R"(<div data-composition-id="a" data-start="0"><video src="1.mp4" id="zqmedia1" data-start="0"><VIDEO muted>)"
              R"(<audio data-src="x" data-id="k" data-start="0"><video id="mine" src="2.mp4" data-start="3">)"
              R"(<video src="3.mp4" id="zqmedia2" data-start="0">)");
}

TEST(CompositionPrep, AnimationVariablesResolve) {
    // Here --a leads through --b, --c and --d to 2s, declared out of order on purpose. The
    // declarations must come out unchanged, so each expected text starts with the same decl.
    const QString decl = "<style>:root{--d: 2s; --e: var(--f);} .x{--a: var(--b);--b: var(--c);--c: var(--d)}</style>";
    // Only animation properties in a style attribute are resolved: var(--d) under color stays a
    // reference even beside an animation-duration that is replaced. An unknown variable takes its
    // fallback without the surrounding spaces, so "3s " gives 3s, and stays as written when it has
    // none.
    const TextCase cases[] = {
        {R"~(<p style="animation: spin var(--d) linear">)~", R"~(<p style="animation: spin 2s linear">)~"},
        {R"~(<p style="color: var(--d); animation-duration: var(--a)">)~", R"~(<p style="color: var(--d); animation-duration: 2s">)~"},
        {R"~(<p style="animation: spin var(--nope) linear">)~", R"~(<p style="animation: spin var(--nope) linear">)~"},
        {R"~(<p style="animation: spin var(--nope, 3s ) linear">)~", R"~(<p style="animation: spin 3s linear">)~"},
        {R"~(<p style="color: var(--d)">)~", R"~(<p style="color: var(--d)">)~"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(DeviceTools::resolveAnimationVars(decl + c.in), decl + QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(DeviceTools::resolveAnimationVars("<p style=\"animation: x 1s\">"), "<p style=\"animation: x 1s\">");

    // Four hops resolve; a fifth is left as a reference.
    const QString chain = "<style>.c{--a: var(--b); --b: var(--c); --c: var(--d); --d: var(--e); --e: 2s}</style>";
    const QString use = R"~(<p style="animation: x var(--a)">)~";
    // The first lookup turns var(--a) into var(--b), and the four hops after it go through --c,
    // --d and --e to 2s.
    EXPECT_TRUE(DeviceTools::resolveAnimationVars(chain + use).endsWith(R"(<p style="animation: x 2s">)"));
    QString longer = chain;
    longer.replace("--e: 2s", "--e: var(--f); --f: 2s");
    // With one more link the same four hops end on var(--f), which stays in the style. The limit
    // also means that variables which refer to each other cannot loop for ever.
    EXPECT_TRUE(DeviceTools::resolveAnimationVars(longer + use).endsWith(R"~(<p style="animation: x var(--f)">)~"));
}

TEST(CompositionPrep, UnescapesSixEntitiesInOrder) {
    // The order shows in the last item: &amp;lt; ends as < and not as &lt;, so &amp; has to be
    // decoded before &lt; is.
    EXPECT_EQ(DeviceTools::_unescapeHtml("&lt;a&gt; &quot;b&quot; &#39;c&#39; &#38; &amp;lt;"), "<a> \"b\" 'c' & <");
}

// Holds a project folder inside the temporary home. The field home has to stay declared above
// project, since members are initialised in that order and project is built from it.
class StagingTest : public ::testing::Test {
protected:
    const QString home = test::TempHome::current()->path();
    QString project = home + "/proj";

    DeviceTools::StagedMedia stage(const QString &html) {
        return test::runTask(DeviceTools::stageLocalMedia(html, project, "ann"));
    }
    // QDir::System makes dangling links show on Unix, so a link left to a file that is gone would
    // still be counted.
    QStringList assets() const { return QDir(project + "/assets").entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot); }
};

TEST_F(StagingTest, LocalFilesAreLinkedOnceAndTheRestIsLeftAlone) {
    test::putFile(home + "/media/My Clip #1.mp4", "video");
    test::putFile(home + "/media/poster", "jpg");
    const QString clip = home + "/media/My Clip #1.mp4";
    const QString html = "<video src=\"" + clip + "\" poster = 'file://" + home + "/media/poster'></video>"
                         "<img src=\"" + clip.toHtmlEscaped() + "\"><div style=\"background:url( '" + clip + "' )\"></div>"
                         "<img src=\"images/a.png\"><img src=\"https://x.test/a.png\"><img src=\"assets/k.png\"><img src=\"\">";
    const DeviceTools::StagedMedia staged = stage(html);
    EXPECT_TRUE(staged.missing.isEmpty()) << staged.missing.join(", ").toStdString();
    const QStringList files = assets();
    ASSERT_EQ(files.size(), 2) << files.join(", ").toStdString();
    // The space and the # of the file name give way to single hyphens, and more text follows
    // before the extension. value(0) yields an empty string when nothing fits, so the next check
    // fails instead of reading past the list.
    const QString clipName = files.filter("My-Clip-1-").value(0);
    ASSERT_TRUE(clipName.endsWith(".mp4")) << clipName.toStdString();
    const QString posterName = files.filter("poster-").value(0);
    EXPECT_FALSE(posterName.contains('.')) << "a name without a dot has no extension";
    // The asset is a symbolic link to the user's file, not a copy.
    EXPECT_EQ(QFileInfo(project + "/assets/" + clipName).symLinkTarget(), clip);
    // Rewriting also drops the spaces around the equals sign and inside url(), but keeps the kind
    // of quote that was used.
    EXPECT_EQ(staged.html, "<video src=\"assets/" + clipName + "\" poster='assets/" + posterName + "'></video>"
                           "<img src=\"assets/" + clipName + "\"><div style=\"background:url('assets/" + clipName + "')\"></div>"
                           "<img src=\"images/a.png\"><img src=\"https://x.test/a.png\"><img src=\"assets/k.png\"><img src=\"\">");
}

TEST_F(StagingTest, LocalAssetAddressesComeFromTheProjectsMediaFolders) {
    const QString folder = QuarnholdPaths::projectMediaDir("image", "p1", "ann");
    test::putFile(folder + "/a.png", "png");
    // The query is written with &amp;, as HTML asks, so the address has to be unescaped before
    // projectId, kind and filename can be read from it.
    const QString good = "/api/studio/local-asset?projectId=p1&amp;kind=image&amp;filename=a.png";
    // The %2F decodes to a slash, so the name would be ../a.png and leave the media folder; such
    // an address counts as missing.
    const QString dots = "http:/x/api/studio/local-asset?projectId=p1&kind=image&filename=..%2Fa.png";
    const QString kind = "/api/studio/local-asset?projectId=p1&kind=document&filename=a.png";
    const DeviceTools::StagedMedia staged =
        stage("<img src=\"" + good + "\"><img src=\"" + dots + "\"><img src=\"" + kind + "\"><img src=\"/no/such.png\">");
    // Missing references keep the order of the document and the text they had there. The kind
    // document is refused although a.png exists in the image folder.
    EXPECT_EQ(staged.missing, (QStringList{dots, kind, "/no/such.png"}));
    EXPECT_TRUE(staged.html.startsWith("<img src=\"assets/a-")) << staged.html.toStdString();
    EXPECT_TRUE(staged.html.contains("<img src=\"" + dots + "\">"));
}

// A page that loads a file can draw its text into the frames: credential stores are never
// staged, whichever way the composition names them.
TEST_F(StagingTest, CredentialFilesAreReportedMissingAndNeverLinked) {
    test::putFile(home + "/.ssh/id_ed25519", "PRIVATE KEY");
    test::putFile(home + "/.aws/credentials", "secret");
    test::putFile(home + "/media/ok.png", "png");
    // A harmless-looking name that leads into a credential folder.
    ASSERT_TRUE(QFile::link(home + "/.ssh/id_ed25519", home + "/media/innocent.png"));
    const QString key = home + "/.ssh/id_ed25519";
    const QString fileRef = "file://" + home + "/.aws/credentials";
    // The name and folder look ordinary, so this one is caught only if the link is followed to its
    // target before the check.
    const QString linkRef = home + "/media/innocent.png";
    const DeviceTools::StagedMedia staged =
        stage("<img src=\"" + key + "\"><img src=\"" + fileRef + "\"><img src=\"" + linkRef + "\"><img src=\"" + home +
              "/media/ok.png\">");
    EXPECT_EQ(staged.missing, (QStringList{key, fileRef, linkRef}));
    const QStringList files = assets();
    // The ordinary picture beside them is still staged, so one refused reference does not stop the
    // others.
    ASSERT_EQ(files.size(), 1) << files.join(", ").toStdString();
    EXPECT_TRUE(files[0].startsWith("ok-"));
    EXPECT_TRUE(staged.html.contains("<img src=\"" + key + "\">"));
}

} // namespace
